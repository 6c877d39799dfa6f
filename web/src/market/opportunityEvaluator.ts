// The opportunity rule evaluated incrementally, for the workspace's renders. Its answer equals
//   scopeOpportunities(boardOpportunities(items, matches, now, settings), settings, monitored, now)
// but it keeps, per match, the rows that reach the thresholds, and pairs a match's lines again
// only when its event item or its board match changed (the board keeps the objects of unchanged
// matches, so identity tells). The passing of time moves a match's kept rows in or out of the
// result (kickoff reached, time window entered) without pairing again. New thresholds start over.
// A board map made from the last one names the matches a poll changed (MatchMap.changedSince):
// only those are looked at, until the clock reaches the next moment that moves some match.
//
// The sorted result is kept between calls: changed matches are taken out, and their new rows,
// sorted, are merged in. Few changes are placed by halving and the untouched stretches between
// them copied as they are, so a poll that changes 1 % of the board costs no sort of all rows and
// no comparison per kept row.

import { compareCodeUnits } from "./groups";
import { MatchMap } from "./matchMap";
import {
  compareIds,
  compareRowsOfMatch,
  isPlainId,
  meetsThresholds,
  pairLines,
  rowFloor,
  type OpportunityEvent,
  type OpportunityMatch,
  type OpportunityRow,
  type OpportunitySettings,
  type RowFloor,
  type ScopedOpportunities,
} from "./opportunities";

export interface OpportunityEvaluator {
  /** The scoped opportunities of the event items (distinct ids) and the board's matches. */
  evaluate(
    items: readonly OpportunityEvent[],
    matches: ReadonlyMap<string, OpportunityMatch>,
    now: number,
    settings: OpportunitySettings,
    monitored: ReadonlySet<string>,
  ): ScopedOpportunities;
}

/** What the evaluator keeps of one event item. */
interface Entry {
  readonly id: string;
  item: OpportunityEvent;
  match: OpportunityMatch | undefined;
  /** The rows that reach the thresholds, in result order. */
  rows: readonly OpportunityRow[];
  /** The rows must be built again (a new item or match). */
  stale: boolean;
  /** The rows are in the result now. */
  included: boolean;
  /** Raised whenever the entry's place in the result changes; older slots are dropped. */
  version: number;
  /** Position of the id in the page's id order. */
  rank: number;
  /** The id is plain (isPlainId). */
  readonly plain: boolean;
  /** The last item list the entry was found in. */
  seen: number;
  /** The entry's slots in the kept result. */
  placed: readonly Slot[];
}

/** One row of the kept result. */
interface Slot {
  readonly row: OpportunityRow;
  readonly entry: Entry;
  readonly version: number;
  /** The row's total in thousandths and its kickoff, read at every comparison. */
  readonly total: number;
  readonly kickoffAt: number;
  /** Position of the row among its match's rows. */
  readonly sub: number;
}

/**
 * The result order of `compareOpportunities`, with the id comparisons answered by positions
 * worked out once: the match id's rank, then the row's place among its match's rows.
 */
function compareSlots(a: Slot, b: Slot): number {
  return (
    b.total - a.total || a.kickoffAt - b.kickoffAt || a.entry.rank - b.entry.rank || a.sub - b.sub
  );
}

/** Entries by kickoff, then by rank: the order of the rows of one total. */
function compareEntries(a: Entry, b: Entry): number {
  return (a.match?.kickoffAt ?? 0) - (b.match?.kickoffAt ?? 0) || a.rank - b.rank;
}

const NO_ROWS: readonly OpportunityRow[] = [];
const NO_SLOTS: readonly Slot[] = [];
/** Past this many edits the kept result is merged row by row instead of patched. */
const MAX_PATCH_EDITS = 4_096;

