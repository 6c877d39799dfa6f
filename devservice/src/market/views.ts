// What one account sees of the simulated market: directory pages, boards, leads, snapshots and
// stream deltas. An account's view is its platforms (only "crown" and "ps3838" on a two-platform
// service); a match's group id depends on which of its platforms the view shows.
import type { Platform } from "../accounts.ts";
import { uuid4 } from "../random.ts";
import {
  type MarketSim,
  type PlatformEvent,
  type SimLine,
  type SimMatch,
  type TickChanges,
  oddsText,
} from "./sim.ts";

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
export type JsonObject = { [key: string]: Json };

export interface View {
  multi: boolean;
  sources: Platform[];
  /** Name of the permission view, answered by the directory. */
  name: string;
}

export function viewFor(accountSources: readonly Platform[], multi: boolean): View {
  const sources = multi
    ? [...accountSources]
    : accountSources.filter((p) => p === "crown" || p === "ps3838");
  return { multi, sources, name: `${multi ? "multi" : "pair"}:${sources.join(",") || "none"}` };
}

export function visibleEvents(m: SimMatch, view: View): PlatformEvent[] {
  return m.events.filter((e) => view.sources.includes(e.source));
}

/** The group id of a match in a view: a UUID when two or more of its platforms are visible. */
export function groupId(m: SimMatch, view: View): string | null {
  const visible = visibleEvents(m, view);
  if (
    !view.multi &&
    !(visible.some((e) => e.source === "crown") && visible.some((e) => e.source === "ps3838"))
  )
    return null;
  if (visible.length < 2) return null;
  return uuid4(`match:${m.key}:${visible.map((e) => e.source).join(",")}`);
}

// ---- directory ----

export interface DirectoryQuery {
  after: string;
  view: string;
  since: string;
  limit: number;
}

export function directoryRow(m: SimMatch, e: PlatformEvent, view: View): JsonObject {
  const visible = visibleEvents(m, view);
  const id = groupId(m, view);
  let mapping: Json = null;
  if (id !== null && view.multi) {
    mapping = { match_id: id, members: visible.map((v) => ({ source: v.source, event_id: v.id })) };
  } else if (id !== null) {
    const partner = visible.find(
      (v) => v.source !== e.source && (v.source === "crown" || v.source === "ps3838"),
    );
    if (partner !== undefined) mapping = { match_id: id, partner: partner.id, tier: "exact" };
  }
  return {
    id: e.id,
    source: e.source,
    source_event_id: e.sourceEventId,
    home: m.home,
    away: m.away,
    league: m.league,
    kickoff_at_ms: m.kickoffAt,
    mapping,
  };
}

interface ListedRow {
  e: PlatformEvent;
  m: SimMatch;
}

/** The rows of a view ordered by id, kept until the market's matches or directory change, so a
 * directory of tens of thousands of rows is not sorted again for every page. */
const orderedRows = new WeakMap<
  MarketSim,
  { matches: SimMatch[]; count: number; revision: number; view: string; rows: ListedRow[] }
>();

function rowsById(sim: MarketSim, view: View): ListedRow[] {
  const held = orderedRows.get(sim);
  if (
    held !== undefined &&
    held.matches === sim.matches &&
    held.count === sim.matches.length &&
    held.revision === sim.directoryRevision &&
    held.view === view.name
  )
    return held.rows;
  const rows: ListedRow[] = [];
  for (const m of sim.matches) for (const e of visibleEvents(m, view)) rows.push({ e, m });
  rows.sort((a, b) => (a.e.id < b.e.id ? -1 : a.e.id > b.e.id ? 1 : 0));
  orderedRows.set(sim, {
    matches: sim.matches,
    count: sim.matches.length,
    revision: sim.directoryRevision,
    view: view.name,
    rows,
  });
  return rows;
}

/** One directory page. Rows are ordered by id; `next_after` is the last id when more follow. */
export function directoryPage(
  sim: MarketSim,
  view: View,
  q: DirectoryQuery,
  origin: string,
): JsonObject {
  const since = /^(0|[1-9][0-9]{0,18})$/.test(q.since) ? Number(q.since) : null;
  const full =
    since === null || since > sim.directoryRevision || (q.view !== "" && q.view !== view.name);
  const ordered = rowsById(sim, view);
  // The first row after the cursor, found by halving.
  let from = 0;
  if (q.after !== "") {
    let to = ordered.length;
    while (from < to) {
      const mid = (from + to) >> 1;
      if (ordered[mid].e.id <= q.after) from = mid + 1;
      else to = mid;
    }
  }
  const page: ListedRow[] = [];
  let more = false;
  for (let i = from; i < ordered.length; i++) {
    const r = ordered[i];
    if (!full && r.e.rev <= (since ?? 0)) continue;
    if (page.length === q.limit) {
      more = true;
      break;
    }
    page.push(r);
  }
  const reply: JsonObject = {
    origin,
    events: page.map((r) => directoryRow(r.m, r.e, view)),
    directory_revision: String(sim.directoryRevision),
    window_ms: sim.options.windowMs,
    next_after: more ? page[page.length - 1].e.id : null,
  };
  if (view.multi) {
    reply.protocol = 2;
    reply.view = view.name;
    reply.full = full;
    reply.sources = view.sources;
  }
  return reply;
}

