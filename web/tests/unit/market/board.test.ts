import { applyBoardPayload, emptyBoard, type BoardState } from "../../../src/market/board";
import type { PlatformId } from "../../../src/market/platforms";
import { MarketCheckError } from "../../../src/market/rules";
import captured from "./fixtures/board-multi-single-confirm.json";
import { hex, mutate, REMOVE, uuid } from "./mutate";

const INVALID = "全市场赔率表格式无效。";
const TWO: PlatformId[] = ["crown", "ps3838"];
const MULTI: PlatformId[] = ["crown", "ps3838", "saba"];
const looseId = (n: number) => `${n.toString(16).padStart(8, "0")}-0000-0000-0000-000000000000`;

const line = (source: string, extra: object = {}) => ({
  source,
  period: "FT",
  line: -2,
  home: "0.95",
  away: "0.91",
  ok: true,
  main: true,
  changed_at_ms: 900,
  ...extra,
});

const pairMatch = (n: number) => ({
  id: looseId(n),
  kickoff_at_ms: 2_000_000_000_000,
  crown: hex(10 * n + 1),
  ps3838: hex(10 * n + 2),
  lines: [line("crown"), line("ps3838", { home: null })],
});

const multiMatch = (n: number) => ({
  id: looseId(n),
  kickoff_at_ms: 2_000_000_000_000,
  members: [
    { source: "crown", event_key: hex(10 * n + 1) },
    { source: "saba", event_key: hex(10 * n + 3) },
  ],
  lines: [
    line("crown", { event_key: hex(10 * n + 1), home_confirmed_at_ms: 5, away_confirmed_at_ms: 6 }),
    line("saba", { event_key: hex(10 * n + 3), home_confirmed_at_ms: 7, away_confirmed_at_ms: 8 }),
    line("saba", {
      line: 0,
      event_key: hex(10 * n + 3),
      home_confirmed_at_ms: 7,
      away_confirmed_at_ms: 8,
    }),
  ],
});

const reply = (multi: boolean, extra: object = {}) => ({
  protocol: 1,
  type: multi ? "board-multi" : "board",
  origin: "collected",
  ready: true,
  board: uuid(1),
  revision: 6,
  computed_at_ms: 1_000,
  full: false,
  matches: [multi ? multiMatch(2) : pairMatch(2)],
  removed: [],
  ...extra,
});

/** A loaded board of revision 5 holding matches 1 and 2, with an error text. */
function loadedBoard(multi: boolean): BoardState {
  const first = reply(multi, {
    full: true,
    revision: 5,
    matches: [1, 2].map((n): object => (multi ? multiMatch(n) : pairMatch(n))),
  });
  const { state } = applyBoardPayload(
    emptyBoard(true),
    first,
    "collected",
    10,
    multi,
    multi ? MULTI : TWO,
  );
  return { ...state, error: "上次失败" };
}

function apply(state: BoardState, body: unknown, multi: boolean) {
  return applyBoardPayload(state, body, "collected", 20, multi, multi ? MULTI : TWO);
}

function failure(run: () => unknown): MarketCheckError {
  try {
    run();
  } catch (error) {
    return error as MarketCheckError;
  }
  throw new Error("the check passed");
}

type Case = [name: string, body: unknown, message: string];

