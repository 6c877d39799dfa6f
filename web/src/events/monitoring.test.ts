import { groupDirectory } from "../market/groups";
import { HOUR, NOW, eventRows, hex, itemsOf, matchId } from "../testing/market";
import { MONITOR_LOADING_TEXT, carryOver, changeMonitored, effectiveMonitored } from "./monitoring";

const rows = [
  ...eventRows(1),
  ...eventRows(2, { kickoff: NOW - 60_000 }), // kicked off
  ...eventRows(3, { kickoff: null }), // no kickoff yet
  ...eventRows(4, { sources: ["ps3838"] }), // one platform only
  ...eventRows(5, { sources: ["crown", "saba"] }),
];
const byId = new Map(itemsOf(rows).map((item) => [item.id, item]));
const ids = [matchId(1), matchId(2), matchId(3), hex(40), matchId(5)];

test("only stored events that can still be monitored count; hidden platforms narrow further", () => {
  expect([...effectiveMonitored(ids, byId, null, NOW)]).toEqual([matchId(1), matchId(5)]);
  // With saba hidden, match 5 is no longer listed as a match of two platforms.
  const listed = new Map([...byId].filter(([id]) => id !== matchId(5)));
  expect([...effectiveMonitored(ids, byId, listed, NOW)]).toEqual([matchId(1)]);
  expect([...effectiveMonitored(ids, byId, null, NOW + 2 * HOUR)]).toEqual([]);
});

describe("changeMonitored", () => {
  test.each([
    ["a single add says nothing", [matchId(1)], [matchId(5)], true, [matchId(1), matchId(5)], null],
    [
      "a single removal that leaves some says nothing",
      [matchId(1), matchId(5)],
      [matchId(1)],
      false,
      [matchId(5)],
      null,
    ],
    ["removing the last one clears", [matchId(1)], [matchId(1)], false, [], "已清空监控。"],
    [
      "a bulk add counts the result",
      [],
      [matchId(1), matchId(5)],
      true,
      [matchId(1), matchId(5)],
      "已加入监控，当前共 2 场。",
    ],
    [
      "a bulk removal counts what is left",
      [matchId(1), matchId(5)],
      [matchId(5), matchId(9)],
      false,
      [matchId(1)],
      "已取消监控，当前共 1 场。",
    ],
    [
      "stale ids drop out once loaded",
      [matchId(2), matchId(1)],
      [matchId(5)],
      true,
      [matchId(1), matchId(5)],
      null,
    ],
  ])("%s", (_name, stored, given, on, expected, notice) => {
    expect(changeMonitored(stored, given, on, true, byId, NOW)).toEqual({ ids: expected, notice });
  });

  test("before the directory is complete everything is kept and the loading notice shown", () => {
    const change = changeMonitored([matchId(2), "unknown"], [matchId(1)], true, false, byId, NOW);
    expect(change).toEqual({
      ids: [matchId(2), "unknown", matchId(1)],
      notice: MONITOR_LOADING_TEXT,
    });
  });
});

describe("carryOver", () => {
  const single = eventRows(7, { sources: ["crown"] });
  const before = groupDirectory(single);
  const crownRow = single[0]!;

  test("the first run keeps current group ids and drops the rest", () => {
    const groups = groupDirectory(rows);
    expect(carryOver([matchId(1), hex(70), "gone"], groups, null)).toEqual([matchId(1)]);
  });

  test("an event that gained a partner stays monitored under its match id", () => {
    const partner = {
      ...crownRow,
      id: hex(71),
      source: "ps3838" as const,
      source_event_id: "ps-7",
    };
    const paired = [
      { ...crownRow, mapping: { match_id: matchId(7), partner: partner.id, tier: "t" } },
      { ...partner, mapping: { match_id: matchId(7), partner: crownRow.id, tier: "t" } },
    ];
    expect(carryOver([crownRow.id], groupDirectory(paired), before)).toEqual([matchId(7)]);
  });

  test("a multi-platform match that disappeared is dropped, not carried", () => {
    const members = [
      { source: "crown" as const, event_id: hex(80) },
      { source: "ps3838" as const, event_id: hex(81) },
    ];
    const multi = members.map((m) => ({
      ...crownRow,
      id: m.event_id,
      source: m.source,
      source_event_id: m.event_id,
      mapping: { match_id: matchId(8), members },
    }));
    const previous = groupDirectory(multi);
    // The same two rows now paired under another match id.
    const now = groupDirectory(
      multi.map((row, i) => ({
        ...row,
        mapping: { match_id: matchId(9), partner: hex(81 - i), tier: "t" },
      })),
    );
    expect(now.get(hex(80))?.id).toBe(matchId(9));
    expect(carryOver([matchId(8)], now, previous)).toEqual([]);
  });
});
