// Property tests of the page's checks of service data and stored texts: random mutations of valid
// payloads either pass or are refused with the check's own message, never with another exception,
// and a refusal leaves the state it was given untouched. Inputs are frozen, so a check that wrote
// to what it was handed would throw as well.
import fc from "fast-check";
import { applyBoardPayload, emptyBoard, type BoardState } from "../../../src/market/board";
import { checkDirectoryRow } from "../../../src/market/directory";
import { parseLeads } from "../../../src/market/leads";
import type { PlatformId } from "../../../src/market/platforms";
import { EventStream, type StreamMember } from "../../../src/feed/eventStream";
import { DEFAULT_SETTINGS, parseMonitored, parseSettings } from "../../../src/settings/settings";
import {
  DEFAULT_LEAGUE_RECORD,
  LEAGUE_READ_ERROR,
  readLeagueRecord,
} from "../../../src/leagues/leagueRecord";
import { deepFreeze, mutated, outcome, type Json } from "./mutations";

const hex = (n: number): string => n.toString(16).padStart(64, "0");
const uuid = (n: number): string =>
  `${n.toString(16).padStart(8, "0")}-0000-4000-8000-000000000000`;
const looseId = (n: number) => `${n.toString(16).padStart(8, "0")}-0000-0000-0000-000000000000`;
const ALL: PlatformId[] = ["crown", "ps3838", "saba", "liji"];
const TWO: PlatformId[] = ["crown", "ps3838"];

// --- Directory rows ---

const pairRow: Json = {
  id: hex(1),
  source: "crown",
  source_event_id: "c-1",
  home: "主队",
  away: "客队",
  league: "英超",
  kickoff_at_ms: 1_700_000_000_000,
  mapping: { match_id: "0123456789abcdef0123456789abcdef-123", partner: hex(2), tier: "exact" },
};
const multiRow: Json = {
  ...pairRow,
  identity_conflict: false,
  mapping: {
    match_id: uuid(7),
    members: [
      { source: "crown", event_id: hex(1) },
      { source: "saba", event_id: hex(3) },
    ],
  },
};
const DIRECTORY_MESSAGES = ["passed", "赛事目录格式无效。", "多平台赛事成员格式无效。"];

describe("directory rows", () => {
  test.each([
    ["two-platform", pairRow, false],
    ["multi-platform", multiRow, true],
  ] as const)("a mutated %s row passes or is refused as a row", (_, row, multi) => {
    expect(outcome(() => checkDirectoryRow(row, new Set(), multi, ALL))).toBe("passed");
    fc.assert(
      fc.property(mutated(row), (candidate) => {
        const seen = new Set([hex(9)]);
        const result = outcome(() =>
          checkDirectoryRow(deepFreeze(candidate), seen, multi, multi ? ALL : TWO),
        );
        expect(DIRECTORY_MESSAGES).toContain(result);
        if (result !== "passed") expect([...seen]).toEqual([hex(9)]);
      }),
    );
  });
});

// --- Board replies, with confirmations on the multi-platform board ---

