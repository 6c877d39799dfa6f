// The event list's own filters, applied in this order: paired only, day, monitoring state and
// search text (the league filter comes after them).

import type { EventItem } from "../market/groups";
import { serviceDayNumber } from "./lines";

export type DayFilter = "today" | "early" | "all";
export type MonitorFilter = "all" | "monitored" | "unmonitored";

export interface ListFilterValues {
  readonly pairedOnly: boolean;
  readonly day: DayFilter;
  readonly monitorFilter: MonitorFilter;
  /** From searchQuery; "" matches everything. */
  readonly query: string;
  /** The service day of now (serviceDayNumber), read by the day filter only. */
  readonly today: number;
}

const normalise = (text: string) => text.normalize("NFKC").toLowerCase();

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

const isToday = (kickoff: number | null, today: number) =>
  kickoff !== null && serviceDayNumber(kickoff) === today;

export function filterEvents(
  items: readonly EventItem[],
  f: ListFilterValues,
  monitored: ReadonlySet<string>,
): EventItem[] {
  return items.filter(
    (item) =>
      (!f.pairedOnly || item.paired) &&
      (f.day === "all" || (f.day === "today") === isToday(item.kickoffAt, f.today)) &&
      (f.monitorFilter === "all" || (f.monitorFilter === "monitored") === monitored.has(item.id)) &&
      (f.query === "" || searchText(item).includes(f.query)),
  );
}

// The known kickoffs of a list of items in ascending order, made once per list object.
const sortedKickoffs = new WeakMap<readonly EventItem[], Float64Array>();

/**
 * The latest kickoff of the items at or before `now`, or -Infinity when none has passed. Lists
 * that depend on the clock only through "has this item kicked off?" are the same for every `now`
 * that gives the same answer here, so they need computing again only when it changes.
 */
export function lastPassedKickoff(items: readonly EventItem[], now: number): number {
  let kickoffs = sortedKickoffs.get(items);
  if (!kickoffs) {
    kickoffs = Float64Array.from(
      items.flatMap((item) => (item.kickoffAt === null ? [] : [item.kickoffAt])),
    ).sort();
    sortedKickoffs.set(items, kickoffs);
  }
  // The first kickoff after now; the one before it is the answer.
  let low = 0;
  let high = kickoffs.length;
  while (low < high) {
    const mid = (low + high) >>> 1;
    if ((kickoffs[mid] as number) <= now) low = mid + 1;
    else high = mid;
  }
  return low === 0 ? -Infinity : (kickoffs[low - 1] as number);
}
