import { BoardMatch, type BoardLine, type MatchFields } from "../../../src/market/boardMatch";
import {
  boardOpportunities,
  compareOpportunities,
  compareRowsOfMatch,
  matchOpportunities,
  meetsThresholds,
  nextReevaluationAt,
  nextTimeDrivenChange,
  qualifyingOpportunities,
  scopeOpportunities,
  thousandths,
  type OpportunityEvent,
  type OpportunityRow,
  type OpportunitySettings,
} from "../../../src/market/opportunities";
import type { PlatformId } from "../../../src/market/platforms";
import { hex, uuid } from "./mutate";

const NOW = 1_700_000_000_000;
const HOUR = 3_600_000;
const DEFAULTS: OpportunitySettings = {
  minTotal: 1.93,
  minLow: 0.88,
  withinMinutes: 0,
  scope: "all",
};
const MATCH = "0000000a-0000-0000-0000-000000000000";

const line = (
  source: PlatformId,
  home: number | null,
  away: number | null,
  extra: Partial<BoardLine> = {},
): BoardLine => ({
  source,
  period: "FT",
  line: -2,
  home,
  away,
  ok: true,
  main: true,
  changedAt: 7,
  ...extra,
});

const event = (extra: Partial<OpportunityEvent> = {}): OpportunityEvent => ({
  id: MATCH,
  paired: true,
  kickoffAt: NOW + HOUR,
  league: "英超",
  home: "主队",
  away: "客队",
  members: [
    { source: "crown", id: hex(1) },
    { source: "ps3838", id: hex(2) },
  ],
  ...extra,
});

const board = (lines: BoardLine[], extra: Partial<MatchFields> = {}): BoardMatch =>
  BoardMatch.of(
    { id: MATCH, kickoffAt: NOW + HOUR, crown: hex(1), ps3838: hex(2), ...extra },
    lines,
  );

/** The qualifying rows of one match at the default thresholds, as [id, total]. */
function qualifying(match: BoardMatch, settings = DEFAULTS, item = event()) {
  return qualifyingOpportunities(matchOpportunities(item, match, NOW), settings, NOW).map((r) => [
    r.id,
    r.total,
  ]);
}

describe("thousandths", () => {
  test.each([
    [0.965, 965],
    [0.9645, 965],
    [0.9644, 964],
    [0.8795, 880],
    [0.8794, 879],
    [0.5005, 501],
    [2.0035, 2004],
    [1.93, 1930],
    [1234567.1235, 1234567124],
    [0, 0],
    [1e-7, 0],
    [-0.0005, 0], // halves go upwards
    [-0.0015, -1],
    [-0.00151, -2],
  ])("%d -> %i", (x, expected) => {
    expect(thousandths(x)).toBe(expected);
  });

  test("rounds every four-decimal odds text from 0 to 40 as its decimal value", () => {
    const wrong: string[] = [];
    for (let n = 0; n < 400_000; n += 1) {
      const text = `${Math.floor(n / 10_000)}.${String(n % 10_000).padStart(4, "0")}`;
      if (thousandths(Number(text)) !== Math.floor((n + 5) / 10)) wrong.push(text);
    }
    expect(wrong).toEqual([]);
  });

  test("rounds odds texts of up to 15 significant digits exactly, even next to a half", () => {
    // Reference: round the text itself with integer arithmetic.
    const exact = (text: string) => {
      const [whole = "", fraction = ""] = text.split(".");
      const digits = BigInt(whole + fraction.padEnd(12, "0")); // value in 1e-12 units
      return Number((digits + 500_000_000n) / 1_000_000_000n);
    };
    let state = 7;
    const digit = () => ((state = (state * 1_103_515_245 + 12_345) % 2_147_483_648) >> 16) % 10;
    const wrong: string[] = [];
    for (let i = 0; i < 20_000; i += 1) {
      const whole = String(Number(Array.from({ length: 1 + (i % 7) }, digit).join("")));
      const room = Math.min(12, 15 - whole.length); // odds carry at most 12 decimals
      // The first three decimals, then a 5 or 4 and a short tail: the cases float products get wrong.
      const tail = Array.from({ length: i % Math.max(1, room - 4) }, () =>
        i % 3 === 0 ? 0 : digit(),
      );
      const fraction = [digit(), digit(), digit(), i % 2 === 0 ? 5 : 4, ...tail]
        .slice(0, room)
        .join("");
      const text = `${whole}.${fraction}`;
      if (thousandths(Number(text)) !== exact(text)) wrong.push(text);
    }
    expect(wrong).toEqual([]);
  });
});