/** `maxPatchEdits` stands in for MAX_PATCH_EDITS: 0 merges every change (tests take that path). */
export function createOpportunityEvaluator(maxPatchEdits = MAX_PATCH_EDITS): OpportunityEvaluator {
  const entries = new Map<string, Entry>();
  /** The entries in id order; `rank` grows along it (a position, with gaps after removals). */
  let ordered: Entry[] = [];
  /** How many entries have ids that are not plain: while none has, ids compare as code units. */
  let unplainIds = 0;
  let slots: Slot[] = [];
  /** The kept result's last array, written over by the next patch instead of a new array. */
  let spare: Slot[] = [];
  let allRows: readonly OpportunityRow[] = NO_ROWS;
  let includedCount = 0;
  let monitoredOf: {
    allRows: readonly OpportunityRow[];
    monitored: ReadonlySet<string>;
    rows: readonly OpportunityRow[];
  } = { allRows: NO_ROWS, monitored: new Set(), rows: NO_ROWS };

  let floorKey = "";
  let withinMinutes = 0;
  /**
   * From the last call's time until before `quietUntil`, the passing of time moves no entry in
   * or out: each entry was last looked at no later than the last call, and none has a moment
   * between then and `quietUntil`.
   */
  let quietUntil = -Infinity;
  let lastItems: readonly OpportunityEvent[] | null = null;
  let lastMatches: ReadonlyMap<string, OpportunityMatch> | null = null;
  let itemsSeen = 0;
  let last: {
    now: number;
    scope: string;
    monitored: ReadonlySet<string>;
    result: ScopedOpportunities;
  } | null = null;

  function startOver(): void {
    entries.clear();
    ordered = [];
    unplainIds = 0;
    slots = [];
    allRows = NO_ROWS;
    includedCount = 0;
    lastItems = null;
    lastMatches = null;
    last = null;
    quietUntil = -Infinity;
  }

  /**
   * Takes in a new item list: new ids become entries, gone ids leave the result. Answers the
   * entries that leave the result.
   */
  function takeItems(items: readonly OpportunityEvent[]): Entry[] {
    itemsSeen += 1;
    const added: Entry[] = [];
    for (const item of items) {
      const entry = entries.get(item.id);
      if (entry === undefined) {
        const fresh: Entry = {
          id: item.id,
          item,
          match: undefined,
          rows: NO_ROWS,
          stale: true,
          included: false,
          version: 0,
          rank: 0,
          plain: isPlainId(item.id),
          seen: itemsSeen,
          placed: NO_SLOTS,
        };
        entries.set(item.id, fresh);
        if (!fresh.plain) unplainIds += 1;
        added.push(fresh);
        continue;
      }
      entry.seen = itemsSeen;
      if (entry.item === item) continue;
      // A regrouped directory answers new item objects: rows need building only when what the
      // rule reads of the item differs.
      if (!sameForRule(entry.item, item)) entry.stale = true;
      entry.item = item;
    }
    // The new ids are ranked together with the gone ones: the kept result still holds the gone
    // entries' rows until the patch takes them out, and the patch finds places by halving, so
    // those rows must keep their place in the order of the new ranks.
    if (added.length > 0) {
      const compare = unplainIds === 0 ? compareCodeUnits : compareIds;
      ordered = placeInOrder(ordered, added, (a, b) => compare(a.id, b.id));
      ordered.forEach((entry, i) => (entry.rank = i));
    }
    // Taking ids out leaves gaps in the ranks but keeps their order.
    let removed = false;
    const leaving: Entry[] = [];
    for (const [id, entry] of entries) {
      if (entry.seen === itemsSeen) continue;
      entries.delete(id);
      if (!entry.plain) unplainIds -= 1;
      removed = true;
      if (!entry.included) continue;
      entry.included = false;
      entry.version += 1;
      includedCount -= 1;
      leaving.push(entry);
    }
    if (removed) ordered = ordered.filter((entry) => entry.seen === itemsSeen);
    return leaving;
  }

  /** Builds the entry's rows again when stale; answers whether it belongs in the result now. */
  function refresh(
    entry: Entry,
    settings: OpportunitySettings,
    floor: RowFloor,
    now: number,
  ): boolean {
    const { item, match } = entry;
    if (entry.stale) {
      entry.stale = false;
      entry.rows = match ? matchRows(item, match, settings, floor) : NO_ROWS;
    }
    if (match === undefined || entry.rows.length === 0) return false;
    return (
      item.kickoffAt !== null &&
      item.kickoffAt > now &&
      match.kickoffAt > now &&
      (settings.withinMinutes <= 0 || match.kickoffAt - now <= settings.withinMinutes * 60_000)
    );
  }

  function evaluate(
    items: readonly OpportunityEvent[],
    matches: ReadonlyMap<string, OpportunityMatch>,
    now: number,
    settings: OpportunitySettings,
    monitored: ReadonlySet<string>,
  ): ScopedOpportunities {
    const floor = rowFloor(settings);
    const key = `${floor.total}/${floor.low}`;
    if (key !== floorKey) {
      startOver();
      floorKey = key;
    }
    if (
      last !== null &&
      items === lastItems &&
      matches === lastMatches &&
      now === last.now &&
      settings.withinMinutes === withinMinutes &&
      settings.scope === last.scope &&
      monitored === last.monitored
    ) {
      return last.result;
    }
    const sameWindow = settings.withinMinutes === withinMinutes;
    withinMinutes = settings.withinMinutes;

    // Entries whose place in the result changed: their old slots go, their rows come in anew.
    const itemsMoved = items !== lastItems;
    const touched = itemsMoved ? takeItems(items) : [];
    // A board map made from the last one by replies names what changed; else look at every id.
    const changedIds =
      itemsMoved || lastMatches === null || !(matches instanceof MatchMap)
        ? null
        : matches.changedSince(lastMatches);
    const changed: Entry[] = [];
    const takeMatch = (entry: Entry) => {
      const match = matches.get(entry.id);
      if (match === entry.match) return;
      entry.match = match;
      entry.stale = true;
      changed.push(entry);
    };
    if (changedIds === null) {
      for (const entry of ordered) takeMatch(entry);
    } else {
      for (const id of changedIds) {
        const entry = entries.get(id);
        if (entry !== undefined) takeMatch(entry);
      }
    }
    lastItems = items;
    lastMatches = matches;

    // When only some matches changed and the time passed since the last call moved no entry,
    // only the changed entries are looked at. A clock read earlier than at the last call may
    // come before a moment that a changed entry had passed then: every entry is looked at.
    const quiet =
      changedIds !== null && sameWindow && last !== null && now >= last.now && now < quietUntil;
    if (!quiet) quietUntil = Infinity;
    for (const entry of quiet ? changed : ordered) {
      const wasIncluded = entry.included;
      const rebuilt = entry.stale;
      entry.included = refresh(entry, settings, floor, now);
      if (entry.included !== wasIncluded) includedCount += entry.included ? 1 : -1;
      if (entry.included !== wasIncluded || (rebuilt && (wasIncluded || entry.included))) {
        entry.version += 1;
        touched.push(entry);
      }
      quietUntil = Math.min(quietUntil, nextMove(entry, now, settings.withinMinutes));
    }

    if (touched.length > 0) {
      if (touched.length * 4 > entries.size) {
        spare = slots;
        slots = allSlots();
        allRows = slots.map((slot) => slot.row);
      } else {
        [slots, allRows] = patchedSlots(touched) ?? mergedSlots(touched);
      }
    }

    // Kept as the same array while its rows and the monitored set stay.
    if (monitoredOf.allRows !== allRows || monitoredOf.monitored !== monitored) {
      const rows =
        monitored.size === 0 ? NO_ROWS : allRows.filter((row) => monitored.has(row.matchId));
      monitoredOf = { allRows, monitored, rows };
    }
    const monitoredRows = monitoredOf.rows;
    const rows = settings.scope === "all" ? allRows : monitoredRows;
    let matchCount = includedCount;
    if (settings.scope !== "all") {
      matchCount = 0;
      for (const id of monitored) if (entries.get(id)?.included) matchCount += 1;
    }
    const result = { allRows, monitoredRows, rows, matchCount };
    last = { now, scope: settings.scope, monitored, result };
    return result;
  }

  function slotsOf(entry: Entry, into: Slot[]): void {
    const { rows, version } = entry;
    const placed: Slot[] = [];
    for (let sub = 0; sub < rows.length; sub += 1) {
      const row = rows[sub] as OpportunityRow;
      const total = Math.round(row.total * 1000);
      const slot = { row, entry, version, total, kickoffAt: row.kickoffAt, sub };
      into.push(slot);
      placed.push(slot);
    }
    entry.placed = placed;
  }

  /**
   * Every slot in order. The entries are put in kickoff and rank order first, so that placing
   * the slots by total alone, keeping that order within a total, gives the full order. Totals
   * are whole thousandths in a narrow range, so they are placed by counting, not by comparing.
   */
  function allSlots(): Slot[] {
    const included: Entry[] = [];
    for (const entry of ordered) {
      if (entry.included) included.push(entry);
      else entry.placed = NO_SLOTS;
    }
    included.sort(compareEntries);
    const all: Slot[] = [];
    for (const entry of included) slotsOf(entry, all);
    return byTotal(all);
  }

  /**
   * The kept slots that are still valid, merged with the sorted slots of `touched`, and their
   * rows, in one pass.
   */
  function mergedSlots(touched: readonly Entry[]): [Slot[], OpportunityRow[]] {
    const fresh: Slot[] = [];
    for (const entry of touched) {
      if (entry.included) slotsOf(entry, fresh);
      else entry.placed = NO_SLOTS;
    }
    fresh.sort(compareSlots);
    const merged: Slot[] = [];
    const rows: OpportunityRow[] = [];
    let next = 0;
    for (const slot of slots) {
      if (slot.version !== slot.entry.version) continue;
      while (next < fresh.length && compareSlots(fresh[next] as Slot, slot) < 0) {
        const taken = fresh[next] as Slot;
        merged.push(taken);
        rows.push(taken.row);
        next += 1;
      }
      merged.push(slot);
      rows.push(slot.row);
    }
    for (; next < fresh.length; next += 1) {
      const taken = fresh[next] as Slot;
      merged.push(taken);
      rows.push(taken.row);
    }
    return [merged, rows];
  }

  /**
   * The kept result with the old slots of `touched` taken out and their new ones put in, each
   * found by halving; the stretches between are copied as they are. Null when there are too
   * many edits for that to pay, or an old slot is not where the order says (then merge instead).
   */
  function patchedSlots(touched: readonly Entry[]): [Slot[], OpportunityRow[]] | null {
    const removed: number[] = [];
    for (const entry of touched) {
      for (const slot of entry.placed) {
        const at = lowerBound(slots, slot);
        if (slots[at] !== slot) return null;
        removed.push(at);
      }
      if (removed.length > maxPatchEdits) return null;
    }
    const fresh: Slot[] = [];
    for (const entry of touched) {
      if (entry.included) slotsOf(entry, fresh);
      else entry.placed = NO_SLOTS;
    }
    if (removed.length + fresh.length > maxPatchEdits) return null;
    fresh.sort(compareSlots);
    removed.sort((a, b) => a - b);

    // Both results are made at their final size and filled in place: a board's result can hold
    // a hundred thousand rows, and growing arrays that long costs more than filling them.
    const size = slots.length - removed.length + fresh.length;
    const nextSlots = spare;
    nextSlots.length = size;
    spare = slots;
    const nextRows = new Array<OpportunityRow>(size);
    let written = 0;
    let from = 0;
    // A plain copying loop: no comparison and no version check per kept row.
    const copyTo = (to: number) => {
      for (let i = from; i < to; i += 1) {
        nextSlots[written] = slots[i] as Slot;
        nextRows[written] = allRows[i] as OpportunityRow;
        written += 1;
      }
    };
    let r = 0;
    for (const slot of fresh) {
      const at = lowerBound(slots, slot);
      for (; r < removed.length && (removed[r] as number) < at; r += 1) {
        copyTo(removed[r] as number);
        from = (removed[r] as number) + 1;
      }
      copyTo(at);
      from = Math.max(from, at);
      nextSlots[written] = slot;
      nextRows[written] = slot.row;
      written += 1;
    }
    for (; r < removed.length; r += 1) {
      copyTo(removed[r] as number);
      from = (removed[r] as number) + 1;
    }
    copyTo(slots.length);
    return [nextSlots, nextRows];
  }

  return { evaluate };
}

