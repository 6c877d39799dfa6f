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

export type GroupMap = ReadonlyMap<string, Group>;

const groupCache = new WeakMap<readonly DirectoryRow[], GroupMap>();
const itemCache = new WeakMap<GroupMap, readonly EventItem[]>();

/** The last grouping made, whose groups a new list of the same row objects takes again. */
let lastGroups: GroupMap = new Map();

export function groupDirectory(rows: readonly DirectoryRow[]): GroupMap {
  const cached = groupCache.get(rows);
  if (cached) return cached;
  const byId = new Map<string, DirectoryRow>();
  for (const row of rows) byId.set(row.id, row);
  const known = lastGroups;
  const groups = new Map<string, Group>();
  for (const row of rows) {
    if (groups.has(row.id)) continue; // placed already with a row of its match
    const before = known.get(row.id);
    // A match depends only on its rows: the same row objects under their ids give the same one.
    if (before?.kind === "match" && before.members.includes(row) && allHeld(before, byId)) {
      for (const member of before.members) groups.set(member.id, before);
      continue;
    }
    const members = matchMembers(row, byId);
    if (!members) {
      const alone = before?.kind === "event" && before.members[0] === row;
      groups.set(row.id, alone ? before : { id: row.id, kind: "event", members: [row] });
      continue;
    }
    const group: Group = {
      id: row.mapping?.match_id ?? row.id,
      kind: "match",
      members: byPlatform(members),
    };
    // Membership is symmetric: every member would find the same group, so place them all now.
    for (const member of members) groups.set(member.id, group);
  }
  groupCache.set(rows, groups);
  lastGroups = groups;
  return groups;
}

/** Whether every row of the group is in the directory as the same object. */
function allHeld(group: Group, byId: ReadonlyMap<string, DirectoryRow>): boolean {
  for (const member of group.members) if (byId.get(member.id) !== member) return false;
  return true;
}

function byPlatform(members: DirectoryRow[]): DirectoryRow[] {
  if (members.length === 2) {
    const [a, b] = members as [DirectoryRow, DirectoryRow];
    return platformRank(a.source) <= platformRank(b.source) ? members : [b, a];
  }
  return members.sort((a, b) => platformRank(a.source) - platformRank(b.source));
}

/** The rows of the row's match when every member agrees on it, else null. */
function matchMembers(
  row: DirectoryRow,
  byId: ReadonlyMap<string, DirectoryRow>,
): DirectoryRow[] | null {
  const mapping = row.mapping;
  if (isMultiMapping(mapping)) {
    const wanted = memberKey(mapping);
    const members: DirectoryRow[] = [];
    for (const member of mapping.members) {
      const other = byId.get(member.event_id);
      if (
        !other ||
        other.source !== member.source ||
        !isMultiMapping(other.mapping) ||
        other.mapping.match_id !== mapping.match_id ||
        memberKey(other.mapping) !== wanted
      ) {
        return null;
      }
      members.push(other);
    }
    return members;
  }
  if (isPairMapping(mapping)) {
    const partner = byId.get(mapping.partner);
    if (
      !partner ||
      partner.source === row.source ||
      !isPairMapping(partner.mapping) ||
      partner.mapping.match_id !== mapping.match_id ||
      partner.mapping.partner !== row.id
    ) {
      return null;
    }
    return [row, partner];
  }
  return null;
}

/** A member list as a comparable text: its sorted "source|event_id" entries. */
function memberKey(mapping: MultiMapping): string {
  return mapping.members
    .map((m) => `${m.source}|${m.event_id}`)
    .sort()
    .join(",");
}

const leagueOrder = new Intl.Collator("zh");

/** Each group's event item, made once per group object. */
const groupItems = new WeakMap<Group, EventItem>();
/** The last sorted item list, its items and the league ranks it was sorted by. */
let lastItems: readonly EventItem[] = [];
let lastItemSet: ReadonlySet<EventItem> = new Set();
let lastRanks: ReadonlyMap<string, number> = new Map();