describe("which lines pair", () => {
  test.each([
    ["different platforms, same period and line", line("crown", 1, 1), line("ps3838", 1, 1), true],
    ["same platform", line("crown", 1, 1), line("crown", 1, 1, { line: -2 }), false],
    ["other period", line("crown", 1, 1), line("ps3838", 1, 1, { period: "1H" }), false],
    ["other line", line("crown", 1, 1), line("ps3838", 1, 1, { line: 2 }), false],
    ["one not usable", line("crown", 1, 1), line("ps3838", 1, 1, { ok: false }), false],
  ])("%s", (_name, a, b, expected) => {
    // Each pairing line gives two rows: each line once as the home side.
    expect(matchOpportunities(event(), board([a, b]), NOW)).toHaveLength(expected ? 2 : 0);
  });
});

describe("matchOpportunities on a two-platform board", () => {
  const lines = [
    line("crown", 0.965, 0.9, { changedAt: 11 }),
    line("ps3838", 0.92, 0.965, { changedAt: 12 }),
    // 1.00 + 1.00 would qualify, but the crown line may not be used.
    line("crown", 1.0, 1.0, { line: 0, ok: false }),
    line("ps3838", 1.0, 1.0, { line: 0 }),
    // One-sided lines still pair on the side they have.
    line("crown", null, 0.99, { period: "1H", line: -1 }),
    line("ps3838", 0.96, null, { period: "1H", line: -1 }),
  ];

  test("pairs each home side with the other platform's away side", () => {
    const rows = matchOpportunities(event(), board(lines), NOW);
    expect(rows.map((r) => [r.id, r.total, r.low])).toEqual([
      [`${MATCH}|FT|-2|crown`, 1.93, 0.965],
      [`${MATCH}|FT|-2|ps3838`, 1.82, 0.9],
      [`${MATCH}|1H|-1|ps3838`, 1.95, 0.96],
    ]);
    expect(rows[0]).toEqual({
      id: `${MATCH}|FT|-2|crown`,
      matchId: MATCH,
      kickoffAt: NOW + HOUR,
      league: "英超",
      home: "主队",
      away: "客队",
      period: "FT",
      line: -2,
      total: 1.93,
      low: 0.965,
      homeSide: { source: "皇冠", odds: 0.965, changedAt: 11 },
      awaySide: { source: "PS3838", odds: 0.965, changedAt: 12 },
    });
  });

  test("at the default thresholds the best total comes first", () => {
    expect(qualifying(board(lines))).toEqual([
      [`${MATCH}|1H|-1|ps3838`, 1.95],
      [`${MATCH}|FT|-2|crown`, 1.93],
    ]);
  });

  test.each([
    ["0.965 + 0.965 reaches 1.93", 0.965, 0.965, true],
    ["0.9644 + 0.965 gives 1.929", 0.9644, 0.965, false],
    ["0.9645 + 0.9645: each side rounds first", 0.9645, 0.9645, true],
    ["a low side of exactly 0.88", 0.88, 1.05, true],
    ["a low side of 0.8795 rounds to 0.88", 0.8795, 1.06, true],
    ["a low side of 0.8794 is under 0.88", 0.8794, 1.06, false],
    ["a low side of 0.879", 0.879, 1.06, false],
  ])("%s", (_name, home, away, expected) => {
    const rows = qualifying(board([line("crown", home, null), line("ps3838", null, away)]));
    expect(rows.length).toBe(expected ? 1 : 0);
  });

  test.each([
    ["no board match", event(), null],
    ["an unpaired item", event({ paired: false }), board(lines)],
    ["an item without kickoff", event({ kickoffAt: null }), board(lines)],
    ["an item kicking off now", event({ kickoffAt: NOW }), board(lines)],
    ["a board match kicking off now", event(), board(lines, { kickoffAt: NOW })],
  ])("%s gives no rows", (_name, item, match) => {
    expect(matchOpportunities(item, match, NOW)).toEqual([]);
  });
});

