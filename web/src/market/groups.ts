// Groups of directory rows that belong to one match, and the event items the screens work on.
//
// groupDirectory(rows) maps each row id to its group: a match whose rows all agree on the
// mapping (kind "match"), or the row alone (kind "event"). eventItems(groups) answers one item
// per group, sorted by kickoff (unknown last), league, id. Both answers are cached per input
// object, so a render with an unchanged directory reuses them.
//
// A new directory list mostly holds the row objects of the last one (an incremental read
// replaces only the rows it got): a group whose rows are all the same objects is the same group
// object again, a group keeps its event item, and when every item is one of the last sorted
// list, that list is answered again. Screens then see unchanged items by identity.
//
// Directories reach 100,000 rows, so both avoid filling new maps and sets of every row where
// they can: the groups are kept by row position and found by id through the list's map of
// positions, a grouping finds the last grouping's groups by position when the list has the same
// ids in the same order, and the items are kept per id in a map updated in place.

import { isMultiMapping, isPairMapping, type DirectoryRow, type MultiMapping } from "./directory";
import { platformLabel, platformRank } from "./platforms";
import { shanghaiDate } from "./shanghaiDate";

export interface Group {
  readonly id: string;
  readonly kind: "match" | "event";
  /** The group's rows, sorted by platform. */
  readonly members: readonly DirectoryRow[];
}

export interface SourceIdentity {
  readonly key: string;
  readonly source: string;
  readonly sourceEventId: string;
  readonly league: string;
  readonly home: string;
  readonly away: string;
  readonly kickoffAtMs: number | null;
}

export interface EventRecord {
  readonly id: string;
  readonly league: string;
  readonly home: string;
  readonly away: string;
  readonly kickoff: string;
  readonly date: string;
  readonly phase: string;
  readonly markets: readonly unknown[];
  readonly sourceIdentities: readonly SourceIdentity[];
}

export interface EventItem {
  readonly id: string;
  readonly paired: boolean;
  readonly members: readonly DirectoryRow[];
  /** List labels of the members' platforms. */
  readonly sources: readonly string[];
  readonly league: string;
  readonly home: string;
  readonly away: string;
  readonly kickoffAt: number | null;
  readonly date: string;
  readonly event: EventRecord;
}

/** Each row id's group; iterated in the order in which the ids were first placed. */
export type GroupMap = ReadonlyMap<string, Group>;

const groupCache = new WeakMap<readonly DirectoryRow[], GroupMap>();
const itemCache = new WeakMap<GroupMap, readonly EventItem[]>();

/** The last grouping made: the next list mostly holds its ids, and many of its row objects. */
let last: Grouping | null = null;

export function groupDirectory(rows: readonly DirectoryRow[]): GroupMap {
  const cached = groupCache.get(rows);
  if (cached) return cached;
  const grouping = new Grouping(rows, last);
  grouping.placeAll();
  const groups = new PlacedGroups(grouping);
  groupCache.set(rows, groups);
  last = grouping;
  return groups;
}

/**
 * One grouping of a directory list. Rows are found by id through a map of their positions, and
 * what is placed under each id is kept by the id's position: the group, and the next position
 * of the same group (the positions of a group form a cycle). The next grouping of a list with
 * the same ids in the same order (the common case: an incremental read replaces rows in place)
 * then finds the last grouping's groups, and their rows, by position instead of by id.
 */
class Grouping {
  /** The position of each id's last row in the list: the row a lookup by id finds. */
  readonly positions: ReadonlyMap<string, number>;
  /** Whether no id is in the list twice, so that each row is at its id's position. */
  readonly unique: boolean;
  /** The group placed under each id, at the id's position. */
  readonly groupAt: (Group | undefined)[];
  /** At each placed id's position, the position of the next member id of its group. */
  readonly nextAt: Int32Array;
  /** The positions of the ids in the order in which they were first placed. */
  readonly placed: Int32Array;
  placedCount = 0;
  /** Whether a group was placed over another, so that the cycles of positions may be broken. */
  overlapped = false;
  /** The last grouping's group under an id, whose position in this list is `at`. */
  private known: (at: number, id: string) => Group | undefined;
  /** The last grouping, when it grouped the same ids in the same order, once each, in cycles. */
  private sameIds: Grouping | null;

