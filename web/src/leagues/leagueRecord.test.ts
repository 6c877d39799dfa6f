import {
  acceptsAll,
  acceptsEvent,
  acceptsLeague,
  DEFAULT_LEAGUE_RECORD,
  LEAGUE_READ_ERROR,
  fitLeagueRecord,
  markLeagues,
  readLeagueRecord,
  settleLeagues,
  type LeagueRecord,
} from "./leagueRecord";

const record = (selected: string[], known: string[], includeNew: boolean): LeagueRecord => ({
  version: 1,
  selected,
  known,
  includeNew,
});

describe("acceptance", () => {
  test("selected names, and unknown ones while new leagues are shown", () => {
    const r = record(["英超"], ["英超", "德甲"], true);
    expect(acceptsLeague(r, "英超")).toBe(true);
    expect(acceptsLeague(r, "德甲")).toBe(false);
    expect(acceptsLeague(r, "新联赛")).toBe(true);
    expect(acceptsLeague({ ...r, includeNew: false }, "新联赛")).toBe(false);
  });

  test("acceptsAll needs new leagues shown and every known name selected", () => {
    expect(acceptsAll(DEFAULT_LEAGUE_RECORD)).toBe(true);
    expect(acceptsAll(record(["a"], ["a"], true))).toBe(true);
    expect(acceptsAll(record(["a"], ["a", "b"], true))).toBe(false);
    expect(acceptsAll(record(["a"], ["a"], false))).toBe(false);
  });

  test("an event passes when any of its league names is accepted", () => {
    const event = {
      league: "英格兰超级联赛",
      sourceIdentities: [{ league: "英格兰 - 超级联赛", source: "PS3838" }],
    };
    const r = record(["英格兰 - 超级联赛"], ["英格兰超级联赛", "英格兰 - 超级联赛"], false);
    expect(acceptsEvent(r, event)).toBe(true);
    expect(acceptsEvent(markLeagues(r, ["英格兰 - 超级联赛"], false), event)).toBe(false);
  });
});

describe("record operations", () => {
  test("markLeagues makes names known and selects or unselects them", () => {
    const on = markLeagues(record(["a"], ["a", "b"], true), ["b", "c"], true);
    expect(on).toEqual(record(["a", "b", "c"], ["a", "b", "c"], true));
    const off = markLeagues(on, ["a", "d"], false);
    expect(off).toEqual(record(["b", "c"], ["a", "b", "c", "d"], true));
  });

  test("settleLeagues freezes what the names show now", () => {
    const r = record(["a"], ["a", "b"], true);
    const settled = settleLeagues(r, ["a", "b", "new"]);
    expect(settled).toEqual(record(["a", "new"], ["a", "b", "new"], true));
    // Once settled, turning new leagues off changes nothing for these names.
    const later = { ...settled, includeNew: false };
    for (const name of ["a", "b", "new"]) {
      expect(acceptsLeague(later, name)).toBe(acceptsLeague(r, name));
    }
  });

  test("a league first seen after confirmation follows includeNew", () => {
    const confirmed = (includeNew: boolean) =>
      settleLeagues({ ...record(["英超"], ["英超", "德甲"], false), includeNew }, ["英超", "德甲"]);
    expect(acceptsLeague(confirmed(false), "新开联赛")).toBe(false);
    expect(acceptsLeague(confirmed(true), "新开联赛")).toBe(true);
  });
});