describe("matchOpportunities on a multi-platform board", () => {
  const item = event({
    id: uuid(1),
    members: [
      { source: "crown", id: hex(1) },
      { source: "saba", id: hex(3) },
    ],
  });
  const members = [
    { source: "crown" as const, event_id: hex(1) },
    { source: "saba" as const, event_id: hex(3) },
    { source: "liji" as const, event_id: hex(4) },
  ];
  const multiLine = (source: PlatformId, eventId: string, home: number, away: number) =>
    line(source, home, away, { eventId, homeConfirmedAt: 1, awayConfirmedAt: 1 });

  test("uses only lines of the item's own platform events", () => {
    const match = board(
      [
        multiLine("crown", hex(1), 0.97, 0.9),
        multiLine("saba", hex(3), 0.9, 0.97),
        // liji is on the board but not a member of the item.
        multiLine("liji", hex(4), 1.2, 1.2),
      ],
      { members },
    );
    expect(qualifying(match, DEFAULTS, item)).toEqual([
      [`${uuid(1)}|FT|-2|crown:${hex(1)}|saba:${hex(3)}`, 1.94],
    ]);
    // An item whose saba event is another one than the board's saba member.
    const otherSaba = event({
      ...item,
      members: [
        item.members[0] as OpportunityEvent["members"][number],
        { source: "saba", id: hex(5) },
      ],
    });
    expect(qualifying(match, DEFAULTS, otherSaba)).toEqual([]);
  });

  test("a platform whose board member is not the item's member takes no part", () => {
    const moved = event({
      ...item,
      members: [
        { source: "crown", id: hex(1) },
        { source: "saba", id: hex(6) },
      ],
    });
    const match = board(
      [multiLine("crown", hex(1), 0.97, 0.97), multiLine("saba", hex(3), 0.97, 0.97)],
      { members },
    );
    expect(matchOpportunities(moved, match, NOW)).toEqual([]);
  });

  test("the rows of each match name that match's own events, period and line", () => {
    // Two matches of the same platforms with other events, paired one after the other.
    const second = event({
      id: uuid(2),
      members: [
        { source: "crown", id: hex(7) },
        { source: "saba", id: hex(8) },
      ],
    });
    const lines = (crown: string, saba: string, extra: Partial<BoardLine>) => [
      line("crown", 0.97, 0.97, { eventId: crown, ...extra }),
      line("saba", 0.97, 0.97, { eventId: saba, ...extra }),
    ];
    const matches = new Map([
      [item.id, board(lines(hex(1), hex(3), {}), { id: item.id, members })],
      [
        second.id,
        board(lines(hex(7), hex(8), { period: "1H", line: 3 }), {
          id: second.id,
          members: [
            { source: "crown", event_id: hex(7) },
            { source: "saba", event_id: hex(8) },
          ],
        }),
      ],
    ]);
    expect(boardOpportunities([item, second], matches, NOW).map((r) => r.id)).toEqual([
      `${uuid(1)}|FT|-2|crown:${hex(1)}|saba:${hex(3)}`,
      `${uuid(1)}|FT|-2|saba:${hex(3)}|crown:${hex(1)}`,
      `${uuid(2)}|1H|3|crown:${hex(7)}|saba:${hex(8)}`,
      `${uuid(2)}|1H|3|saba:${hex(8)}|crown:${hex(7)}`,
    ]);
  });
});

describe("compareRowsOfMatch", () => {
  // Handicaps of one and two digits on both sides of zero, both periods, and odds on a coarse
  // grid, so that many rows of a match tie on their total and only their ids order them.
  const handicaps = [-12, -10, -2, -1, 0, 1, 2, 10];
  const linesOf = (
    sources: readonly PlatformId[],
    extra: (source: PlatformId) => Partial<BoardLine>,
  ) =>
    sources.flatMap((source, s) =>
      (["FT", "1H"] as const).flatMap((period) =>
        handicaps.map((handicap, h) =>
          line(source, 0.96 + ((s + h) % 3) / 100, 0.96 + ((s * 2 + h) % 3) / 100, {
            period,
            line: handicap,
            ...extra(source),
          }),
        ),
      ),
    );
  const four: PlatformId[] = ["crown", "ps3838", "saba", "liji"];
  const multiItem = event({ members: four.map((source, i) => ({ source, id: hex(10 + i) })) });
  const multiMatch = board(
    linesOf(four, (source) => ({
      eventId: hex(10 + four.indexOf(source)),
      homeConfirmedAt: 1,
      awayConfirmedAt: 1,
    })),
    { members: four.map((source, i) => ({ source, event_id: hex(10 + i) })) },
  );
  const twoMatch = board(linesOf(["crown", "ps3838"], () => ({})));

  test.each([
    ["a multi-platform board", multiItem, multiMatch, true],
    ["a two-platform board", event(), twoMatch, false],
  ])(
    "on %s it orders every pair of a match's rows as compareOpportunities does",
    (_name, item, match, multi) => {
      const rows = matchOpportunities(item, match, NOW);
      const compare = compareRowsOfMatch(multi);
      const disagreements: string[] = [];
      let ties = 0;
      for (const a of rows) {
        for (const b of rows) {
          if (a !== b && a.total === b.total) ties += 1;
          if (Math.sign(compare(a, b)) !== Math.sign(compareOpportunities(a, b))) {
            disagreements.push(`${a.id} ${b.id}`);
          }
        }
      }
      expect(ties).toBeGreaterThan(rows.length);
      expect(disagreements).toEqual([]);
    },
  );
});