const twoPlatformCases: Case[] = [
  ["reply a list", [], INVALID],
  ["protocol 2", mutate(reply(false), ["protocol"], 2), INVALID],
  ["multi type on two platforms", mutate(reply(false), ["type"], "board-multi"), INVALID],
  ["other origin", mutate(reply(false), ["origin"], "fixture"), INVALID],
  ["ready missing", mutate(reply(false), ["ready"], REMOVE), INVALID],
  ["board not a v4 uuid", mutate(reply(false), ["board"], looseId(1)), INVALID],
  ["revision negative", mutate(reply(false), ["revision"], -1), INVALID],
  ["revision a text", mutate(reply(false), ["revision"], "6"), INVALID],
  ["computed_at_ms fractional", mutate(reply(false), ["computed_at_ms"], 1.5), INVALID],
  ["full missing", mutate(reply(false), ["full"], REMOVE), INVALID],
  ["matches missing", mutate(reply(false), ["matches"], REMOVE), INVALID],
  ["20,001 removals", mutate(reply(false), ["removed"], new Array(20_001).fill("x")), INVALID],
  ["a removal not a text", mutate(reply(false), ["removed"], [7]), INVALID],
  ["revision one lower", mutate(reply(false), ["revision"], 4), "全市场赔率表版本倒退。"],
  [
    "match twice",
    mutate(reply(false), ["matches"], [pairMatch(2), pairMatch(2)]),
    "赔率表含重复赛事。",
  ],
  [
    "match twice in a full reply",
    reply(false, { full: true, matches: [pairMatch(1), pairMatch(2), pairMatch(1)] }),
    "赔率表含重复赛事。",
  ],
  ["confirms on two platforms", mutate(reply(false), ["confirms"], []), "赔率确认格式无效。"],
  [
    "confirms on two platforms with a bad match",
    mutate(mutate(reply(false), ["confirms"], []), ["matches", 0, "kickoff_at_ms"], 0),
    INVALID,
  ],
  ["match id not loose", mutate(reply(false), ["matches", 0, "id"], "m"), INVALID],
  ["kickoff 0", mutate(reply(false), ["matches", 0, "kickoff_at_ms"], 0), INVALID],
  [
    "kickoff past the safe integers",
    mutate(reply(false), ["matches", 0, "kickoff_at_ms"], 2 ** 53),
    INVALID,
  ],
  ["crown id missing", mutate(reply(false), ["matches", 0, "crown"], REMOVE), INVALID],
  [
    "401 lines",
    mutate(reply(false), ["matches", 0, "lines"], new Array(401).fill(line("crown"))),
    INVALID,
  ],
  [
    "line of another platform",
    mutate(reply(false), ["matches", 0, "lines", 0, "source"], "saba"),
    INVALID,
  ],
  ["period 2H", mutate(reply(false), ["matches", 0, "lines", 0, "period"], "2H"), INVALID],
  ["line +201", mutate(reply(false), ["matches", 0, "lines", 0, "line"], 201), INVALID],
  ["line 0.5", mutate(reply(false), ["matches", 0, "lines", 0, "line"], 0.5), INVALID],
  ["odds 0", mutate(reply(false), ["matches", 0, "lines", 0, "home"], "0"), INVALID],
  ["odds 0.000", mutate(reply(false), ["matches", 0, "lines", 0, "home"], "0.000"), INVALID],
  ["odds 12345678", mutate(reply(false), ["matches", 0, "lines", 0, "home"], "12345678"), INVALID],
  [
    "odds with 13 decimals",
    mutate(reply(false), ["matches", 0, "lines", 0, "away"], "1.0000000000001"),
    INVALID,
  ],
  ["odds a number", mutate(reply(false), ["matches", 0, "lines", 0, "away"], 0.91), INVALID],
  ["odds missing", mutate(reply(false), ["matches", 0, "lines", 0, "away"], REMOVE), INVALID],
  ["ok missing", mutate(reply(false), ["matches", 0, "lines", 0, "ok"], REMOVE), INVALID],
  ["main a text", mutate(reply(false), ["matches", 0, "lines", 0, "main"], "true"), INVALID],
  [
    "changed_at_ms negative",
    mutate(reply(false), ["matches", 0, "lines", 0, "changed_at_ms"], -1),
    INVALID,
  ],
  [
    "line twice",
    mutate(reply(false), ["matches", 0, "lines", 1, "source"], "crown"),
    "赔率表含重复盘口。",
  ],
];