  constructor(
    readonly rows: readonly DirectoryRow[],
    last: Grouping | null,
  ) {
    this.groupAt = new Array<Group | undefined>(rows.length);
    this.nextAt = new Int32Array(rows.length);
    this.placed = new Int32Array(rows.length);
    if (last !== null && sameIds(rows, last.rows)) {
      this.positions = last.positions;
      this.unique = last.unique;
      const before = last.groupAt;
      this.known = (at) => before[at];
      this.sameIds = this.unique && !last.overlapped ? last : null;
    } else {
      const positions = new Map<string, number>();
      rows.forEach((row, i) => positions.set(row.id, i));
      this.positions = positions;
      this.unique = positions.size === rows.length;
      this.known = (_, id) => last?.groupOf(id);
      this.sameIds = null;
    }
  }

  /** The group placed under an id, if the list holds it. */
  groupOf(id: string): Group | undefined {
    const position = this.positions.get(id);
    return position === undefined ? undefined : this.groupAt[position];
  }

  /** Places every row: in a match whose rows all agree on it, or alone. */
  placeAll(): void {
    const { rows } = this;
    for (let i = 0; i < rows.length; i += 1) {
      const row = rows[i] as DirectoryRow;
      const at = this.idAt(i);
      if (this.groupAt[at] !== undefined) continue; // placed already with a row of its match
      const before = this.known(at, row.id);
      // A match depends only on its rows: the same row objects under their ids give the same one.
      if (before?.kind === "match" && before.members.includes(row) && this.allHeld(before, at)) {
        this.placeAgain(before, at);
        continue;
      }
      const found = this.matchMembers(row, at);
      if (!found) {
        const alone = before?.kind === "event" && before.members[0] === row;
        this.place(alone ? before : { id: row.id, kind: "event", members: [row] }, [at]);
        continue;
      }
      const members = found.members;
      const group: Group = {
        id: row.mapping?.match_id ?? row.id,
        kind: "match",
        members: byPlatform(members),
      };
      // Membership is symmetric: every member would find the same group, so place them all now.
      this.place(group, found.at);
    }
    // The last grouping is not needed any more: let it go.
    this.known = () => undefined;
    this.sameIds = null;
  }

  /** The position of the id of row `i`: `i` itself unless a later row has the same id. */
  private idAt(i: number): number {
    return this.unique ? i : (this.positions.get((this.rows[i] as DirectoryRow).id) as number);
  }

  /** The position of the row with this id, or -1. */
  private find(id: string): number {
    return this.positions.get(id) ?? -1;
  }

  /**
   * The position of the partner named by the row whose id is at `at`. With the same ids as the
   * last grouping, the row's partner then is tried first: it is the partner still, unless the
   * pair changed.
   */
  private findPartner(id: string, at: number): number {
    const guess = this.sameIds?.nextAt[at];
    return guess !== undefined && this.rows[guess]?.id === id ? guess : this.find(id);
  }

  /** Places the group under its members' ids, found at the positions `at`. */
  private place(group: Group, at: readonly number[]): void {
    for (let m = 0; m < at.length; m += 1) {
      const position = at[m] as number;
      if (this.groupAt[position] === undefined) this.placed[this.placedCount++] = position;
      else this.overlapped = true;
      this.groupAt[position] = group;
      this.nextAt[position] = at[(m + 1) % at.length] as number;
    }
  }

  /**
   * Places a group of the last grouping again, found held by allHeld; `at` is the position of
   * one of its ids.
   */
  private placeAgain(group: Group, at: number): void {
    const before = this.sameIds;
    if (before === null) {
      this.place(
        group,
        group.members.map((member) => this.find(member.id)),
      );
      return;
    }
    let position = at;
    do {
      if (this.groupAt[position] === undefined) this.placed[this.placedCount++] = position;
      this.groupAt[position] = group;
      position = this.nextAt[position] = before.nextAt[position] as number;
    } while (position !== at);
  }

  /**
   * Whether every row of a group of the last grouping is in the list as the same object. `at`
   * is the position of one of its ids.
   */
  private allHeld(group: Group, at: number): boolean {
    const before = this.sameIds;
    if (before === null) {
      return group.members.every((member) => this.rows[this.find(member.id)] === member);
    }
    // The same ids in the same places: held unless a row at one of the group's positions changed.
    // A group has no more positions than members; a longer walk is not a cycle of this group.
    let position = at;
    for (let step = 0; step < group.members.length; step += 1) {
      if (this.rows[position] !== before.rows[position]) return false;
      position = before.nextAt[position] as number;
      if (position === at) return true;
    }
    return false;
  }