describe("qualifyingOpportunities", () => {
  const row = (id: string, total: number, kickoffAt = NOW + HOUR): OpportunityRow => ({
    id,
    matchId: id.split("|")[0] ?? id,
    kickoffAt,
    league: "L",
    home: "H",
    away: "A",
    period: "FT",
    line: 0,
    total,
    low: 0.95,
    homeSide: { source: "皇冠", odds: 0.95, changedAt: 0 },
    awaySide: { source: "PS3838", odds: 0.95, changedAt: 0 },
  });

  test("sorts by total, then kickoff, then id", () => {
    const rows = [
      row("b|FT|0|crown", 1.95),
      row("a|FT|0|crown", 1.95, NOW + 2 * HOUR),
      row("c|FT|0|crown", 1.97, NOW + 3 * HOUR),
      row("a|FT|0|ps3838", 1.95),
    ];
    expect(qualifyingOpportunities(rows, DEFAULTS, NOW).map((r) => r.id)).toEqual([
      "c|FT|0|crown",
      "a|FT|0|ps3838",
      "b|FT|0|crown",
      "a|FT|0|crown",
    ]);
  });

  test.each([
    [30, 30 * 60_000, true],
    [30, 30 * 60_000 + 1, false],
    [0, 100 * HOUR, true],
    [-5, 100 * HOUR, true],
  ])("within %i minutes, a kickoff %i ms away qualifies: %s", (withinMinutes, ahead, expected) => {
    const rows = [row("a|FT|0|crown", 1.95, NOW + ahead)];
    expect(qualifyingOpportunities(rows, { ...DEFAULTS, withinMinutes }, NOW).length).toBe(
      expected ? 1 : 0,
    );
  });

  test("scopeOpportunities narrows to the monitored matches and counts matches", () => {
    const rows = [
      row("a|FT|0|crown", 1.95),
      row("a|FT|0|ps3838", 1.96),
      row("b|FT|0|crown", 1.97),
      row("c|FT|0|crown", 1.5),
    ];
    const all = scopeOpportunities(rows, DEFAULTS, new Set(["a"]), NOW);
    expect(all.allRows.map((r) => r.id)).toEqual(["b|FT|0|crown", "a|FT|0|ps3838", "a|FT|0|crown"]);
    expect(all.monitoredRows.map((r) => r.id)).toEqual(["a|FT|0|ps3838", "a|FT|0|crown"]);
    expect(all.rows).toBe(all.allRows);
    expect(all.matchCount).toBe(2);

    const monitored = scopeOpportunities(rows, { ...DEFAULTS, scope: "monitored" }, new Set(), NOW);
    expect(monitored.rows).toEqual([]);
    expect(monitored.matchCount).toBe(0);
    expect(monitored.allRows.length).toBe(3);
  });
});

test("meetsThresholds needs both values", () => {
  expect(meetsThresholds(null, 1, DEFAULTS)).toBe(false);
  expect(meetsThresholds(2, undefined, DEFAULTS)).toBe(false);
  expect(meetsThresholds(1.9295, 0.88, DEFAULTS)).toBe(true);
  expect(meetsThresholds(1.9294, 0.88, DEFAULTS)).toBe(false);
});

