import type { DirectoryRow } from "../../../src/market/directory";
import { eventItems, groupDirectory, type EventItem } from "../../../src/market/groups";
import type { PlatformId } from "../../../src/market/platforms";
import { shanghaiDate } from "../../../src/market/shanghaiDate";
import { hex, uuid } from "./mutate";

const MATCH = "0000000a-0000-0000-0000-000000000000";

function row(n: number, source: PlatformId, extra: Partial<DirectoryRow> = {}): DirectoryRow {
  return {
    id: hex(n),
    source,
    source_event_id: `${source}-${n}`,
    home: `主${n}`,
    away: `客${n}`,
    league: "英超",
    kickoff_at_ms: 1_709_829_000_000, // 2024-03-07 16:30 UTC, 2024-03-08 in Shanghai
    mapping: null,
    ...extra,
  };
}

const pair = (n: number, source: PlatformId, partner: number, matchId = MATCH) =>
  row(n, source, { mapping: { match_id: matchId, partner: hex(partner), tier: "t" } });

const multi = (n: number, source: PlatformId, members: [PlatformId, number][], matchId = uuid(1)) =>
  row(n, source, {
    mapping: {
      match_id: matchId,
      members: members.map(([s, id]) => ({ source: s, event_id: hex(id) })),
    },
  });

/** The item with its league filter record as a field of its own (it is made on first read). */
const withRecord = (item: EventItem | undefined) => item && { ...item, event: item.event };

/** Group ids and kinds by row number, to compare compactly. */
function shape(rows: DirectoryRow[]) {
  const groups = groupDirectory(rows);
  return rows.map((r) => {
    const g = groups.get(r.id)!;
    return [g.kind, g.id === r.id ? "self" : g.id, g.members.map((m) => m.source).join(",")];
  });
}

describe("groupDirectory", () => {
  test("two partners naming each other form one match, members in platform order", () => {
    const rows = [pair(2, "ps3838", 1), pair(1, "crown", 2)];
    expect(shape(rows)).toEqual([
      ["match", MATCH, "crown,ps3838"],
      ["match", MATCH, "crown,ps3838"],
    ]);
    const groups = groupDirectory(rows);
    expect(groups.get(hex(1))).toBe(groups.get(hex(2)));
  });

  test.each([
    ["partner of the same platform", [pair(1, "crown", 2), pair(2, "crown", 1)]],
    ["partner names a third row", [pair(1, "crown", 2), pair(2, "ps3838", 3), pair(3, "saba", 1)]],
    [
      "another match id",
      [pair(1, "crown", 2), pair(2, "ps3838", 1, "0000000b-0000-0000-0000-000000000000")],
    ],
    ["partner missing", [pair(1, "crown", 2)]],
    ["partner without mapping", [pair(1, "crown", 2), row(2, "ps3838")]],
  ])("%s: the rows stand alone", (_name, rows) => {
    expect(shape(rows).every(([kind, id]) => kind === "event" && id === "self")).toBe(true);
  });

  test("a third row naming a paired row does not break the pair", () => {
    const rows = [pair(1, "crown", 2), pair(2, "ps3838", 1), pair(3, "saba", 1)];
    expect(shape(rows).map(([kind]) => kind)).toEqual(["match", "match", "event"]);
  });

  const trio: [PlatformId, number][] = [
    ["crown", 1],
    ["saba", 2],
    ["liji", 3],
  ];

  test("multi-platform rows that agree form one match", () => {
    const rows = [multi(3, "liji", trio), multi(1, "crown", trio), multi(2, "saba", trio)];
    expect(shape(rows)).toEqual(new Array(3).fill(["match", uuid(1), "crown,saba,liji"]));
  });

  test.each([
    [
      "a member lists fewer members",
      [
        multi(1, "crown", trio),
        multi(2, "saba", [
          ["crown", 1],
          ["saba", 2],
        ]),
        multi(3, "liji", trio),
      ],
    ],
    ["a member row is missing", [multi(1, "crown", trio), multi(2, "saba", trio)]],
    [
      "a member is of another platform",
      [multi(1, "crown", trio), multi(2, "ps3838", trio), multi(3, "liji", trio)],
    ],
    [
      "a member has another match id",
      [multi(1, "crown", trio), multi(2, "saba", trio, uuid(2)), multi(3, "liji", trio)],
    ],
  ])("%s: every row stands alone", (_name, rows) => {
    expect(shape(rows).every(([kind, id]) => kind === "event" && id === "self")).toBe(true);
  });

  test("member lists compare regardless of order", () => {
    const reversed = trio.slice().reverse();
    const rows = [multi(1, "crown", trio), multi(2, "saba", reversed), multi(3, "liji", trio)];
    expect(shape(rows).map(([kind]) => kind)).toEqual(["match", "match", "match"]);
  });

  test("is cached per directory list", () => {
    const rows = [row(1, "crown")];
    expect(groupDirectory(rows)).toBe(groupDirectory(rows));
    expect(groupDirectory([...rows])).not.toBe(groupDirectory(rows));
  });
});