/**
 * `slots` ordered by total, highest first, keeping their order within a total (a stable
 * counting sort). Falls back to a stable comparison sort when the totals span too wide a range
 * for counting to pay.
 */
function byTotal(slots: Slot[]): Slot[] {
  if (slots.length === 0) return slots;
  let low = Infinity;
  let high = -Infinity;
  for (const slot of slots) {
    if (slot.total < low) low = slot.total;
    if (slot.total > high) high = slot.total;
  }
  const span = high - low + 1;
  if (span > slots.length * 4 + 1_024) return slots.sort((a, b) => b.total - a.total);
  // starts[k]: the first place of the slots whose total is `high - k`.
  const starts = new Int32Array(span + 1);
  for (const slot of slots)
    starts[high - slot.total + 1] = 1 + (starts[high - slot.total + 1] as number);
  for (let k = 1; k <= span; k += 1) starts[k] = (starts[k] as number) + (starts[k - 1] as number);
  const sorted = new Array<Slot>(slots.length);
  for (const slot of slots) {
    const k = high - slot.total;
    const at = starts[k] as number;
    sorted[at] = slot;
    starts[k] = at + 1;
  }
  return sorted;
}

/** The first position in the sorted `slots` whose slot does not come before `slot`. */
function lowerBound(slots: readonly Slot[], slot: Slot): number {
  let low = 0;
  let high = slots.length;
  while (low < high) {
    const mid = (low + high) >>> 1;
    if (compareSlots(slots[mid] as Slot, slot) < 0) low = mid + 1;
    else high = mid;
  }
  return low;
}