export function eventItems(groups: GroupMap): readonly EventItem[] {
  const cached = itemCache.get(groups);
  if (cached) return cached;
  const items: EventItem[] = [];
  const seen = new Set<string>();
  let known = 0;
  for (const group of groups.values()) {
    if (seen.has(group.id)) continue;
    seen.add(group.id);
    let item = groupItems.get(group);
    if (item === undefined) {
      item = eventItem(group);
      groupItems.set(group, item);
    } else if (lastItemSet.has(item)) {
      known += 1;
    }
    items.push(item);
  }
  // The same items as the last list (no item is new and none left): the same sorted list.
  if (known === items.length && known === lastItems.length) {
    itemCache.set(groups, lastItems);
    return lastItems;
  }
  const ranks = leagueRanks(items);
  // The order is total, so with the same league ranks the last list, less the items that left,
  // is in order still: the new items are sorted alone and merged in.
  const sorted =
    known * 2 > items.length && sameRanks(ranks, lastRanks)
      ? mergedItems(items, ranks)
      : sortItems(items, ranks);
  itemCache.set(groups, sorted);
  lastItems = sorted;
  lastItemSet = new Set(sorted);
  lastRanks = ranks;
  return sorted;
}

type ItemOrder = (a: EventItem, b: EventItem) => number;

/** Kickoff (unknown last), then league rank, then id. */
function itemOrder(ranks: ReadonlyMap<string, number>): ItemOrder {
  return (a, b) =>
    compareKickoff(a.kickoffAt, b.kickoffAt) ||
    (ranks.get(a.league) ?? 0) - (ranks.get(b.league) ?? 0) ||
    (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
}

function sortItems(items: readonly EventItem[], rank: ReadonlyMap<string, number>): EventItem[] {
  return items
    .map((item) => ({ item, league: rank.get(item.league) ?? 0 }))
    .sort(
      (a, b) =>
        compareKickoff(a.item.kickoffAt, b.item.kickoffAt) ||
        a.league - b.league ||
        (a.item.id < b.item.id ? -1 : a.item.id > b.item.id ? 1 : 0),
    )
    .map((entry) => entry.item);
}

function mergedItems(items: readonly EventItem[], ranks: ReadonlyMap<string, number>): EventItem[] {
  const order = itemOrder(ranks);
  const current = new Set(items);
  const added = items.filter((item) => !lastItemSet.has(item)).sort(order);
  const merged: EventItem[] = [];
  let next = 0;
  for (const item of lastItems) {
    if (!current.has(item)) continue;
    while (next < added.length && order(added[next] as EventItem, item) < 0) {
      merged.push(added[next] as EventItem);
      next += 1;
    }
    merged.push(item);
  }
  for (; next < added.length; next += 1) merged.push(added[next] as EventItem);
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

function eventItem(group: Group): EventItem {
  const members = group.members;
  const first = members[0] as DirectoryRow;
  const kickoffAt = members.find((m) => m.kickoff_at_ms != null)?.kickoff_at_ms ?? null;
  const date = shanghaiDate(kickoffAt);
  const { league, home, away } = first;
  return {
    id: group.id,
    paired: group.kind === "match",
    members,
    sources: members.map((m) => platformLabel(m.source)),
    league,
    home,
    away,
    kickoffAt,
    date,
    event: {
      id: group.id,
      league,
      home,
      away,
      kickoff: "",
      date,
      phase: "阶段未知",
      markets: [],
      sourceIdentities: members.map((m) => ({
        key: identityKey(m.source, m.source_event_id),
        source: platformLabel(m.source),
        sourceEventId: m.source_event_id,
        league: m.league,
        home: m.home,
        away: m.away,
        kickoffAtMs: m.kickoff_at_ms ?? null,
      })),
    },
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

/** "COL-" and the JSON text of [source, sourceEventId], without JSON's work where it is plain. */
function identityKey(source: string, sourceEventId: string): string {
  if (isPlainJsonText(sourceEventId)) return `COL-["${source}","${sourceEventId}"]`;
  return "COL-" + JSON.stringify([source, sourceEventId]);
}