describe("eventItems", () => {
  test("one item per group, by kickoff (unknown last), league in Chinese order, then id", () => {
    const rows = [
      row(9, "crown", { kickoff_at_ms: null }),
      row(8, "crown", { league: "英超" }),
      row(7, "crown", { league: "阿根廷甲级" }), // pinyin "a" sorts before "ying"
      row(6, "crown", { kickoff_at_ms: 1 }),
      row(5, "crown", { league: "英超" }),
      pair(1, "crown", 2),
      pair(2, "ps3838", 1),
    ];
    const items = eventItems(groupDirectory(rows));
    expect(items.map((i) => i.id)).toEqual([hex(6), hex(7), hex(5), hex(8), MATCH, hex(9)]);
    expect(eventItems(groupDirectory(rows))).toBe(items);
  });

  test("an item takes the first member's names and the first known kickoff", () => {
    const rows = [
      pair(2, "ps3838", 1, MATCH),
      { ...pair(1, "crown", 2), kickoff_at_ms: null, league: "西甲" },
    ];
    const [item] = eventItems(groupDirectory(rows));
    expect(withRecord(item)).toEqual({
      id: MATCH,
      paired: true,
      members: [rows[1], rows[0]],
      sources: ["皇冠", "PS3838"],
      league: "西甲",
      home: "主1",
      away: "客1",
      kickoffAt: 1_709_829_000_000,
      date: "2024-03-08",
      event: {
        id: MATCH,
        league: "西甲",
        home: "主1",
        away: "客1",
        kickoff: "",
        date: "2024-03-08",
        phase: "阶段未知",
        markets: [],
        sourceIdentities: [
          {
            key: 'COL-["crown","crown-1"]',
            source: "皇冠",
            sourceEventId: "crown-1",
            league: "西甲",
            home: "主1",
            away: "客1",
            kickoffAtMs: null,
          },
          {
            key: 'COL-["ps3838","ps3838-2"]',
            source: "PS3838",
            sourceEventId: "ps3838-2",
            league: "英超",
            home: "主2",
            away: "客2",
            kickoffAtMs: 1_709_829_000_000,
          },
        ],
      },
    });
  });

  test("a row without kickoff has no date", () => {
    const withoutKey: DirectoryRow = { ...row(1, "saba") };
    delete (withoutKey as { kickoff_at_ms?: unknown }).kickoff_at_ms;
    const [item] = eventItems(groupDirectory([withoutKey]));
    expect(item).toMatchObject({
      paired: false,
      kickoffAt: null,
      date: "日期待定",
      sources: ["沙巴"],
    });
  });

  test.each([
    ["plain-1"],
    ['a"quote'],
    ["back\\slash"],
    ["tab\tand\u0001"],
    ["emoji 😀"],
    ["lone \ud800"],
  ])(
    "a source identity's key is COL- and the JSON text of [source, event id] (%j)",
    (sourceEventId) => {
      const [item] = eventItems(
        groupDirectory([row(1, "crown", { source_event_id: sourceEventId })]),
      );
      expect(item?.event.sourceIdentities[0]?.key).toBe(
        "COL-" + JSON.stringify(["crown", sourceEventId]),
      );
    },
  );
});