const boardLine = (source: string, extra: Record<string, Json> = {}): Json => ({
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
const pairMatch = (n: number): Json => ({
  id: looseId(n),
  kickoff_at_ms: 2_000_000_000_000,
  crown: hex(10 * n + 1),
  ps3838: hex(10 * n + 2),
  lines: [boardLine("crown"), boardLine("ps3838", { home: null })],
});
const multiMatch = (n: number): Json => ({
  id: looseId(n),
  kickoff_at_ms: 2_000_000_000_000,
  members: [
    { source: "crown", event_key: hex(10 * n + 1) },
    { source: "saba", event_key: hex(10 * n + 3) },
  ],
  lines: [
    boardLine("crown", {
      event_key: hex(10 * n + 1),
      home_confirmed_at_ms: 5,
      away_confirmed_at_ms: 6,
    }),
    boardLine("saba", {
      line: 0,
      event_key: hex(10 * n + 3),
      home_confirmed_at_ms: 7,
      away_confirmed_at_ms: 8,
    }),
  ],
});
const boardReply = (multi: boolean, extra: Record<string, Json> = {}): Json => ({
  protocol: 1,
  type: multi ? "board-multi" : "board",
  origin: "collected",
  ready: true,
  board: uuid(1),
  revision: 6,
  computed_at_ms: 1_000,
  full: false,
  matches: [multi ? multiMatch(2) : pairMatch(2)],
  removed: [looseId(3)],
  ...extra,
});
const confirmsReply = boardReply(true, {
  matches: [],
  removed: [],
  confirms: [
    {
      id: looseId(1),
      lines: [
        {
          source: "crown",
          period: "FT",
          line: -2,
          home_confirmed_at_ms: 50,
          away_confirmed_at_ms: 60,
        },
        {
          source: "saba",
          period: "FT",
          line: 0,
          home_confirmed_at_ms: 70,
          away_confirmed_at_ms: 80,
          ok: false,
        },
      ],
    },
  ],
});

/** A loaded board of revision 5 holding matches 1 to 3. */
function loadedBoard(multi: boolean): BoardState {
  const first = boardReply(multi, {
    full: true,
    revision: 5,
    matches: [1, 2, 3].map((n) => (multi ? multiMatch(n) : pairMatch(n))),
    removed: [],
  });
  return applyBoardPayload(emptyBoard(true), first, "collected", 10, multi, multi ? ALL : TWO)
    .state;
}

/** What a board state holds, written out so that a later change shows. */
const boardSnapshot = (state: BoardState) =>
  JSON.stringify({ ...state, matches: [...state.matches] });

const BOARD_MESSAGES = [
  "passed",
  "全市场赔率表格式无效。",
  "新赔率表需要完整基线。",
  "全市场赔率表版本倒退。",
  "赔率表含重复赛事。",
  "赔率表含重复盘口。",
  "多平台赔率表成员无效。",
  "赔率确认时间或来源无效。",
  "赔率确认格式无效。",
  "赔率确认含重复盘口。",
  "赔率确认无法合并，正在重新读取完整表。",
];

describe("board replies", () => {
  test.each([
    ["two-platform changes", boardReply(false), false],
    ["multi-platform changes", boardReply(true), true],
    ["multi-platform confirmations", confirmsReply, true],
  ] as const)("mutated %s pass or are refused, the held board unchanged", (_, reply, multi) => {
    expect(
      outcome(() => applyBoardPayload(loadedBoard(multi), reply, "collected", 20, multi, ALL)),
    ).toBe("passed");
    fc.assert(
      fc.property(mutated(reply), (candidate) => {
        const state = loadedBoard(multi);
        const before = boardSnapshot(state);
        const result = outcome(() =>
          applyBoardPayload(state, deepFreeze(candidate), "collected", 20, multi, ALL),
        );
        expect(BOARD_MESSAGES).toContain(result);
        expect(boardSnapshot(state)).toBe(before);
      }),
    );
  });
});

// --- Leads ---

const leadQuote = (source: string, n: number): Json => ({
  source,
  event_id: hex(n),
  quote_id: hex(n + 100),
  odds_hk: "0.95",
  confirmed_at_ms: 1,
  changed_at_ms: 1,
});
const leads: Json = {
  protocol: 2,
  type: "leads",
  origin: "collected",
  computed_at_ms: 5,
  matches: 10,
  comparable: 4,
  floor_percent: -1.5,
  fresh_ms: 60_000,
  leads: [
    {
      id: "L1",
      match_id: "0123abcd-0000-0000-0000-000000000000",
      kickoff_at_ms: 1,
      line_quarters: -2,
      gross_roi: 0.01,
      home: leadQuote("crown", 1),
      away: leadQuote("ps3838", 2),
    },
  ],
};

describe("leads", () => {
  test("mutated leads pass or are refused as leads", () => {
    expect(outcome(() => parseLeads(leads, "collected"))).toBe("passed");
    fc.assert(
      fc.property(mutated(leads), (candidate) => {
        expect(["passed", "全市场线索格式无效。"]).toContain(
          outcome(() => parseLeads(deepFreeze(candidate), "collected")),
        );
      }),
    );
  });
});

// --- Stream messages of one subscribed event ---

const GEN = "0b3c9a57-1d2e-4f60-8a9b-0c1d2e3f4a5b";
const EVENT = "5c2d8e1f-3a4b-4c6d-9e8f-1a2b3c4d5e6f";
const MEMBERS: StreamMember[] = [
  { event_id: hex(1), source: "crown", source_event_id: "c1" },
  { event_id: hex(2), source: "ps3838", source_event_id: "p1" },
];
const quote = (id: string, revision: string): Json => ({
  id,
  revision,
  source: "crown",
  event_id: "c1",
  confirmed_at_ms: 1,
});
const delta: Json = {
  protocol: 2,
  origin: "fixture",
  type: "event.delta",
  event_id: EVENT,
  revision: "6",
  previous_revision: "5",
  quotes: [quote("q6", "6")],
  confirmed: [[9, ["q0", "q6"]]],
  conflicts: [hex(2)],
  health: [{ source: "ps3838", scope: "today", revision: "2" }],
};
const statusMessage: Json = {
  protocol: 2,
  origin: "fixture",
  type: "source.status",
  source: "crown",
  revision: "3",
  health: [{ source: "crown", scope: "early", revision: "3" }],
};
const snapshotReply: Json = {
  generation: GEN,
  event_id: EVENT,
  origin: "fixture",
  event_revision: "5",
  quotes: [quote("q0", "5")],
  health: [{ source: "crown", scope: "today", revision: "1" }],
  members: MEMBERS.map((m, i) => ({ ...m, identity_conflict: i === 1 })),
};

function readyStream(): EventStream {
  const stream = new EventStream();
  stream.select(GEN, EVENT, "fixture", MEMBERS);
  stream.snapshot(GEN, snapshotReply, stream.syncId);
  return stream;
}

/** What a stream shows the page. */
const streamSnapshot = (s: EventStream) =>
  JSON.stringify([s.ready, s.revision, [...s.quotes], [...s.health], [...s.conflicts]]);

describe("stream messages", () => {
  test.each([
    ["delta", delta],
    ["status", statusMessage],
  ] as const)(
    "a mutated %s is applied whole or drops the stream to a new snapshot",
    (_, message) => {
      expect(readyStream().receive(GEN, message)).toBe(true);
      fc.assert(
        fc.property(mutated(message), (candidate) => {
          const stream = readyStream();
          const before = streamSnapshot(stream);
          const kept = stream.receive(GEN, deepFreeze(candidate));
          if (!kept) {
            expect(stream.needsSnapshot).toBe(true);
            expect(stream.ready).toBe(false);
            const [, revision, quotes, health, conflicts] = JSON.parse(before) as unknown[];
            expect(JSON.parse(streamSnapshot(stream))).toEqual([
              false,
              revision,
              quotes,
              health,
              conflicts,
            ]);
          }
        }),
      );
    },
  );

  test("a mutated snapshot becomes the baseline whole or is refused", () => {
    fc.assert(
      fc.property(mutated(snapshotReply), (candidate) => {
        const stream = new EventStream();
        stream.select(GEN, EVENT, "fixture", MEMBERS);
        const taken = stream.snapshot(GEN, deepFreeze(candidate), stream.syncId);
        if (!taken) {
          expect(stream.ready).toBe(false);
          expect(stream.quotes.size).toBe(0);
          expect(stream.revision).toBe("0");
        }
      }),
    );
  });
});

// --- Stored settings and records ---

const settings: Json = { ...DEFAULT_SETTINGS, hiddenSources: ["saba"], extra: { kept: 1 } };
const monitored: Json = { version: 1, ids: [hex(1), looseId(2)] };
const leagueRecord: Json = {
  version: 1,
  selected: ["英超"],
  known: ["英超", "西甲"],
  includeNew: true,
};

describe("stored settings and records", () => {
  test("a mutated settings text reads as itself or as the defaults", () => {
    fc.assert(
      fc.property(mutated(settings), (candidate) => {
        const text = JSON.stringify(candidate);
        const read = parseSettings(text);
        if (read !== DEFAULT_SETTINGS) {
          expect(read).toEqual({ ...DEFAULT_SETTINGS, ...(JSON.parse(text) as object) });
        }
      }),
    );
  });

  test("a mutated monitored list reads as ids or as none", () => {
    fc.assert(
      fc.property(mutated(monitored), (candidate) => {
        const ids = parseMonitored(JSON.stringify(candidate));
        expect(ids.every((id) => typeof id === "string")).toBe(true);
      }),
    );
  });

  test("a mutated league record reads as itself or as the default with the error", () => {
    fc.assert(
      fc.property(mutated(leagueRecord), (candidate) => {
        const { record, error } = readLeagueRecord(JSON.stringify(candidate));
        if (error !== null) {
          expect(error).toBe(LEAGUE_READ_ERROR);
          expect(record).toBe(DEFAULT_LEAGUE_RECORD);
        } else {
          expect(record.known).toEqual(expect.arrayContaining([...record.selected]));
        }
      }),
    );
  });

  test.each([["settings"], ["league record"]])(
    "any text at all reads without throwing: %s",
    (kind) => {
      fc.assert(
        fc.property(fc.oneof(fc.string(), fc.json()), (text) => {
          if (kind === "settings") parseSettings(text);
          else readLeagueRecord(text);
        }),
      );
    },
  );
});