const multiCases: Case[] = [
  ["new board id without full", mutate(reply(true), ["board"], uuid(2)), "新赔率表需要完整基线。"],
  ["members empty", mutate(reply(true), ["matches", 0, "members"], []), "多平台赔率表成员无效。"],
  [
    "member not allowed",
    mutate(reply(true), ["matches", 0, "members", 1, "source"], "liji"),
    "多平台赔率表成员无效。",
  ],
  [
    "member key not hex64",
    mutate(reply(true), ["matches", 0, "members", 1, "event_key"], "k"),
    "多平台赔率表成员无效。",
  ],
  [
    "member platform twice",
    mutate(reply(true), ["matches", 0, "members", 1, "source"], "crown"),
    "多平台赔率表成员无效。",
  ],
  [
    "member key twice",
    mutate(reply(true), ["matches", 0, "members", 1, "event_key"], hex(21)),
    "多平台赔率表成员无效。",
  ],
  [
    "single whose id is not its key",
    mutate(reply(true), ["matches", 0, "members", 1], REMOVE),
    INVALID,
  ],
  [
    "line key of no member",
    mutate(reply(true), ["matches", 0, "lines", 0, "event_key"], hex(99)),
    "赔率确认时间或来源无效。",
  ],
  [
    "line key of another platform's member",
    mutate(reply(true), ["matches", 0, "lines", 0, "event_key"], hex(23)),
    "赔率确认时间或来源无效。",
  ],
  [
    "confirmation time missing",
    mutate(reply(true), ["matches", 0, "lines", 0, "home_confirmed_at_ms"], REMOVE),
    "赔率确认时间或来源无效。",
  ],
  [
    "confirmation time negative",
    mutate(reply(true), ["matches", 0, "lines", 0, "away_confirmed_at_ms"], -1),
    "赔率确认时间或来源无效。",
  ],
];

const confirm = (n: number, lines: object[]) => ({ id: looseId(n), lines });
const confirmLine = (extra: object = {}) => ({
  source: "saba",
  period: "FT",
  line: -2,
  home_confirmed_at_ms: 70,
  away_confirmed_at_ms: 80,
  ...extra,
});
const withConfirms = (confirms: unknown) => reply(true, { matches: [], confirms });
const CONFIRMS_INVALID = "赔率确认格式无效。";
const RESYNC = "赔率确认无法合并，正在重新读取完整表。";

const confirmCases: Case[] = [
  ["confirms not a list", withConfirms({}), CONFIRMS_INVALID],
  ["entry id not loose", withConfirms([{ id: "x", lines: [confirmLine()] }]), CONFIRMS_INVALID],
  [
    "entry twice",
    withConfirms([confirm(1, [confirmLine()]), confirm(1, [confirmLine()])]),
    CONFIRMS_INVALID,
  ],
  ["no lines", withConfirms([confirm(1, [])]), CONFIRMS_INVALID],
  ["401 lines", withConfirms([confirm(1, new Array(401).fill(confirmLine()))]), CONFIRMS_INVALID],
  [
    "platform not allowed",
    withConfirms([confirm(1, [confirmLine({ source: "liji" })])]),
    CONFIRMS_INVALID,
  ],
  ["period 2H", withConfirms([confirm(1, [confirmLine({ period: "2H" })])]), CONFIRMS_INVALID],
  ["line -201", withConfirms([confirm(1, [confirmLine({ line: -201 })])]), CONFIRMS_INVALID],
  [
    "time a text",
    withConfirms([confirm(1, [confirmLine({ home_confirmed_at_ms: "70" })])]),
    CONFIRMS_INVALID,
  ],
  ["ok a text", withConfirms([confirm(1, [confirmLine({ ok: "no" })])]), CONFIRMS_INVALID],
  [
    "line twice",
    withConfirms([confirm(1, [confirmLine(), confirmLine()])]),
    "赔率确认含重复盘口。",
  ],
  ["unknown match", withConfirms([confirm(9, [confirmLine()])]), RESYNC],
  ["unknown line", withConfirms([confirm(1, [confirmLine({ line: 4 })])]), RESYNC],
  // The first entry would change the board; the failing second one still leaves it untouched.
  [
    "good entry then unknown match",
    withConfirms([confirm(1, [confirmLine()]), confirm(9, [confirmLine()])]),
    RESYNC,
  ],
];

/** A deep copy of a board's content, lines included, to tell that nothing changed it. */
const snapshot = (state: BoardState) => ({
  ...state,
  matches: [...state.matches].map(([id, match]) => [
    id,
    { ...match, table: [...match.table], confirmed: match.confirmed && [...match.confirmed] },
  ]),
});

describe("applyBoardPayload refuses a bad reply and leaves the board untouched", () => {
  test.each([
    ...twoPlatformCases.map(([n, b, m]) => [`two platforms: ${n}`, b, m, false] as const),
    ...multiCases.map(([n, b, m]) => [`multi: ${n}`, b, m, true] as const),
    ...confirmCases.map(([n, b, m]) => [`confirms: ${n}`, b, m, true] as const),
  ])("%s", (_name, body, message, multi) => {
    const state = loadedBoard(multi);
    const matchesBefore = [...state.matches.entries()];
    const before = snapshot(state);
    const error = failure(() => apply(state, body, multi));
    expect(error.message).toBe(message);
    expect(error.code).toBe(message === RESYNC ? "board_resync" : undefined);
    expect(snapshot(state)).toEqual(before);
    expect([...state.matches.entries()]).toEqual(matchesBefore);
    matchesBefore.forEach(([id, match]) => expect(state.matches.get(id)).toBe(match));
  });
});