// ---- board ----

export interface BoardQuery {
  since: number | null;
  board: string;
  diff: boolean;
  singles: boolean;
}

function boardMatchId(m: SimMatch, view: View, singles: boolean): string | null {
  const visible = visibleEvents(m, view);
  const id = groupId(m, view);
  if (id !== null) return id;
  return view.multi && singles && visible.length === 1 ? visible[0].id : null;
}

function boardLine(m: SimMatch, l: SimLine, multi: boolean): JsonObject {
  const out: JsonObject = {
    source: l.source,
    period: l.period,
    line: l.line,
    home: oddsText(l, "home"),
    away: oddsText(l, "away"),
    ok: l.ok,
    main: l.main,
    changed_at_ms: l.changedAt,
  };
  if (multi) {
    out.event_key = m.events.find((e) => e.source === l.source)!.id;
    out.home_confirmed_at_ms = l.homeConfirmedAt;
    out.away_confirmed_at_ms = l.awayConfirmedAt;
  }
  return out;
}

function boardMatch(m: SimMatch, view: View, id: string): JsonObject {
  const visible = visibleEvents(m, view);
  const lines = m.lines.filter((l) => visible.some((e) => e.source === l.source));
  const out: JsonObject = { id, kickoff_at_ms: m.kickoffAt };
  if (view.multi) {
    out.members = visible.map((e) => ({ source: e.source, event_key: e.id }));
  } else {
    out.crown = visible.find((e) => e.source === "crown")!.id;
    out.ps3838 = visible.find((e) => e.source === "ps3838")!.id;
  }
  out.lines = lines.map((l) => boardLine(m, l, view.multi));
  return out;
}

/**
 * A board reply: whole when no baseline is given (or it is unknown), else the matches changed
 * since that revision and the ids removed since; with `diff` on a multi-platform board, matches
 * whose only news is confirmations come as "confirms".
 */
export function boardReply(
  sim: MarketSim,
  view: View,
  q: BoardQuery,
  origin: string,
  now: number,
): JsonObject {
  const full =
    q.since === null ||
    q.board !== sim.boardId ||
    q.since > sim.boardRevision ||
    q.since < sim.minIncrementalRevision;
  const since = q.since ?? 0;
  const matches: Json[] = [];
  const removed: Json[] = [];
  const confirms: Json[] = [];
  for (const m of sim.matches) {
    const id = boardMatchId(m, view, q.singles);
    if (id === null) continue;
    if (m.removedRev !== null) {
      if (!full && m.removedRev > since && m.createdRev <= since) removed.push(id);
      continue;
    }
    const lines = m.lines.filter((l) => view.sources.includes(l.source));
    const oddsNews = m.createdRev > since || lines.some((l) => l.oddsRev > since);
    const confirmNews = view.multi && lines.some((l) => l.confirmRev > since);
    if (full || oddsNews || (confirmNews && !q.diff)) {
      matches.push(boardMatch(m, view, id));
    } else if (confirmNews) {
      confirms.push({
        id,
        lines: lines
          .filter((l) => l.confirmRev > since)
          .map((l) => ({
            source: l.source,
            period: l.period,
            line: l.line,
            ok: l.ok,
            home_confirmed_at_ms: l.homeConfirmedAt,
            away_confirmed_at_ms: l.awayConfirmedAt,
          })),
      });
    }
  }
  const reply: JsonObject = {
    protocol: 1,
    type: view.multi ? "board-multi" : "board",
    origin,
    ready: true,
    board: sim.boardId,
    revision: sim.boardRevision,
    computed_at_ms: sim.computedAt,
    server_time_ms: now,
    full,
    matches,
    removed,
  };
  if (view.multi) {
    reply.sources = view.sources;
    if (confirms.length > 0) reply.confirms = confirms;
  }
  return reply;
}

// ---- leads ----

export const LEADS_FLOOR_PERCENT = -2.5;