  /**
   * The rows of the row's match when every member agrees on it, with the positions of their
   * ids, else null. `at` is the position of the row's own id.
   */
  private matchMembers(
    row: DirectoryRow,
    at: number,
  ): { members: DirectoryRow[]; at: number[] } | null {
    const mapping = row.mapping;
    if (isMultiMapping(mapping)) {
      let wanted: string | null = null;
      const members: DirectoryRow[] = [];
      const positions: number[] = [];
      for (const member of mapping.members) {
        const position = this.find(member.event_id);
        const other = this.rows[position];
        if (!other || other.source !== member.source || !isMultiMapping(other.mapping)) return null;
        // The rows of a match read together share one mapping object: no need to compare.
        if (other.mapping !== mapping) {
          wanted ??= memberKey(mapping);
          if (other.mapping.match_id !== mapping.match_id || memberKey(other.mapping) !== wanted)
            return null;
        }
        members.push(other);
        positions.push(position);
      }
      return { members, at: positions };
    }
    if (isPairMapping(mapping)) {
      const position = this.findPartner(mapping.partner, at);
      const partner = this.rows[position];
      if (
        !partner ||
        partner.source === row.source ||
        !isPairMapping(partner.mapping) ||
        partner.mapping.match_id !== mapping.match_id ||
        partner.mapping.partner !== row.id
      ) {
        return null;
      }
      return { members: [row, partner], at: [at, position] };
    }
    return null;
  }
}

/**
 * The groups of a grouping as a read-only map from row id to group. The groups stay where the
 * grouping placed them, by position: a 100,000-entry map of their own would cost more to fill
 * than the whole rest of the grouping.
 */
class PlacedGroups implements GroupMap {
  /** The positions of the ids, in the order in which they were first placed. */
  private readonly placed: Int32Array;
  /** The groups in the order of their ids, once asked for. */
  private list: Group[] | null = null;

  constructor(private readonly grouping: Grouping) {
    this.placed = grouping.placed.subarray(0, grouping.placedCount);
  }

  get size(): number {
    return this.placed.length;
  }

  get(id: string): Group | undefined {
    return this.grouping.groupOf(id);
  }

  has(id: string): boolean {
    return this.get(id) !== undefined;
  }

  values(): MapIterator<Group> {
    return this.groupList().values();
  }

  /** The groups in the order of their ids: what values() goes through, as an array. */
  groupList(): readonly Group[] {
    if (this.list === null) {
      const list: Group[] = [];
      for (let i = 0; i < this.placed.length; i += 1) {
        list.push(this.grouping.groupAt[this.placed[i] as number] as Group);
      }
      this.list = list;
    }
    return this.list;
  }

  *keys(): MapIterator<string> {
    for (const position of this.placed) yield this.idAt(position);
  }

  *entries(): MapIterator<[string, Group]> {
    for (const position of this.placed) {
      yield [this.idAt(position), this.grouping.groupAt[position] as Group];
    }
  }

  [Symbol.iterator](): MapIterator<[string, Group]> {
    return this.entries();
  }

  private idAt(position: number): string {
    return (this.grouping.rows[position] as DirectoryRow).id;
  }

  forEach(callback: (group: Group, id: string, map: GroupMap) => void): void {
    for (const [id, group] of this.entries()) callback(group, id, this);
  }
}

/** Whether the two lists have the same ids in the same order. */
function sameIds(a: readonly DirectoryRow[], b: readonly DirectoryRow[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) {
    if ((a[i] as DirectoryRow).id !== (b[i] as DirectoryRow).id) return false;
  }
  return true;
}

function byPlatform(members: DirectoryRow[]): DirectoryRow[] {
  if (members.length === 2) {
    const [a, b] = members as [DirectoryRow, DirectoryRow];
    return platformRank(a.source) <= platformRank(b.source) ? members : [b, a];
  }
  return members.sort((a, b) => platformRank(a.source) - platformRank(b.source));
}

/** A member list as a comparable text: its sorted "source|event_id" entries. */
function memberKey(mapping: MultiMapping): string {
  return mapping.members
    .map((m) => `${m.source}|${m.event_id}`)
    .sort()
    .join(",");
}

const leagueOrder = new Intl.Collator("zh");