describe("applyBoardPayload builds the board model", () => {
  test("a full two-platform board becomes matches of numbers", () => {
    const { state, changed } = apply(emptyBoard(true), reply(false, { full: true }), false);
    expect(changed).toBe(true);
    expect(state).toMatchObject({
      available: true,
      loaded: true,
      id: uuid(1),
      revision: 6,
      computedAt: 1_000,
      receivedAt: 20,
      error: "",
    });
    const match = state.matches.get(looseId(2));
    expect(match).toMatchObject({
      id: looseId(2),
      kickoffAt: 2_000_000_000_000,
      crown: hex(21),
      ps3838: hex(22),
    });
    expect(match?.lines).toEqual([
      {
        source: "crown",
        period: "FT",
        line: -2,
        home: 0.95,
        away: 0.91,
        ok: true,
        main: true,
        changedAt: 900,
      },
      {
        source: "ps3838",
        period: "FT",
        line: -2,
        home: null,
        away: 0.91,
        ok: true,
        main: true,
        changedAt: 900,
      },
    ]);
  });

  test("limits are inclusive: line ±200, odds of 7 digits and 12 decimals", () => {
    const body = mutate(
      reply(false, { full: true }),
      ["matches", 0, "lines"],
      [
        line("crown", { line: 200, home: "1234567.123456789012" }),
        line("ps3838", { line: -200, away: "0.000000000001" }),
      ],
    );
    const lines = apply(emptyBoard(), body, false).state.matches.get(looseId(2))?.lines;
    expect(lines?.map((l) => [l.line, l.home, l.away])).toEqual([
      [200, Number("1234567.123456789012"), 0.91],
      [-200, 0.95, 1e-12],
    ]);
  });

  // A kickoff past what a date can show is kept: the screens show it as a date to be fixed.
  test.each([1, 8_640_000_000_000_001, Number.MAX_SAFE_INTEGER])(
    "kickoff %i is kept as it is",
    (kickoff) => {
      const body = mutate(reply(false, { full: true }), ["matches", 0, "kickoff_at_ms"], kickoff);
      const match = apply(emptyBoard(), body, false).state.matches.get(looseId(2));
      expect(match?.kickoffAt).toBe(kickoff);
    },
  );

  test.each([
    ["0.965"],
    ["0.9645"],
    ["0.96"],
    ["0.96451"],
    ["1.005"],
    ["9.999"],
    ["1.0000"],
    ["0.0001"],
    ["10.95"],
    ["12345"],
    ["0.1"],
    ["000.30"],
    ["7"],
    ["9999999.99999999"],
    ["123456.789012345"],
    ["0.333333333333"],
    ["4793541.260246961538"],
  ])("odds %s read as the number the text names", (text) => {
    const body = mutate(reply(false, { full: true }), ["matches", 0, "lines", 0, "home"], text);
    const [first] = apply(emptyBoard(), body, false).state.matches.get(looseId(2))?.lines ?? [];
    expect(first?.home).toBe(Number(text));
  });

  test.each([
    ["1."],
    [".5"],
    ["1.2.3"],
    [" 1"],
    ["1e3"],
    ["+1"],
    ["-1"],
    ["0x1"],
    [""],
    ["0.0000"],
    [":.965"],
    ["0.9:5"],
    ["0.96/"],
    ["0.965:"],
    ["0.96 "],
  ])("odds %j are refused", (text) => {
    const body = mutate(reply(false), ["matches", 0, "lines", 0, "home"], text);
    expect(() => apply(emptyBoard(), body, false)).toThrow(INVALID);
  });

  test("ready false keeps the board and clears its error", () => {
    const state = loadedBoard(false);
    const first = apply(
      state,
      { protocol: 1, type: "board", origin: "collected", ready: false },
      false,
    );
    expect(first.changed).toBe(true);
    expect(first.state).toEqual({ ...state, error: "" });
    expect(first.state.matches).toBe(state.matches);
    const second = apply(
      first.state,
      { protocol: 1, type: "board", origin: "collected", ready: false },
      false,
    );
    expect(second).toEqual({ state: first.state, changed: false });
  });

  test("an equal revision without changes keeps the map object", () => {
    const state = { ...loadedBoard(false), error: "" };
    const { state: next, changed } = apply(
      state,
      reply(false, { revision: 5, matches: [], computed_at_ms: 2_000 }),
      false,
    );
    expect(changed).toBe(false);
    expect(next.matches).toBe(state.matches);
    expect(next.computedAt).toBe(2_000);
    // With an error pending the same reply counts as a change (the error clears).
    expect(
      apply(loadedBoard(false), reply(false, { revision: 5, matches: [] }), false).changed,
    ).toBe(true);
  });

  test("an incremental reply replaces and removes by id and keeps untouched matches", () => {
    const state = loadedBoard(false);
    const untouched = state.matches.get(looseId(1));
    const replaced = state.matches.get(looseId(2));
    const body = reply(false, {
      matches: [mutate(pairMatch(2), ["kickoff_at_ms"], 3)],
      removed: [looseId(1), "unknown"],
    });
    const { state: next, changed } = apply(state, body, false);
    expect(changed).toBe(true);
    expect(next.matches.has(looseId(1))).toBe(false);
    expect(next.matches.get(looseId(2))?.kickoffAt).toBe(3);
    // The previous state is not touched.
    expect(state.matches.get(looseId(1))).toBe(untouched);
    expect(state.matches.get(looseId(2))).toBe(replaced);

    const kept = apply(next, reply(false, { revision: 7, matches: [pairMatch(3)] }), false).state;
    expect(kept.matches.get(looseId(2))).toBe(next.matches.get(looseId(2)));
  });

  test("a full reply or a new two-platform board id starts from an empty map", () => {
    const state = loadedBoard(false);
    for (const body of [reply(false, { full: true }), reply(false, { board: uuid(3) })]) {
      const { state: next } = apply(state, body, false);
      expect([...next.matches.keys()]).toEqual([looseId(2)]);
    }
    // A replacing reply may carry a lower revision.
    expect(apply(state, reply(false, { full: true, revision: 1 }), false).state.revision).toBe(1);
  });

  test("a multi-platform single takes its member's key as id", () => {
    const single = {
      ...multiMatch(2),
      id: hex(21),
      members: [multiMatch(2).members[0]],
      lines: [multiMatch(2).lines[0]],
    };
    const { state } = apply(emptyBoard(), reply(true, { full: true, matches: [single] }), true);
    expect(state.matches.get(hex(21))).toMatchObject({
      members: [{ source: "crown", event_id: hex(21) }],
      lines: [{ eventId: hex(21), homeConfirmedAt: 5, awayConfirmedAt: 6 }],
    });
  });
});

