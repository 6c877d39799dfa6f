// Grouping and event items on random directories, against a plain reference that keeps no state
// between calls: each directory of a sequence is grouped after the last one, so the shortcuts
// that reuse groups, items and the last sorted list are checked along with the first grouping.

import type { DirectoryRow, MultiMember } from "../../../src/market/directory";
import {
  eventItems,
  groupDirectory,
  type EventItem,
  type Group,
  type GroupMap,
} from "../../../src/market/groups";
import { PLATFORM_IDS, platformLabel, type PlatformId } from "../../../src/market/platforms";
import { shanghaiDate } from "../../../src/market/shanghaiDate";
import { hex, uuid } from "./mutate";
import { generator, type Random } from "./random";

// ---- The reference: the rules written out plainly ----

function referenceGroups(rows: readonly DirectoryRow[]): Map<string, Group> {
  const byId = new Map(rows.map((row) => [row.id, row]));
  const groups = new Map<string, Group>();
  for (const row of rows) {
    if (groups.has(row.id)) continue;
    const members = referenceMembers(row, byId);
    if (!members) {
      groups.set(row.id, { id: row.id, kind: "event", members: [row] });
      continue;
    }
    const rank = (r: DirectoryRow) => PLATFORM_IDS.indexOf(r.source);
    const group: Group = {
      id: row.mapping?.match_id ?? row.id,
      kind: "match",
      members: [...members].sort((a, b) => rank(a) - rank(b)),
    };
    for (const member of members) groups.set(member.id, group);
  }
  return groups;
}

/** The row's match: every row its mapping names agrees on the same match and members. */
function referenceMembers(
  row: DirectoryRow,
  byId: ReadonlyMap<string, DirectoryRow>,
): DirectoryRow[] | null {
  const mapping = row.mapping;
  if (mapping === null) return null;
  if ("partner" in mapping) {
    const partner = byId.get(mapping.partner);
    const agrees =
      partner !== undefined &&
      partner.source !== row.source &&
      partner.mapping !== null &&
      "partner" in partner.mapping &&
      partner.mapping.match_id === mapping.match_id &&
      partner.mapping.partner === row.id;
    return agrees ? [row, partner] : null;
  }
  const listed = (members: readonly MultiMember[]) =>
    members.map((m) => `${m.source} ${m.event_id}`).sort();
  const wanted = listed(mapping.members);
  const members: DirectoryRow[] = [];
  for (const member of mapping.members) {
    const other = byId.get(member.event_id);
    const agrees =
      other !== undefined &&
      other.source === member.source &&
      other.mapping !== null &&
      "members" in other.mapping &&
      other.mapping.match_id === mapping.match_id &&
      listed(other.mapping.members).join() === wanted.join();
    if (!agrees) return null;
    members.push(other);
  }
  return members;
}

const collator = new Intl.Collator("zh");

function referenceItems(groups: ReadonlyMap<string, Group>): EventItem[] {
  const items: EventItem[] = [];
  const ids = new Set<string>();
  for (const group of groups.values()) {
    if (ids.has(group.id)) continue;
    ids.add(group.id);
    items.push(referenceItem(group));
  }
  const kickoff = (item: EventItem) => item.kickoffAt ?? Infinity;
  return items.sort(
    (a, b) =>
      (kickoff(a) === kickoff(b) ? 0 : kickoff(a) < kickoff(b) ? -1 : 1) ||
      collator.compare(a.league, b.league) ||
      (a.id === b.id ? 0 : a.id < b.id ? -1 : 1),
  );
}