/**
 * What is kept for one item id from call to call: a map of these, updated in place, costs far
 * less than new sets and maps of every item at each call.
 */
interface ItemSlot {
  /** The item last made for the id; it is made again when the id's group is another object. */
  item: EventItem | null;
  /** The call that last listed the id: a second group of the same id in one call is skipped. */
  call: number;
  /** The call whose sorted list last held the item. */
  listed: number;
  /** The item's place in the unsorted items of that call. */
  at: number;
}

const slots = new Map<string, ItemSlot>();
/** Counts the calls of eventItems that are not answered from the cache. */
let calls = 0;
/** The last sorted item list, the slots of its items, its call and its league ranks. */
let lastItems: readonly EventItem[] = [];
let lastSlots: readonly ItemSlot[] = [];
let lastListed = 0;
let lastRanks: ReadonlyMap<string, number> = new Map();

export function eventItems(groups: GroupMap): readonly EventItem[] {
  const cached = itemCache.get(groups);
  if (cached) return cached;
  const call = (calls += 1);
  const { items, itemSlots, added } = listGroups(groups, call);
  const known = items.length - added.length;
  dropOldSlots(items.length, call);
  // The same items as the last list (no item is new and none left): the same sorted list.
  if (known === items.length && known === lastItems.length) {
    itemCache.set(groups, lastItems);
    return lastItems;
  }
  const ranks = leagueRanks(items);
  // The order is total, so with the same league ranks the last list, less the items that left,
  // is in order still: the new items are sorted alone and merged in.
  const order =
    known * 2 > items.length && sameRanks(ranks, lastRanks)
      ? mergedOrder(items, added, ranks, call)
      : sortedOrder(items, ranks);
  const sorted = order.map((i) => items[i] as EventItem);
  for (const slot of itemSlots) slot.listed = call;
  itemCache.set(groups, sorted);
  lastItems = sorted;
  lastSlots = order.map((i) => itemSlots[i] as ItemSlot);
  lastListed = call;
  lastRanks = ranks;
  return sorted;
}

/**
 * One item per group id, in the order of the groups (the first group of an id wins), with the
 * slots of their ids and the places of the items that the last sorted list did not hold.
 */
function listGroups(groups: GroupMap, call: number) {
  const items: EventItem[] = [];
  const itemSlots: ItemSlot[] = [];
  const added: number[] = [];
  let previous: Group | null = null;
  // An index over an array: stepping through an iterator costs more in the page's engine.
  const list = groups instanceof PlacedGroups ? groups.groupList() : [...groups.values()];
  for (let i = 0; i < list.length; i += 1) {
    const group = list[i] as Group;
    // The rows of a match follow each other: skip the group's other rows without a lookup.
    if (group === previous) continue;
    previous = group;
    let slot = slots.get(group.id);
    if (slot === undefined) {
      slot = { item: null, call: 0, listed: 0, at: 0 };
      slots.set(group.id, slot);
    } else if (slot.call === call) {
      continue;
    }
    slot.call = call;
    slot.at = items.length;
    if (slot.item?.members !== group.members) {
      // Every group object has its own members list, so this tells the group apart.
      slot.item = new GroupItem(group);
      added.push(slot.at);
    } else if (slot.listed !== lastListed) {
      added.push(slot.at);
    }
    items.push(slot.item);
    itemSlots.push(slot);
  }
  return { items, itemSlots, added };
}

/** Forgets the ids no longer listed once they outnumber the listed ones. */
function dropOldSlots(listed: number, call: number): void {
  if (slots.size <= 2 * listed + 1_000) return;
  for (const [id, slot] of slots) if (slot.call !== call) slots.delete(id);
}

type ItemOrder = (a: EventItem, b: EventItem) => number;

/** Kickoff (unknown last), then league rank, then id. */
function itemOrder(ranks: ReadonlyMap<string, number>): ItemOrder {
  return (a, b) =>
    compareKickoff(a.kickoffAt, b.kickoffAt) ||
    (ranks.get(a.league) ?? 0) - (ranks.get(b.league) ?? 0) ||
    compareCodeUnits(a.id, b.id);
}

/**
 * The places of the items in order of kickoff (unknown last), league rank and id. Calling a
 * comparison for every pair is slow for many items, so each item's kickoff and league are ranked
 * into one whole number with the item's place folded in, and these numbers are sorted as a typed
 * array; items of the same kickoff and league are then put in id order.
 */