describe("a new directory list of mostly the same row objects", () => {
  const trio: [PlatformId, number][] = [
    ["crown", 11],
    ["saba", 12],
    ["liji", 13],
  ];
  const directory = () => [
    pair(1, "crown", 2),
    pair(2, "ps3838", 1),
    row(3, "crown"),
    pair(4, "ps3838", 5, uuid(4)),
    multi(11, "crown", trio),
    multi(12, "saba", trio),
    multi(13, "liji", trio),
    row(6, "saba", { kickoff_at_ms: null }),
  ];
  // Each change: the rows of the new list, from the rows of the last one.
  const changes: [string, (rows: DirectoryRow[]) => DirectoryRow[]][] = [
    ["nothing changed", (rows) => [...rows]],
    [
      "a single's names changed",
      (rows) => rows.map((r, i) => (i === 2 ? row(3, "crown", { home: "新" }) : r)),
    ],
    [
      "a pair member replaced by an equal copy",
      (rows) => rows.map((r, i) => (i === 1 ? { ...r } : r)),
    ],
    [
      "a pair member takes the single as partner, in place",
      (rows) =>
        rows.map((r, i) =>
          i === 1 ? pair(2, "ps3838", 3, uuid(3)) : i === 2 ? pair(3, "crown", 2, uuid(3)) : r,
        ),
    ],
    ["a new single arrives", (rows) => [...rows, row(7, "liji")]],
    ["an early single arrives", (rows) => [...rows, row(8, "liji", { kickoff_at_ms: 1 })]],
    ["a late single arrives", (rows) => [row(9, "liji", { kickoff_at_ms: null }), ...rows]],
    ["the partner of a lone row arrives", (rows) => [...rows, pair(5, "crown", 4, uuid(4))]],
    ["a pair member leaves", (rows) => rows.filter((_, i) => i !== 0)],
    ["a multi-platform member leaves", (rows) => rows.filter((_, i) => i !== 5)],
    ["rows in another order", (rows) => [...rows].reverse()],
  ];

  test.each(changes)("%s: groups and items equal a fresh grouping", (_name, change) => {
    const first = directory();
    const before = groupDirectory(first);
    const beforeItems = eventItems(before);
    const next = change(first);
    const groups = groupDirectory(next);
    const items = eventItems(groups);

    // The same answers as for copies that share no object with the last list, grouped from
    // nothing (after a grouping of no rows, so no earlier grouping guides theirs).
    const copies = structuredClone(next);
    groupDirectory([]);
    expect(new Map(groups)).toEqual(new Map(groupDirectory(copies)));
    expect(items.map(withRecord)).toEqual(eventItems(groupDirectory(copies)).map(withRecord));

    // A group whose rows are all the same objects is the same group, with the same item.
    for (const [id, group] of groups) {
      const old = before.get(id);
      const same =
        old !== undefined &&
        old.id === group.id &&
        old.members.length === group.members.length &&
        old.members.every((m, i) => m === group.members[i]);
      if (same) expect(group).toBe(old);
      else expect(group).not.toBe(old);
    }
    const oldItems = new Map(beforeItems.map((item) => [item.id, item]));
    for (const item of items) {
      const group = groups.get(item.members[0]?.id ?? "");
      if (group === before.get(group?.members[0]?.id ?? ""))
        expect(item).toBe(oldItems.get(item.id));
    }
    if (_name === "nothing changed" || _name === "rows in another order") {
      expect(items).toBe(beforeItems);
    } else {
      expect(items).not.toBe(beforeItems);
    }
  });
});

describe("shanghaiDate", () => {
  test.each([
    ["Shanghai is ahead of UTC", Date.UTC(2024, 2, 7, 16, 0), "2024-03-08"],
    ["just before midnight", Date.UTC(2024, 2, 7, 15, 59, 59, 999), "2024-03-07"],
    ["summer time of 1988", Date.UTC(1988, 5, 1, 15, 30), "1988-06-02"],
    ["the epoch", 0, "1970-01-01"],
    ["null", null, "日期待定"],
    ["NaN", NaN, "日期待定"],
    ["past the range of a Date", 8_640_000_000_000_001, "日期待定"],
    ["huge", 1e300, "日期待定"],
  ])("%s", (_name, ms, expected) => {
    expect(shanghaiDate(ms)).toBe(expected);
  });

  test("never throws at the edges of the Date range", () => {
    for (const ms of [8_640_000_000_000_000, -8_640_000_000_000_000, Date.UTC(9999, 11, 31, 20)]) {
      expect(shanghaiDate(ms)).toMatch(/^\d+-\d\d-\d\d$/);
    }
  });
});