/**
 * The first moment after `now` at which the passing of time alone may move the entry in or out
 * of the result: a kickoff reached, or the time window entered. Infinity for an entry without
 * rows.
 */
function nextMove(entry: Entry, now: number, withinMinutes: number): number {
  const { item, match } = entry;
  if (match === undefined || entry.rows.length === 0 || item.kickoffAt === null) return Infinity;
  const entersWindow = withinMinutes > 0 ? match.kickoffAt - withinMinutes * 60_000 : Infinity;
  const after = (moment: number) => (moment > now ? moment : Infinity);
  return Math.min(after(item.kickoffAt), after(match.kickoffAt), after(entersWindow));
}

const TWO_PLATFORM_ORDER = compareRowsOfMatch(false);
const MULTI_PLATFORM_ORDER = compareRowsOfMatch(true);

/** The rows of one match that reach the thresholds, in result order. */
function matchRows(
  item: OpportunityEvent,
  match: OpportunityMatch,
  settings: OpportunitySettings,
  floor: RowFloor,
): readonly OpportunityRow[] {
  const rows: OpportunityRow[] = [];
  pairLines(item, match, floor, rows);
  if (rows.length === 0) return NO_ROWS;
  // The floor passes only rows that reach the thresholds; checked again as the full rule does.
  const kept = rows.every((row) => meetsThresholds(row.total, row.low, settings))
    ? rows
    : rows.filter((row) => meetsThresholds(row.total, row.low, settings));
  return kept.sort(match.members === undefined ? TWO_PLATFORM_ORDER : MULTI_PLATFORM_ORDER);
}