function sortedOrder(items: readonly EventItem[], ranks: ReadonlyMap<string, number>): number[] {
  const count = items.length;
  const kickoffs = distinctKickoffs(items);
  const leagues = ranks.size;
  // Unknown kickoffs rank after the known ones; the largest number must stay exact.
  if ((kickoffs.length + 1) * leagues * count >= Number.MAX_SAFE_INTEGER) {
    return comparedOrder(items, ranks);
  }
  const keys = new Float64Array(count);
  items.forEach((item, i) => {
    const kickoff = item.kickoffAt === null ? kickoffs.length : rankIn(kickoffs, item.kickoffAt);
    const league = ranks.get(item.league) ?? 0;
    keys[i] = (kickoff * leagues + league) * count + i;
  });
  keys.sort();
  const order = Array.from(keys, (key) => key % count);
  // Runs of the same kickoff and league, in id order.
  const byId = (a: number, b: number) =>
    compareCodeUnits((items[a] as EventItem).id, (items[b] as EventItem).id);
  // A number less the place in it: the kickoff and league part (exact, unlike a division).
  const rankPart = (key: number) => key - (key % count);
  let start = 0;
  for (let i = 1; i <= count; i += 1) {
    if (i < count && rankPart(keys[i] as number) === rankPart(keys[start] as number)) continue;
    if (i - start > 1) sortRange(order, start, i, byId);
    start = i;
  }
  return order;
}

/** The known kickoffs of the items, each once, in increasing order. */
function distinctKickoffs(items: readonly EventItem[]): Float64Array {
  const known = new Float64Array(items.length);
  let count = 0;
  for (const item of items) if (item.kickoffAt !== null) known[count++] = item.kickoffAt;
  const sorted = known.subarray(0, count).sort();
  let distinct = 0;
  for (let i = 0; i < sorted.length; i += 1) {
    if (i === 0 || (sorted[i] as number) !== (sorted[distinct - 1] as number)) {
      sorted[distinct++] = sorted[i] as number;
    }
  }
  return sorted.subarray(0, distinct);
}

/** The index of `value` in the increasing list, which holds it. */
function rankIn(sorted: Float64Array, value: number): number {
  let low = 0;
  let high = sorted.length - 1;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if ((sorted[middle] as number) < value) low = middle + 1;
    else high = middle;
  }
  return low;
}

function sortRange(
  list: number[],
  start: number,
  end: number,
  order: (a: number, b: number) => number,
) {
  const range = list.slice(start, end).sort(order);
  for (let i = 0; i < range.length; i += 1) list[start + i] = range[i] as number;
}

/** The same order as sortedOrder, by comparing items pair by pair. */
function comparedOrder(items: readonly EventItem[], ranks: ReadonlyMap<string, number>): number[] {
  const order = itemOrder(ranks);
  return items.map((_, i) => i).sort((a, b) => order(items[a] as EventItem, items[b] as EventItem));
}