describe("fitLeagueRecord", () => {
  const readable = (r: LeagueRecord) => readLeagueRecord(JSON.stringify(r)).error === null;
  const numbered = (prefix: string, count: number) =>
    Array.from({ length: count }, (_, i) => `${prefix}${i}`);

  test("a record within the read's limits stays as it is, names that decide nothing included", () => {
    const names = numbered("L", 20_000);
    for (const r of [
      record(["a"], ["a", "b", "c"], false),
      record(["a"], ["a", "b", "c"], true),
      record([], names, false),
      record(names, names, true),
    ]) {
      expect(fitLeagueRecord(r)).toBe(r);
    }
  });

  // Over 20,000 names by three: the three names known longest whose state is what includeNew
  // gives a name never seen go, whatever is set against includeNew stays. Every record over three
  // names (each unknown, known and unselected, or selected), with either includeNew, is padded
  // after them with names that decide nothing.
  const states = ["unknown", "unselected", "selected"] as const;
  const records = states.flatMap((a) =>
    states.flatMap((b) =>
      states.flatMap((c) =>
        [false, true].map((includeNew): [string, LeagueRecord] => {
          const given = { a, b, c };
          const names = Object.keys(given) as (keyof typeof given)[];
          const selected = names.filter((n) => given[n] === "selected");
          const known = names.filter((n) => given[n] !== "unknown");
          const padding = numbered("L", 20_003 - known.length);
          return [
            `a ${a}, b ${b}, c ${c}, includeNew ${includeNew}`,
            record(
              includeNew ? [...selected, ...padding] : selected,
              [...known, ...padding],
              includeNew,
            ),
          ];
        }),
      ),
    ),
  );
  test.each(records)("%s: the oldest names that decide nothing go, acceptance stays", (_, r) => {
    const fitted = fitLeagueRecord(r);
    for (const name of ["a", "b", "c", "L0", "L19999", "never seen"]) {
      expect(acceptsLeague(fitted, name)).toBe(acceptsLeague(r, name));
    }
    expect(acceptsAll(fitted)).toBe(acceptsAll(r));
    const decidesNothing = (name: string) => acceptsLeague(r, name) === r.includeNew;
    const dropped = r.known.filter(decidesNothing).slice(0, 3);
    const gone = (before: readonly string[], after: readonly string[]) => {
      const left = new Set(after);
      return before.filter((name) => !left.has(name));
    };
    expect(gone(r.known, fitted.known)).toEqual(dropped);
    expect(gone(r.selected, fitted.selected)).toEqual(r.includeNew ? dropped : []);
    expect(fitted.known.length).toBe(20_000);
    expect(readable(fitted)).toBe(true);
  });

  test.each([false, true])(
    "a text over the limit loses just enough names, oldest first (includeNew %s)",
    (includeNew) => {
      // 7,000 names of 300 characters take about 2,121,000 characters in "known" alone.
      const names = Array.from({ length: 7_000 }, (_, i) => String(i).padEnd(300, "长"));
      // The first name is set against includeNew; every other one decides nothing.
      const selected = includeNew ? names.slice(1) : names.slice(0, 1);
      const r = record(selected, names, includeNew);
      const fitted = fitLeagueRecord(r);
      const dropped = names.length - fitted.known.length;
      const without = (count: number) => {
        const gone = new Set(names.slice(1, count + 1));
        const keep = (name: string) => !gone.has(name);
        return record(selected.filter(keep), names.filter(keep), includeNew);
      };
      expect(fitted).toEqual(without(dropped));
      expect(readable(fitted)).toBe(true);
      expect(readable(without(dropped - 1))).toBe(false);
    },
  );

  test("a record that stays over the limits without every name that decides nothing is answered as far as it goes", () => {
    const chosen = numbered("选", 20_001);
    const r = record(chosen, [...numbered("未选", 5), ...chosen], false);
    const fitted = fitLeagueRecord(r);
    expect(fitted).toEqual(record(chosen, chosen, false));
    expect(readable(fitted)).toBe(false);
  });
});

describe("readLeagueRecord", () => {
  test("no stored text gives the default", () => {
    expect(readLeagueRecord(null)).toEqual({ record: DEFAULT_LEAGUE_RECORD, error: null });
  });

  test("a sound record is read as it is", () => {
    const stored = record(["英格兰 - 超级联赛"], ["英格兰 - 超级联赛", "德甲"], false);
    expect(readLeagueRecord(JSON.stringify(stored))).toEqual({ record: stored, error: null });
  });

  const good = { version: 1, selected: ["a"], known: ["a"], includeNew: true };
  test.each([
    ["not JSON", "{"],
    ["null", "null"],
    ["a list", "[]"],
    ["another version", JSON.stringify({ ...good, version: 2 })],
    ["includeNew not a boolean", JSON.stringify({ ...good, includeNew: "yes" })],
    ["selected not a list", JSON.stringify({ ...good, selected: "a" })],
    ["a selected name not known", JSON.stringify({ ...good, selected: ["a", "b"] })],
    ["a repeated name", JSON.stringify({ ...good, known: ["a", "a"] })],
    ["an empty name", JSON.stringify({ ...good, known: ["a", ""] })],
    ["a name not normalised", JSON.stringify({ ...good, known: ["a", "英格兰  超级联赛"] })],
    ["a name over 300 characters", JSON.stringify({ ...good, known: ["a", "x".repeat(301)] })],
    ["a number as name", JSON.stringify({ ...good, known: ["a", 1] })],
    [
      "over 20,000 names",
      JSON.stringify({ ...good, known: Array.from({ length: 20_001 }, (_, i) => `L${i}`) }),
    ],
    ["an over-long text", JSON.stringify(good) + " ".repeat(2_097_152)],
  ])("%s falls back to the default with the error", (_, text) => {
    expect(readLeagueRecord(text)).toEqual({
      record: DEFAULT_LEAGUE_RECORD,
      error: LEAGUE_READ_ERROR,
    });
  });

  test("limits are inclusive", () => {
    const long = "长".repeat(300);
    const names = Array.from({ length: 20_000 }, (_, i) => `L${i}`);
    expect(
      readLeagueRecord(JSON.stringify({ ...good, known: [long], selected: [long] })).error,
    ).toBeNull();
    expect(
      readLeagueRecord(JSON.stringify({ ...good, known: names, selected: [] })).error,
    ).toBeNull();
  });
});
