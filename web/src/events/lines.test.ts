import { MAX_DATE_MS } from "../market/rules";
import { line, match, NOW } from "../testing/market";
import {
  displayedLine,
  givingSide,
  isBestOdds,
  lineSummary,
  lineText,
  sameServiceDay,
  serviceDay,
} from "./lines";

test.each([
  [0, "0"],
  [1, "0/0.5"],
  [2, "0.5"],
  [3, "0.5/1"],
  [-4, "1"],
  [-5, "1/1.5"],
  [8, "2"],
  [-10, "2.5"],
])("lineText(%d) = %s", (value, text) => {
  expect(lineText(value)).toBe(text);
});

test("the giving side follows the sign of the line, none at 0", () => {
  expect([givingSide(-2), givingSide(3), givingSide(0)]).toEqual(["home", "away", null]);
});

test("a service day runs from 04:00 to 04:00 UTC", () => {
  const at = (h: number, m: number) => Date.UTC(2026, 11, 14, h, m);
  expect(serviceDay(at(3, 59))).toBe("2026-12-13");
  expect(serviceDay(at(4, 0))).toBe("2026-12-14");
  expect(sameServiceDay(at(3, 59), at(12, 0))).toBe(false);
  expect(sameServiceDay(Date.UTC(2026, 11, 15, 3, 59), at(4, 0))).toBe(true);
  expect(sameServiceDay(null, NOW)).toBe(false);
});

const DAY_SHIFT = 4 * 3_600_000;

test.each([MAX_DATE_MS + DAY_SHIFT + 1, Number.MAX_SAFE_INTEGER, Number.MIN_SAFE_INTEGER])(
  "a kickoff of %i, beyond what a date can show, has no service day and is not today",
  (kickoff) => {
    expect(serviceDay(kickoff)).toBe("日期待定");
    expect(sameServiceDay(kickoff, NOW)).toBe(false);
  },
);

describe("displayedLine", () => {
  test("crown's main line wins, the most balanced of several", () => {
    const m = match(1, [
      line("ps3838", -2, 0.95, 0.95),
      line("crown", -1, 0.8, 1.1, { main: true }),
      line("crown", -3, 0.9, 1.0, { main: true }),
    ]);
    expect(displayedLine(m, "FT")).toBe(-3);
  });

  test("without a crown main line: a line shared by two platforms before a lone balanced one", () => {
    const m = match(1, [
      line("crown", 0, 0.99, 0.99),
      line("crown", -2, 0.8, 1.1),
      line("ps3838", -2, 0.85, 1.05),
    ]);
    expect(displayedLine(m, "FT")).toBe(-2);
  });

  test("equal balance goes to the smaller handicap; one-sided lines and other periods do not count", () => {
    const m = match(1, [
      line("crown", -4, 0.9, 1.0),
      line("ps3838", -4, 0.9, 1.0),
      line("crown", 2, 0.9, 1.0),
      line("ps3838", 2, 0.9, 1.0),
      line("crown", 0, 0.95, null),
      line("ps3838", 0, 0.95, 0.95, { period: "1H" }),
    ]);
    expect(displayedLine(m, "FT")).toBe(2);
    expect(displayedLine(m, "1H")).toBe(0);
    expect(displayedLine(undefined, "FT")).toBeNull();
  });

  test("balances are compared in thousandths: 0.95/0.90 and 0.90/0.85 tie, the smaller line wins", () => {
    // As floats 0.95 − 0.90 is 0.04999… and 0.90 − 0.85 is 0.05000…
    const lines = [
      line("crown", 4, 0.95, 0.9),
      line("crown", 2, 0.9, 0.85),
      line("ps3838", 4, 0.8, 1.1),
      line("ps3838", 2, 0.8, 1.1),
    ];
    expect(displayedLine(match(1, lines), "FT")).toBe(2);
    expect(displayedLine(match(1, [...lines].reverse()), "FT")).toBe(2);
    // Among crown's main lines too.
    const main = lines.map((l) => (l.source === "crown" ? { ...l, main: true } : l));
    expect(displayedLine(match(1, main), "FT")).toBe(2);
  });
});

describe("lineSummary", () => {
  test("the best pair joins different platforms' usable lines; paused lines take no part", () => {
    const m = match(1, [
      line("crown", -2, 0.96, 0.9),
      line("ps3838", -2, 0.91, 0.98),
      line("saba", -2, 1.2, 1.2, { ok: false }),
    ]);
    const s = lineSummary(m, "FT", -2);
    expect(s.lines).toHaveLength(3);
    expect([s.bestHome, s.bestAway]).toEqual([0.96, 0.98]);
    expect([s.total, s.low]).toEqual([1.94, 0.96]);
  });

  test("equal totals prefer the larger low side, whatever the board order", () => {
    // crown home + ps away = 0.90 + 1.04; ps home + crown away = 0.97 + 0.97: both 1.94
    const lines = [line("crown", 0, 0.9, 0.97), line("ps3838", 0, 0.97, 1.04)];
    expect(lineSummary(match(1, lines), "FT", 0)).toMatchObject({ total: 1.94, low: 0.97 });
    expect(lineSummary(match(1, [...lines].reverse()), "FT", 0)).toMatchObject({
      total: 1.94,
      low: 0.97,
    });
  });

  test("a value is best only when strictly above every other platform's usable value", () => {
    const lines = [
      line("crown", 0, 0.95, 0.9),
      line("ps3838", 0, 0.95, 0.88),
      line("saba", 0, 0.9, 0.99, { ok: false }),
    ];
    const [crown, ps, saba] = lines as [(typeof lines)[0], (typeof lines)[0], (typeof lines)[0]];
    expect(isBestOdds(lines, crown, "home")).toBe(false); // equal highest
    expect(isBestOdds(lines, crown, "away")).toBe(true); // the paused 0.99 does not count
    expect(isBestOdds(lines, ps, "away")).toBe(false);
    expect(isBestOdds(lines, saba, "away")).toBe(false);
    expect(isBestOdds([crown], crown, "home")).toBe(false); // nobody to compare with
  });

  // Odds that round to the same thousandth are equal, however they differ as floats.
  test.each([
    [0.9504, 0.9501, false],
    [0.9501, 0.9504, false],
    [0.8799, 0.8795, false], // both 880
    [0.9505, 0.9504, true], // 951 against 950
    [1.0005, 1.0004, true], // 1.0005 is just below its decimal as a float, yet 1001
    [0.951, 0.95, true],
  ])("crown home %d against ps3838 home %d: best %s", (own, other, best) => {
    const lines = [line("crown", 0, own, 0.9), line("ps3838", 0, other, 0.9)];
    expect(isBestOdds(lines, lines[0]!, "home")).toBe(best);
  });

  test("odds equal in thousandths tie: the first best odds and the first best pair stay", () => {
    // crown home + ps away: 1050 + 880, low 0.8801; ps home + crown away: 880 + 1050, low 0.8804.
    const lines = [line("crown", 0, 1.05, 1.05), line("ps3838", 0, 0.8804, 0.8801)];
    expect(lineSummary(match(1, lines), "FT", 0)).toMatchObject({ total: 1.93, low: 0.8801 });
    const near = [line("ps3838", 0, 0.9501, 0.9), line("crown", 0, 0.9504, 0.9)];
    expect(lineSummary(match(1, near), "FT", 0).bestHome).toBe(0.9501);
  });
});