describe("a reply that sends known content again keeps its objects", () => {
  test.each([false, true])(
    "a full reply repeating the board keeps every match (multi %s)",
    (multi) => {
      const state = loadedBoard(multi);
      const again = reply(multi, {
        full: true,
        revision: 6,
        matches: [1, 2].map((n): object => (multi ? multiMatch(n) : pairMatch(n))),
      });
      const { state: next, changed } = apply(state, again, multi);
      expect(changed).toBe(true);
      expect(next.matches).not.toBe(state.matches);
      for (const [id, match] of state.matches) expect(next.matches.get(id)).toBe(match);
    },
  );

  // Each change of one field gives a new match equal to the one an empty board gets.
  const pairCases: [string, (string | number)[], unknown][] = [
    ["kickoff", ["kickoff_at_ms"], 3],
    ["crown event", ["crown"], hex(99)],
    ["ps3838 event", ["ps3838"], hex(99)],
    ["home odds", ["lines", 0, "home"], "0.951"],
    ["away odds", ["lines", 1, "away"], null],
    ["ok", ["lines", 0, "ok"], false],
    ["main", ["lines", 1, "main"], false],
    ["changed at", ["lines", 0, "changed_at_ms"], 901],
    ["line", ["lines", 1, "line"], -3],
    ["period", ["lines", 1, "period"], "1H"],
    ["a line less", ["lines", 1], REMOVE],
  ];
  test.each(pairCases)("two-platform: %s", (_name, path, to) => {
    const state = loadedBoard(false);
    const zero = mutate(pairMatch(2), ["lines", 1, "line"], 0);
    const base = apply(state, reply(false, { matches: [zero] }), false).state;
    const changedMatch = mutate(zero, path, to);
    const body = reply(false, { revision: 7, matches: [changedMatch] });
    const next = apply(base, body, false).state.matches.get(looseId(2));
    const fresh = apply(emptyBoard(), { ...body, full: true }, false).state.matches.get(looseId(2));
    const known = base.matches.get(looseId(2));
    expect(next).toEqual(fresh);
    expect(next?.lines).toEqual(fresh?.lines);
    expect(Object.is(next?.lines[1]?.line, fresh?.lines[1]?.line)).toBe(true);
    expect(next).not.toBe(known);
  });

  test("a handicap sent as -0 is line 0: the match is kept", () => {
    const state = loadedBoard(false);
    const zero = mutate(pairMatch(2), ["lines", 1, "line"], 0);
    const base = apply(state, reply(false, { matches: [zero] }), false).state;
    const body = reply(false, { revision: 7, matches: [mutate(zero, ["lines", 1, "line"], -0)] });
    const next = apply(base, body, false).state.matches.get(looseId(2));
    expect(next).toBe(base.matches.get(looseId(2)));
    expect(Object.is(next?.lines[1]?.line, 0)).toBe(true);
  });

  const saba = (match: ReturnType<typeof multiMatch>, key: string) =>
    [1, 2].reduce(
      (m, i) => mutate(m, ["lines", i, "event_key"], key),
      mutate(match, ["members", 1, "event_key"], key),
    );
  const multiCases: [string, ReturnType<typeof multiMatch>][] = [
    ["home confirmation", mutate(multiMatch(2), ["lines", 1, "home_confirmed_at_ms"], 70)],
    ["away confirmation", mutate(multiMatch(2), ["lines", 2, "away_confirmed_at_ms"], 80)],
    ["another saba event", saba(multiMatch(2), hex(98))],
    [
      "members in another order",
      mutate(multiMatch(2), ["members"], [...multiMatch(2).members].reverse()),
    ],
  ];
  test.each(multiCases)("multi-platform: %s", (_name, changedMatch) => {
    const state = loadedBoard(true);
    const body = reply(true, { revision: 7, matches: [changedMatch] });
    const next = apply(state, body, true).state.matches.get(looseId(2));
    const fresh = apply(emptyBoard(), { ...body, full: true }, true).state.matches.get(looseId(2));
    const known = state.matches.get(looseId(2));
    expect(next).toEqual(fresh);
    expect(next?.lines).toEqual(fresh?.lines);
    expect(next).not.toBe(known);
  });

  test("a two-platform reply never takes a multi-platform board's lines", () => {
    const state = loadedBoard(true);
    const { state: next } = apply(state, reply(false, { full: true }), false);
    const match = next.matches.get(looseId(2));
    expect(match?.members).toBeUndefined();
    for (const line of match?.lines ?? []) expect(line).not.toHaveProperty("eventId");
  });
});

