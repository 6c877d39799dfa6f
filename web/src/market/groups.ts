// Groups of directory rows that belong to one match, and the event items the screens work on.
//
// groupDirectory(rows) maps each row id to its group: a match whose rows all agree on the
// mapping (kind "match"), or the row alone (kind "event"). eventItems(groups) answers one item
// per group, sorted by kickoff (unknown last), league, id. Both answers are cached per input
// object, so a render with an unchanged directory reuses them.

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

export function groupDirectory(rows: readonly DirectoryRow[]): GroupMap {
  const cached = groupCache.get(rows);
  if (cached) return cached;
  const byId = new Map<string, DirectoryRow>();
  for (const row of rows) byId.set(row.id, row);
  const groups = new Map<string, Group>();
  for (const row of rows) {
    if (groups.has(row.id)) continue; // placed already with a row of its match
    const members = matchMembers(row, byId);
    if (!members) {
      groups.set(row.id, { id: row.id, kind: "event", members: [row] });
      continue;
    }
    const group: Group = {
      id: row.mapping?.match_id ?? row.id,
      kind: "match",
      members: members.sort((a, b) => platformRank(a.source) - platformRank(b.source)),
    };
    // Membership is symmetric: every member would find the same group, so place them all now.
    for (const member of members) groups.set(member.id, group);
  }
  groupCache.set(rows, groups);
  return groups;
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

export function eventItems(groups: GroupMap): readonly EventItem[] {
  const cached = itemCache.get(groups);
  if (cached) return cached;
  const items: EventItem[] = [];
  const seen = new Set<string>();
  for (const group of groups.values()) {
    if (seen.has(group.id)) continue;
    seen.add(group.id);
    items.push(eventItem(group));
  }
  const rank = leagueRanks(items);
  const sorted = items
    .map((item) => ({ item, league: rank.get(item.league) ?? 0 }))
    .sort(
      (a, b) =>
        compareKickoff(a.item.kickoffAt, b.item.kickoffAt) ||
        a.league - b.league ||
        (a.item.id < b.item.id ? -1 : a.item.id > b.item.id ? 1 : 0),
    )
    .map((entry) => entry.item);
  itemCache.set(groups, sorted);
  return sorted;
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
