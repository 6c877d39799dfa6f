// The event list's own filters, applied in this order: paired only, day, monitoring state and
// search text (the league filter comes after them).

import type { EventItem } from "../market/groups";
import { sameServiceDay } from "./lines";

export type DayFilter = "today" | "early" | "all";
export type MonitorFilter = "all" | "monitored" | "unmonitored";

export interface ListFilters {
  readonly pairedOnly: boolean;
  readonly day: DayFilter;
  readonly monitorFilter: MonitorFilter;
  /** From searchQuery; "" matches everything. */
  readonly query: string;
}

const normalise = (text: string) => text.normalize("NFKC").toLowerCase();

export function searchQuery(text: string): string {
  return normalise(text.trim());
}

// The text an event is searched in, made once per item object.
const searchTexts = new WeakMap<EventItem, string>();
function searchText(item: EventItem): string {
  let text = searchTexts.get(item);
  if (text === undefined) {
    text = normalise(item.members.map((m) => `${m.league} ${m.home} ${m.away}`).join(" "));
    searchTexts.set(item, text);
  }
  return text;
}

export function filterEvents(
  items: readonly EventItem[],
  f: ListFilters,
  now: number,
  monitored: ReadonlySet<string>,
): EventItem[] {
  return items.filter(
    (item) =>
      (!f.pairedOnly || item.paired) &&
      (f.day === "all" || (f.day === "today") === sameServiceDay(item.kickoffAt, now)) &&
      (f.monitorFilter === "all" || (f.monitorFilter === "monitored") === monitored.has(item.id)) &&
      (f.query === "" || searchText(item).includes(f.query)),
  );
}

/** The latest kickoff that has passed: the upcoming list changes only when it does. */
export function passedKickoff(items: readonly EventItem[], now: number): number {
  let latest = -Infinity;
  for (const item of items) {
    if (item.kickoffAt !== null && item.kickoffAt <= now && item.kickoffAt > latest)
      latest = item.kickoffAt;
  }
  return latest;
}