/** Whether two items give the same rows: the fields the rule reads are equal. */
function sameForRule(a: OpportunityEvent, b: OpportunityEvent): boolean {
  if (
    a.id !== b.id ||
    a.paired !== b.paired ||
    a.kickoffAt !== b.kickoffAt ||
    a.league !== b.league ||
    a.home !== b.home ||
    a.away !== b.away ||
    a.members.length !== b.members.length
  ) {
    return false;
  }
  return a.members.every((member, i) => {
    const other = b.members[i];
    return other !== undefined && member.source === other.source && member.id === other.id;
  });
}

/** `ordered` (in id order) with `added` placed by id, as `byId` compares them. */
function placeInOrder(
  ordered: readonly Entry[],
  added: Entry[],
  byId: (a: Entry, b: Entry) => number,
): Entry[] {
  added.sort(byId);
  if (ordered.length === 0) return added;
  const merged: Entry[] = [];
  let next = 0;
  for (const entry of added) {
    // Find the place by halving, so a few new ids cost a few comparisons each.
    let low = next;
    let high = ordered.length;
    while (low < high) {
      const mid = (low + high) >>> 1;
      if (byId(ordered[mid] as Entry, entry) < 0) low = mid + 1;
      else high = mid;
    }
    for (; next < low; next += 1) merged.push(ordered[next] as Entry);
    merged.push(entry);
  }
  for (; next < ordered.length; next += 1) merged.push(ordered[next] as Entry);
  return merged;
}