function referenceItem(group: Group): EventItem {
  const { members } = group;
  const first = members[0] as DirectoryRow;
  const kickoffAt = members.find((m) => m.kickoff_at_ms != null)?.kickoff_at_ms ?? null;
  const date = shanghaiDate(kickoffAt);
  const names = { league: first.league, home: first.home, away: first.away };
  return {
    id: group.id,
    paired: group.kind === "match",
    members,
    sources: members.map((m) => platformLabel(m.source)),
    ...names,
    kickoffAt,
    date,
    event: {
      id: group.id,
      ...names,
      kickoff: "",
      date,
      phase: "阶段未知",
      markets: [],
      sourceIdentities: members.map((m) => ({
        key: "COL-" + JSON.stringify([m.source, m.source_event_id]),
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

// ---- Random directories ----

// Leagues that tie in Chinese collation while differing as text, and kickoffs that tie.
const LEAGUES = ["英超", "英超\u200b", "阿根廷甲级", "西甲", "é", "e\u0301", "Premier", "premier"];
const KICKOFFS = [null, undefined, 0, 1, 1_709_829_000_000, 1_709_829_000_000, 1_709_900_000_000];
const EVENT_IDS = ["e1", "e2", 'say "x"', "back\\slash", "tab\t"];

function randomRow(random: Random, id: string, source: PlatformId): DirectoryRow {
  const kickoff = random.pick(KICKOFFS);
  return {
    id,
    source,
    source_event_id: random.pick(EVENT_IDS),
    home: `主${random.below(3)}`,
    away: `客${random.below(3)}`,
    league: random.pick(LEAGUES),
    ...(kickoff === undefined ? {} : { kickoff_at_ms: kickoff }),
    mapping: null,
  };
}

/** The rows of one match, single row or broken match, with its ids drawn from `nextId`. */
function randomRows(random: Random, nextId: () => string): DirectoryRow[] {
  // A few match ids only, so that different matches now and then share one.
  const matchId = uuid(random.below(12));
  const sources = [...PLATFORM_IDS].sort(() => random.random() - 0.5);
  const kind = random.below(10);
  if (kind < 3) return [randomRow(random, nextId(), sources[0] as PlatformId)];
  if (kind < 7) {
    const [a, b] = [nextId(), nextId()];
    const sameSource = random.below(8) === 0;
    const rowA = randomRow(random, a, sources[0] as PlatformId);
    const rowB = randomRow(random, b, (sameSource ? sources[0] : sources[1]) as PlatformId);
    const otherMatch = random.below(8) === 0 ? uuid(99) : matchId;
    const wrongPartner = random.below(8) === 0 ? hex(1 << 30) : a;
    return [
      { ...rowA, mapping: { match_id: matchId, partner: b, tier: random.pick(["exact", "t"]) } },
      { ...rowB, mapping: { match_id: otherMatch, partner: wrongPartner, tier: "exact" } },
    ];
  }
  const count = 2 + random.below(3);
  const rows = sources.slice(0, count).map((source) => randomRow(random, nextId(), source));
  const members = rows.map((row) => ({ source: row.source, event_id: row.id }));
  return rows.map((row) => {
    const broken = random.below(10) === 0;
    const listed = random.below(2) === 0 ? members : [...members].reverse();
    return {
      ...row,
      mapping: {
        match_id: broken && random.below(2) === 0 ? uuid(98) : matchId,
        members: broken ? listed.slice(1) : listed,
      },
    };
  });
}

function randomDirectory(random: Random, nextId: () => string): DirectoryRow[] {
  const rows: DirectoryRow[] = [];
  const matches = 5 + random.below(40);
  for (let i = 0; i < matches; i += 1) rows.push(...randomRows(random, nextId));
  return shuffled(random, rows);
}

function shuffled<T>(random: Random, list: readonly T[]): T[] {
  const copy = [...list];
  for (let i = copy.length - 1; i > 0; i -= 1) {
    const j = random.below(i + 1);
    [copy[i], copy[j]] = [copy[j] as T, copy[i] as T];
  }
  return copy;
}

/** The next directory of a sequence: mostly the same row objects, as an incremental read gives. */
function nextDirectory(
  random: Random,
  rows: readonly DirectoryRow[],
  nextId: () => string,
): DirectoryRow[] {
  const changeRate = random.pick([0, 0.01, 0.1, 0.5]);
  const next: DirectoryRow[] = [];
  for (const row of rows) {
    const roll = random.random();
    if (roll >= changeRate) next.push(row);
    else if (roll < changeRate / 4)
      continue; // the row left
    else if (roll < changeRate / 2)
      next.push({ ...row }); // an equal copy
    else next.push({ ...row, league: random.pick(LEAGUES), kickoff_at_ms: random.pick([null, 1]) });
  }
  if (random.below(3) === 0) next.push(...randomRows(random, nextId));
  // Now and then a row id twice, which the directory check refuses but grouping still answers.
  if (random.below(10) === 0 && next.length > 0) next.push({ ...(next[0] as DirectoryRow) });
  return random.below(5) === 0 ? shuffled(random, next) : next;
}

// ---- The comparison ----

interface Answer {
  readonly groups: GroupMap;
  readonly items: readonly EventItem[];
}

function expectSameGroups(rows: readonly DirectoryRow[], groups: GroupMap) {
  const expectedGroups = referenceGroups(rows);
  expect(new Map(groups)).toEqual(expectedGroups);
  expect(groups.size).toBe(expectedGroups.size);
  // Each match once, in the order of its first row: the order items with the same id keep.
  const matches = (map: GroupMap) => [...new Set(map.values())].map((g) => g.members);
  expect(matches(groups)).toEqual(matches(expectedGroups));
  // The members are the directory's own row objects, not equal copies.
  for (const [id, group] of groups) {
    expect(groups.get(id)).toBe(group);
    const expected = expectedGroups.get(id) as Group;
    group.members.forEach((member, i) => expect(member).toBe(expected.members[i]));
  }
}

function expectSameItems(rows: readonly DirectoryRow[], items: readonly EventItem[]) {
  const expectedItems = referenceItems(referenceGroups(rows));
  // The league filter's record is made on first read, so it is read here.
  expect(items.map((item) => ({ ...item, event: item.event }))).toEqual(expectedItems);
  items.forEach((item, i) => {
    item.members.forEach((member, m) => expect(member).toBe(expectedItems[i]?.members[m]));
  });
}

function expectSameGrouping(rows: readonly DirectoryRow[]): Answer {
  const groups = groupDirectory(rows);
  const items = eventItems(groups);
  expectSameGroups(rows, groups);
  expectSameItems(rows, items);
  return { groups, items };
}

/**
 * What a grouping keeps of the one before: a match whose rows are all the same objects, found
 * under their ids, is the same group object; a single row's group too; a kept group keeps its item.
 */
function expectKept(rows: readonly DirectoryRow[], now: Answer, before: Answer) {
  const byId = new Map(rows.map((row) => [row.id, row]));
  // A row that its own member list leaves out, or an id twice, can place a match from another
  // row than its first: then only what is kept is checked, not what must be.
  const regular =
    byId.size === rows.length &&
    rows.every(
      (row) =>
        row.mapping === null ||
        !("members" in row.mapping) ||
        row.mapping.members.some((m) => m.event_id === row.id && m.source === row.source),
    );
  for (const [id, group] of now.groups) {
    const old = before.groups.get(id);
    const same =
      old !== undefined &&
      old.id === group.id &&
      old.kind === group.kind &&
      old.members.length === group.members.length &&
      old.members.every((member, i) => member === group.members[i]);
    const held = old?.kind === "event" || !!old?.members.every((m) => byId.get(m.id) === m);
    if (regular || group === old) expect(group === old).toBe(same && held);
  }
  const itemOf = new Map(before.items.map((item) => [item.members, item]));
  for (const item of now.items) {
    const old = itemOf.get(item.members);
    if (old) expect(item).toBe(old);
  }
}

test("two rows left out of the member list they name: the later one's match holds the members", () => {
  const [a, b, c, e] = [hex(1), hex(2), hex(3), hex(4)];
  const members: MultiMember[] = [
    { source: "crown", event_id: b },
    { source: "ps3838", event_id: c },
  ];
  const multi = (id: string, source: PlatformId): DirectoryRow => ({
    id,
    source,
    source_event_id: `e${id}`,
    home: "主",
    away: "客",
    league: "英超",
    kickoff_at_ms: 1,
    mapping: { match_id: uuid(1), members },
  });
  const rows = [multi(a, "saba"), multi(b, "crown"), multi(c, "ps3838"), multi(e, "liji")];
  const first = expectSameGrouping(rows);
  expect(first.groups.size).toBe(2);
  // The same ids again, with the same row objects.
  expectSameGrouping([...rows]);
});

describe("grouping random directories equals the reference", () => {
  test.each(Array.from({ length: 12 }, (_, seed) => [seed + 1]))("seed %i", (seed) => {
    const random = generator(seed);
    let lastId = seed * 1_000_000;
    const nextId = () => hex((lastId += 1 + random.below(3)));
    let rows = randomDirectory(random, nextId);
    const history = [rows];
    let before: Answer | null = expectSameGrouping(rows);
    for (let step = 0; step < 25; step += 1) {
      rows = nextDirectory(random, rows, nextId);
      if (random.below(5) === 0) {
        // An earlier list (as it was, or as copies) is grouped and its items listed between
        // this list's grouping and its items.
        const groups = groupDirectory(rows);
        const earlier = history[random.below(history.length)] as DirectoryRow[];
        const older = random.below(2) === 0 ? [...earlier] : structuredClone(earlier);
        expectSameGrouping(older);
        expectSameGroups(rows, groups);
        expectSameItems(rows, eventItems(groups));
        before = null;
      } else {
        const now = expectSameGrouping(rows);
        if (before) expectKept(rows, now, before);
        before = now;
      }
      history.push(rows);
    }
    // Copies that share no object with any list grouped before.
    expectSameGrouping(structuredClone(rows));
  });
});