/** Texts in the order of their UTF-16 code units (the list's id order). */
export function compareCodeUnits(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/**
 * The places of the items in order: the last sorted list less the items that left, with the
 * added items (by place) merged in.
 */
function mergedOrder(
  items: readonly EventItem[],
  added: number[],
  ranks: ReadonlyMap<string, number>,
  call: number,
): number[] {
  const order = itemOrder(ranks);
  const before = (a: number, b: number) => order(items[a] as EventItem, items[b] as EventItem);
  added.sort(before);
  const merged: number[] = [];
  let next = 0;
  lastItems.forEach((item, i) => {
    const slot = lastSlots[i] as ItemSlot;
    if (slot.call !== call || slot.item !== item) return; // the item left
    while (next < added.length && before(added[next] as number, slot.at) < 0) {
      merged.push(added[next] as number);
      next += 1;
    }
    merged.push(slot.at);
  });
  for (; next < added.length; next += 1) merged.push(added[next] as number);
  return merged;
}

function sameRanks(a: ReadonlyMap<string, number>, b: ReadonlyMap<string, number>): boolean {
  if (a.size !== b.size) return false;
  for (const [league, rank] of a) if (b.get(league) !== rank) return false;
  return true;
}

/**
 * The position of each league in Chinese collation order (leagues that collate equal share one).
 * Collating is slow, so the few distinct leagues are ranked once instead of at every comparison.
 */
function leagueRanks(items: readonly EventItem[]): Map<string, number> {
  const leagues = new Set<string>();
  for (const item of items) leagues.add(item.league);
  const distinct = [...leagues].sort(leagueOrder.compare);
  const ranks = new Map<string, number>();
  distinct.forEach((league, i) => {
    const previous = distinct[i - 1];
    const same = previous !== undefined && leagueOrder.compare(previous, league) === 0;
    ranks.set(league, same ? (ranks.get(previous) ?? i) : i);
  });
  return ranks;
}

function compareKickoff(a: number | null, b: number | null): number {
  if (a === b) return 0;
  if (a === null) return 1;
  if (b === null) return -1;
  return a - b;
}

/**
 * The event item of a group. A directory makes tens of thousands at once, so what items can
 * share is shared (the label lists of the same platforms, the empty market list), keys are made
 * as flat texts, and the league filter's record is made on its first read: only an active league
 * filter and its dialog read it.
 */
class GroupItem implements EventItem {
  readonly id: string;
  readonly paired: boolean;
  readonly members: readonly DirectoryRow[];
  readonly sources: readonly string[];
  readonly league: string;
  readonly home: string;
  readonly away: string;
  readonly kickoffAt: number | null;
  readonly date: string;

  constructor(group: Group) {
    const members = group.members;
    const first = members[0] as DirectoryRow;
    this.id = group.id;
    this.paired = group.kind === "match";
    this.members = members;
    this.sources = sourceLabels(members);
    this.league = first.league;
    this.home = first.home;
    this.away = first.away;
    this.kickoffAt = firstKickoff(members);
    this.date = shanghaiDate(this.kickoffAt);
  }

  get event(): EventRecord {
    let record = records.get(this);
    if (record === undefined) {
      record = {
        id: this.id,
        league: this.league,
        home: this.home,
        away: this.away,
        kickoff: "",
        date: this.date,
        phase: "阶段未知",
        markets: NO_MARKETS,
        sourceIdentities: this.members.map(sourceIdentity),
      };
      records.set(this, record);
    }
    return record;
  }
}

/** The league filter's records of the items that were read, kept as long as their items. */
const records = new WeakMap<EventItem, EventRecord>();

const NO_MARKETS: readonly unknown[] = Object.freeze([]);

/** The first kickoff a member knows, else null. */
function firstKickoff(members: readonly DirectoryRow[]): number | null {
  for (const member of members) if (member.kickoff_at_ms != null) return member.kickoff_at_ms;
  return null;
}

/**
 * The list labels of the members' platforms, one list per sequence of platforms, found by the
 * sequence's number: each platform's rank plus one, as digits of base 5 (groups have at most
 * four members, one per platform).
 */
const labelLists: (readonly string[] | undefined)[] = [];

function sourceLabels(members: readonly DirectoryRow[]): readonly string[] {
  let key = 0;
  for (const member of members) key = key * 5 + platformRank(member.source) + 1;
  let labels = labelLists[key];
  if (labels === undefined) {
    labels = Object.freeze(members.map((m) => platformLabel(m.source)));
    if (members.length <= 4) labelLists[key] = labels;
  }
  return labels;
}

function sourceIdentity(member: DirectoryRow): SourceIdentity {
  return {
    key: identityKey(member.source, member.source_event_id),
    source: platformLabel(member.source),
    sourceEventId: member.source_event_id,
    league: member.league,
    home: member.home,
    away: member.away,
    kickoffAtMs: member.kickoff_at_ms ?? null,
  };
}

/** Whether JSON writes the text as it is: no quote, backslash, control character or surrogate. */
function isPlainJsonText(text: string): boolean {
  for (let i = 0; i < text.length; i += 1) {
    const c = text.charCodeAt(i);
    if (c < 0x20 || c === 0x22 || c === 0x5c || (c >= 0xd800 && c <= 0xdfff)) return false;
  }
  return true;
}

/**
 * "COL-" and the JSON text of [source, sourceEventId], without JSON's work where it is plain.
 * Joined, the key is one flat text; added up, it would be a chain of partial texts kept alive.
 */
function identityKey(source: string, sourceEventId: string): string {
  if (isPlainJsonText(sourceEventId))
    return ['COL-["', source, '","', sourceEventId, '"]'].join("");
  return "COL-" + JSON.stringify([source, sourceEventId]);
}