describe("mergeConfirms through applyBoardPayload", () => {
  test("changed confirmation times replace a copy of the match only", () => {
    const state = { ...loadedBoard(true), error: "" };
    const before = state.matches.get(looseId(1))!;
    const other = state.matches.get(looseId(2))!;
    const body = withConfirms([confirm(1, [confirmLine({ ok: false })])]);
    const { state: next, changed } = apply(state, body, true);
    expect(changed).toBe(true);
    const after = next.matches.get(looseId(1))!;
    expect(after.lines[1]).toEqual({
      ...before.lines[1],
      ok: false,
      homeConfirmedAt: 70,
      awayConfirmedAt: 80,
    });
    expect(after.lines[0]).toEqual(before.lines[0]);
    expect(after.lines[2]).toEqual(before.lines[2]);
    expect(next.matches.get(looseId(2))).toBe(other);
    expect(before.lines[1]).toMatchObject({ ok: true, homeConfirmedAt: 7 });
  });

  test("a confirmation without ok keeps the line's ok", () => {
    const state = loadedBoard(true);
    const { state: next } = apply(
      state,
      withConfirms([confirm(2, [confirmLine({ line: 0 })])]),
      true,
    );
    expect(next.matches.get(looseId(2))?.lines[2]).toMatchObject({
      ok: true,
      homeConfirmedAt: 70,
      awayConfirmedAt: 80,
    });
  });

  test("equal confirmations change nothing and keep the map", () => {
    const state = { ...loadedBoard(true), error: "" };
    const same = confirmLine({ home_confirmed_at_ms: 7, away_confirmed_at_ms: 8, ok: true });
    const { state: next, changed } = apply(state, withConfirms([confirm(1, [same])]), true);
    expect(changed).toBe(false);
    expect(next.matches).toBe(state.matches);
  });

  test("a confirmation of a match sent whole in the same reply is skipped", () => {
    const body = reply(true, {
      matches: [multiMatch(4)],
      confirms: [confirm(4, [confirmLine({ line: 99 })])],
    });
    const { state } = apply(loadedBoard(true), body, true);
    expect(state.matches.get(looseId(4))?.lines[1]?.homeConfirmedAt).toBe(7);
  });

  test("a replacing multi-platform reply ignores its confirmations", () => {
    const body = reply(true, { full: true, confirms: [confirm(9, [confirmLine()])] });
    expect(apply(loadedBoard(true), body, true).state.matches.size).toBe(1);
  });
});