describe("boardOpportunities", () => {
  const pairLines = [line("crown", 0.97, 0.97), line("ps3838", 0.97, 0.97)];

  test("concatenates the rows of paired items in item order", () => {
    const second = event({ id: "0000000b-0000-0000-0000-000000000000" });
    const matches = new Map([
      [MATCH, board(pairLines)],
      [second.id, board(pairLines, { id: second.id })],
    ]);
    const items = [second, event({ id: "lonely", paired: false }), event()];
    expect(boardOpportunities(items, matches, NOW).map((r) => r.matchId)).toEqual([
      second.id,
      second.id,
      MATCH,
      MATCH,
    ]);
  });

  test("building only rows that meet the thresholds gives the same opportunities", () => {
    let state = 3;
    const random = () => (state = (state * 16_807) % 2_147_483_647) / 2_147_483_647;
    // Odds with three or four decimals, many of them ending in 5 to land on rounding halves.
    const odds = () => Number((0.86 + Math.floor(random() * 1_500) / 10_000).toFixed(4));
    const items: OpportunityEvent[] = [];
    const matches = new Map<string, BoardMatch>();
    for (let m = 0; m < 200; m += 1) {
      const item = event({ id: `m${m}`, kickoffAt: NOW + (m % 7) * HOUR });
      const lines: BoardLine[] = [];
      for (const source of ["crown", "ps3838"] as const) {
        for (let l = 0; l < 6; l += 1) {
          lines.push(
            line(source, random() < 0.1 ? null : odds(), odds(), {
              line: l % 3,
              period: l < 3 ? "FT" : "1H",
              ok: random() > 0.1,
            }),
          );
        }
      }
      items.push(item);
      matches.set(item.id, board(lines, { kickoffAt: item.kickoffAt ?? 0 }));
    }
    for (const [minTotal, minLow] of [
      [1.93, 0.88],
      [1.9, 0.9],
      [1.8795, 0.9005],
      [0, 0],
    ] as const) {
      const settings = { ...DEFAULTS, minTotal, minLow };
      const all = scopeOpportunities(
        boardOpportunities(items, matches, NOW),
        settings,
        new Set(),
        NOW,
      );
      const built = scopeOpportunities(
        boardOpportunities(items, matches, NOW, settings),
        settings,
        new Set(),
        NOW,
      );
      expect(built).toEqual(all);
      expect(all.allRows.length).toBeGreaterThan(0);
    }
  });
});

describe("time-driven changes", () => {
  test.each([
    ["the next kickoff", [NOW - 5, NOW + 10 * 60_000, NOW + 90 * 60_000], 0, NOW + 10 * 60_000],
    ["a match entering the window first", [NOW + 100 * 60_000], 60, NOW + 40 * 60_000],
    ["a window already entered", [NOW + 30 * 60_000], 60, NOW + 30 * 60_000],
    ["a kickoff exactly now", [NOW], 0, Infinity],
    ["nothing ahead", [], 30, Infinity],
  ])("%s", (_name, kickoffs, withinMinutes, expected) => {
    expect(nextTimeDrivenChange(kickoffs, { withinMinutes }, NOW)).toBe(expected);
  });

  test("nextReevaluationAt also waits for side confirmations to expire", () => {
    const confirmed = line("saba", 1, 1, {
      homeConfirmedAt: NOW - 30_000,
      awayConfirmedAt: NOW - 90_000,
    });
    const match = board([confirmed], {
      kickoffAt: NOW + HOUR,
      members: [{ source: "saba", event_id: hex(3) }],
    });
    expect(
      nextReevaluationAt(
        [{ kickoffAt: NOW + 2 * HOUR }, { kickoffAt: null }],
        [match],
        DEFAULTS,
        NOW,
      ),
    ).toBe(NOW + 30_001);
    expect(nextReevaluationAt([{ kickoffAt: NOW + 2 * HOUR }], [], DEFAULTS, NOW)).toBe(
      NOW + 2 * HOUR,
    );
  });

  test("one match asked as the clock moves on, and back, answers each moment's next expiry", () => {
    const match = board(
      [
        line("saba", 1, 1, { homeConfirmedAt: NOW - 50_000, awayConfirmedAt: NOW - 30_000 }),
        line("saba", 0, 1, { homeConfirmedAt: NOW - 30_000, awayConfirmedAt: NOW + 20_000 }),
      ],
      { kickoffAt: NOW + HOUR, members: [{ source: "saba", event_id: hex(3) }] },
    );
    const steps: [number, number][] = [
      [NOW, NOW + 10_001],
      [NOW + 5_000, NOW + 10_001],
      [NOW + 10_001, NOW + 30_001],
      [NOW + 30_001, NOW + 80_001],
      [NOW + 9_000, NOW + 10_001],
      [NOW + 80_001, NOW + HOUR],
      [NOW + HOUR, Infinity],
    ];
    for (const [now, expected] of steps) {
      expect(nextReevaluationAt([], [match], DEFAULTS, now), `at ${now - NOW}`).toBe(expected);
    }
  });
});