/** Market-wide candidates: crown against ps3838 on half-goal lines, best return first. */
export function leadsReply(sim: MarketSim, origin: string): JsonObject {
  const pairView = viewFor(["crown", "ps3838"], false);
  const leads: { roi: number; lead: JsonObject }[] = [];
  let matches = 0;
  let comparable = 0;
  for (const m of sim.live()) {
    const id = groupId(m, pairView);
    if (id === null) continue;
    matches++;
    const crown = m.events.find((e) => e.source === "crown")!;
    const ps = m.events.find((e) => e.source === "ps3838")!;
    for (const a of m.lines.filter((l) => l.source === "crown" && Math.abs(l.line) % 4 === 2)) {
      const b = m.lines.find(
        (l) => l.source === "ps3838" && l.period === a.period && l.line === a.line,
      );
      if (b === undefined || !a.ok || !b.ok) continue;
      comparable++;
      for (const [h, x, he, xe] of [
        [a, b, crown, ps],
        [b, a, ps, crown],
      ] as const) {
        if (h.home === null || x.away === null) continue;
        const roi = 1 / (1 / (1 + h.home) + 1 / (1 + x.away)) - 1;
        const percent = Math.round(roi * 100_000) / 1000;
        if (percent < LEADS_FLOOR_PERCENT) continue;
        const quote = (l: SimLine, e: PlatformEvent, side: "home" | "away"): JsonObject => ({
          source: l.source,
          event_id: e.id,
          quote_id: l.quoteId,
          odds_hk: oddsText(l, side),
          confirmed_at_ms: side === "home" ? l.homeConfirmedAt : l.awayConfirmedAt,
          changed_at_ms: l.changedAt,
        });
        leads.push({
          roi: percent,
          lead: {
            id: `${id}|${h.period}|${h.line}|${h.source}`,
            match_id: id,
            kickoff_at_ms: m.kickoffAt,
            line_quarters: h.line,
            gross_roi: percent,
            home: quote(h, he, "home"),
            away: quote(x, xe, "away"),
          },
        });
      }
    }
  }
  leads.sort((p, q) => q.roi - p.roi);
  return {
    protocol: 2,
    type: "leads",
    origin,
    computed_at_ms: sim.computedAt,
    matches,
    comparable,
    floor_percent: LEADS_FLOOR_PERCENT,
    fresh_ms: 60_000,
    leads: leads.slice(0, 200).map((l) => l.lead),
  };
}

// ---- per-event streams ----

export interface Group {
  kind: "event" | "match";
  id: string;
  match: SimMatch;
  members: PlatformEvent[];
}

/** Finds the group an id names in a view: a directory row id (event) or a match group id. */
export function findGroup(sim: MarketSim, view: View, id: string): Group | null {
  for (const m of sim.matches) {
    if (groupId(m, view) === id)
      return { kind: "match", id, match: m, members: visibleEvents(m, view) };
    const e = visibleEvents(m, view).find((v) => v.id === id);
    if (e !== undefined) return { kind: "event", id, match: m, members: [e] };
  }
  return null;
}

export function channelOf(g: Group): string {
  return g.kind === "match" ? `match:${g.id}` : `market:${g.id}`;
}

export function streamRevision(g: Group): number {
  return g.members.reduce((sum, e) => sum + e.streamCounter, 0);
}

function groupLines(g: Group): SimLine[] {
  return g.match.lines.filter((l) => g.members.some((e) => e.source === l.source));
}

function quote(g: Group, l: SimLine, revision: string): JsonObject {
  const e = g.members.find((v) => v.source === l.source)!;
  return {
    id: l.quoteId,
    revision,
    source: l.source,
    event_id: e.sourceEventId,
    period: l.period,
    line: l.line,
    home: oddsText(l, "home"),
    away: oddsText(l, "away"),
    ok: l.ok,
    main: l.main,
    changed_at_ms: l.changedAt,
    confirmed_at_ms: Math.max(l.homeConfirmedAt, l.awayConfirmedAt),
  };
}

export function healthOf(sim: MarketSim, sources: readonly Platform[]): JsonObject[] {
  return sources.flatMap((p) => sim.healthRows(p).map((r) => ({ ...r })));
}

export function snapshotReply(
  sim: MarketSim,
  g: Group,
  generation: string,
  origin: string,
  now: number,
): JsonObject {
  const revision = String(streamRevision(g));
  return {
    generation,
    event_id: g.id,
    origin,
    event_revision: revision,
    quotes: groupLines(g).map((l) => quote(g, l, revision)),
    health: healthOf(
      sim,
      g.members.map((e) => e.source),
    ),
    members: g.members.map((e) => ({
      event_id: e.id,
      source: e.source,
      source_event_id: e.sourceEventId,
    })),
    server_time_ms: now,
  };
}

/** The stream message of one tick for a group, or null when none of its platforms changed. */
export function streamDelta(
  g: Group,
  changes: TickChanges,
  origin: string,
  now: number,
): JsonObject | null {
  const platforms = changes.changed.get(g.match);
  const moved = g.members.filter((e) => platforms?.has(e.source)).length;
  if (moved === 0) return null;
  const revision = streamRevision(g);
  const lines = groupLines(g);
  const rev = String(revision);
  const confirmedIds = lines
    .filter((l) => changes.confirmedOnly.has(l.quoteId))
    .map((l) => l.quoteId);
  return {
    protocol: 2,
    origin,
    type: "event.delta",
    event_id: g.id,
    revision: rev,
    previous_revision: String(revision - moved),
    quotes: lines.filter((l) => changes.oddsChanged.has(l.quoteId)).map((l) => quote(g, l, rev)),
    confirmed: confirmedIds.length > 0 ? [[now, confirmedIds]] : [],
    conflicts: [],
  };
}

export function sourceStatus(sim: MarketSim, p: Platform, origin: string): JsonObject {
  return {
    protocol: 2,
    origin,
    type: "source.status",
    source: p,
    channel: `source:${p}`,
    revision: sim.healthRevision(p),
    health: healthOf(sim, [p]),
    directory_revision: String(sim.directoryRevision),
  };
}