// Each case holds two faults; the check that comes first answers. Match 9 is not on the board,
// line 4 is not in match 1.
const DUPLICATE_CONFIRM = "赔率确认含重复盘口。";
const malformed = confirmLine({ period: "2H" });
const orderCases: Case[] = [
  [
    "entry without lines before a missing match",
    withConfirms([confirm(9, [confirmLine()]), confirm(1, [])]),
    CONFIRMS_INVALID,
  ],
  ["missing match before a malformed line", withConfirms([confirm(9, [malformed])]), RESYNC],
  [
    "missing match before a repeated line",
    withConfirms([confirm(9, [confirmLine(), confirmLine()])]),
    RESYNC,
  ],
  [
    "malformed line before an unknown line",
    withConfirms([confirm(1, [confirmLine({ line: 4 }), malformed])]),
    CONFIRMS_INVALID,
  ],
  [
    "malformed line before a repeated one",
    withConfirms([confirm(1, [confirmLine(), confirmLine(), malformed])]),
    CONFIRMS_INVALID,
  ],
  [
    "repeated line before an unknown line",
    withConfirms([confirm(1, [confirmLine({ line: 4 }), confirmLine({ line: 4 })])]),
    DUPLICATE_CONFIRM,
  ],
];

describe("mergeConfirms checks a confirmation in order", () => {
  test.each(orderCases)("%s", (_name, body, message) => {
    const error = failure(() => apply(loadedBoard(true), body, true));
    expect(error.message).toBe(message);
    expect(error.code).toBe(message === RESYNC ? "board_resync" : undefined);
  });
});

describe("replies captured from the local service", () => {
  // A whole multi-platform board (one single, one group of four platforms) and the next
  // "diff=1&singles=1" reply, whose only news for the single is a confirmation under its event key.
  test("a confirmation of a single merges by the single's event key", () => {
    const sources = captured.whole.sources as PlatformId[];
    const whole = applyBoardPayload(
      emptyBoard(true),
      captured.whole,
      "collected",
      1,
      true,
      sources,
    );
    const singleId = captured.increment.confirms[0]!.id;
    expect(singleId).toMatch(/^[0-9a-f]{64}$/);
    const before = whole.state.matches.get(singleId)!;
    expect(before.members).toHaveLength(1);

    const { state, changed } = applyBoardPayload(
      whole.state,
      captured.increment,
      "collected",
      2,
      true,
      sources,
    );
    expect(changed).toBe(true);
    expect(state.error).toBe("");
    const after = state.matches.get(singleId)!;
    for (const update of captured.increment.confirms[0]!.lines) {
      expect(after.lines).toContainEqual(
        expect.objectContaining({
          source: update.source,
          period: update.period,
          line: update.line,
          homeConfirmedAt: update.home_confirmed_at_ms,
          awayConfirmedAt: update.away_confirmed_at_ms,
        }),
      );
    }
    expect(after.lines).not.toEqual(before.lines);
  });
});
