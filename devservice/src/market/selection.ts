// The subscription record of each account: the events whose per-event streams it may follow.
// Versioned: a change must name the current version (else conflict), and at most 100 events.
import { randomUuid } from "../random.ts";
import type { JsonObject } from "./views.ts";

export interface SelectedEvent {
  event_id: string;
  kind: "event" | "match";
  channel: string;
  generation: string;
}

export interface SelectionRecord {
  version: number;
  events: SelectedEvent[];
}

export const SELECTION_LIMIT = 100;

export type SelectionOutcome =
  { ok: true; record: SelectionRecord } | { ok: false; status: 400 | 409; error: string };

export function selectionJson(r: SelectionRecord): JsonObject {
  return {
    version: String(r.version),
    limit: SELECTION_LIMIT,
    events: r.events.map((e) => ({ ...e })),
  };
}

/** Ids named in "browsing" and "monitoring": texts, or objects with "event_id". */
function namedIds(body: JsonObject): string[] | null {
  const ids: string[] = [];
  for (const key of ["browsing", "monitoring"]) {
    const list = body[key] ?? [];
    if (!Array.isArray(list)) return null;
    for (const item of list) {
      const id =
        typeof item === "string"
          ? item
          : item !== null &&
              typeof item === "object" &&
              !Array.isArray(item) &&
              typeof item.event_id === "string"
            ? item.event_id
            : null;
      if (id === null) return null;
      if (!ids.includes(id)) ids.push(id);
    }
  }
  return ids;
}

/**
 * Applies a change. `resolve` names the kind and channel of a group id in the account's view,
 * or null when the id is unknown. Events kept from the old record keep their generation.
 */
export function changeSelection(
  current: SelectionRecord,
  body: unknown,
  resolve: (id: string) => { kind: "event" | "match"; channel: string } | null,
): SelectionOutcome {
  if (body === null || typeof body !== "object" || Array.isArray(body))
    return { ok: false, status: 400, error: "selection must be an object" };
  const b = body as JsonObject;
  const version =
    typeof b.version === "string" || typeof b.version === "number" ? String(b.version) : null;
  if (version !== String(current.version))
    return { ok: false, status: 409, error: "stale version" };
  const ids = namedIds(b);
  if (ids === null)
    return { ok: false, status: 400, error: "browsing and monitoring must list event ids" };
  if (ids.length > SELECTION_LIMIT)
    return { ok: false, status: 400, error: "more than 100 events" };
  const events: SelectedEvent[] = [];
  for (const id of ids) {
    const g = resolve(id);
    if (g === null) return { ok: false, status: 400, error: `unknown event ${id}` };
    const kept = current.events.find((e) => e.event_id === id && e.kind === g.kind);
    events.push(
      kept ?? { event_id: id, kind: g.kind, channel: g.channel, generation: randomUuid() },
    );
  }
  const same =
    events.length === current.events.length &&
    events.every((e, i) => e.generation === current.events[i].generation);
  return { ok: true, record: same ? current : { version: current.version + 1, events } };
}
