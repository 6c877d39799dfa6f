// The page's headline figures, one line each as "name: value unit" (not a test; asserts nothing):
//   board_apply_full_20000x40_ms       a full two-platform board of 20,000 matches x 40 lines,
//                                      applied to an empty board
//   board_apply_full_repeat_20000x40_ms  the same full board again, applied to the board it gave
//                                      (a full reply that repeats what the page holds)
//   board_apply_changes_200_ms         200 changed matches and 1 removal applied to that board
//   board_reply_20000x40_mb            the size of that full reply's JSON text
//   board_reply_parse_20000x40_ms      JSON.parse of that text
//   rule_full_20000x40_4p_ms           the opportunity rule over a four-platform board of
//                                      20,000 matches x 40 lines, from nothing
//   rule_rows_20000x40_4p              how many opportunities that board has (for scale)
//   rule_poll_1pct_20000x40_4p_ms      one poll changing 1 % of that board: apply plus rule
//   alert_poll_1pct_20000x40_4p_ms     what the workspace's alerts then do with the poll's rows:
//                                      tell whether the rows key moved, and run the alert step
//   reevaluation_poll_1pct_20000x40_4p_ms  the workspace's look for the next moment at which
//                                      time alone changes what it shows, after such a poll
//   directory_group_100000_ms          grouping 100,000 directory rows into event items
//   directory_regroup_1pct_100000_ms   the same after 1 % of those rows were replaced
//   directory_group_new_ids_100000_ms  grouping 100,000 rows whose ids no list grouped before held
// Each value is the median of several runs after a warm-up run: eleven for the figures from
// nothing, whose runs differ most by whether the engine collects garbage during them.
//
// What is timed: the apply and rule figures start from the reply as a parsed JSON value. The page
// pays one more step before that: its bridge script parses the reply text (JSON.parse), timed
// apart as board_reply_parse_20000x40_ms. The native side refuses replies over 20 MiB, so a
// full reply of this size (about 100 MB of text) cannot reach the page in one piece; the figure
// shows the scale of that step, not a cost a page can meet.
// Run: cd web && npm run --silent bench:figures

import {
  applyBoardPayload,
  emptyBoard,
  type BoardMatch,
  type BoardState,
} from "../../web/src/market/board";
import type { DirectoryRow } from "../../web/src/market/directory";
import { eventItems, groupDirectory } from "../../web/src/market/groups";
import * as rule from "../../web/src/market/opportunities";
import { AlertStep } from "../../web/src/alerts/alertStep";
// The rows key's form changed between pages: the bench reads whichever the page has.
import * as alertTextModule from "../../web/src/alerts/alertText";
import type { PlatformId } from "../../web/src/market/platforms";

const alertText = alertTextModule as Record<string, unknown>;

const NOW = 1_700_000_000_000;
const HOUR = 3_600_000;
const SETTINGS: rule.OpportunitySettings = {
  minTotal: 1.93,
  minLow: 0.88,
  withinMinutes: 0,
  scope: "all",
};
const TWO: PlatformId[] = ["crown", "ps3838"];
const FOUR: PlatformId[] = ["crown", "ps3838", "saba", "liji"];

// A small deterministic generator, so every run measures the same data.
let seed = 42;
function random(): number {
  seed = (seed + 0x6d2b79f5) | 0;
  let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
  t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}

const hex = (n: number) => n.toString(16).padStart(64, "0");
const looseId = (n: number) => `${n.toString(16).padStart(8, "0")}-0000-0000-0000-000000000000`;
const BOARD_ID = "00000000-0000-4000-8000-000000000001";

/** The reply as the page receives it: parsed from JSON text. */
const asReceived = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T;

/** Median milliseconds of `runs` calls after one warm-up call; `prepare` runs untimed. */
function median(runs: number, run: (i: number) => unknown, prepare?: (i: number) => void): number {
  prepare?.(-1);
  run(-1);
  const times: number[] = [];
  for (let i = 0; i < runs; i += 1) {
    prepare?.(i);
    const start = performance.now();
    run(i);
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)] as number;
}

const print = (name: string, ms: number) => console.log(`${name}: ${ms.toFixed(1)} ms`);

// ---- Two-platform board: 2 platforms x 2 periods x 10 lines ----

/** Hong Kong odds around evens, as the service writes them (3 or 4 decimals). */
const oddsText = () => (0.8 + random() * 0.25).toFixed(random() < 0.5 ? 3 : 4);

function twoPlatformMatch(n: number) {
  const lines = [];
  for (const source of TWO) {
    for (const period of ["FT", "1H"]) {
      for (let l = -5; l < 5; l += 1) {
        lines.push({
          source,
          period,
          line: l,
          home: oddsText(),
          away: oddsText(),
          ok: true,
          main: l === 0,
          changed_at_ms: NOW - 1_000,
        });
      }
    }
  }
  return {
    id: looseId(n),
    kickoff_at_ms: NOW + HOUR * (1 + (n % 48)),
    crown: hex(2 * n),
    ps3838: hex(2 * n + 1),
    lines,
  };
}

function twoPlatformReply(ids: number[], full: boolean, revision: number, removed: string[] = []) {
  return asReceived({
    protocol: 1,
    type: "board",
    origin: "collected",
    ready: true,
    board: BOARD_ID,
    revision,
    computed_at_ms: NOW,
    full,
    matches: ids.map(twoPlatformMatch),
    removed,
  });
}

const range = (from: number, count: number) => Array.from({ length: count }, (_, i) => from + i);

{
  const full = twoPlatformReply(range(0, 20_000), true, 1);
  const apply = (state: BoardState, reply: unknown) =>
    applyBoardPayload(state, reply, "collected", NOW, false, TWO).state;
  print(
    "board_apply_full_20000x40_ms",
    median(11, () => apply(emptyBoard(true), full)),
  );
  const board = apply(emptyBoard(true), full);
  print(
    "board_apply_full_repeat_20000x40_ms",
    median(11, () => apply(board, full)),
  );
  const changes = twoPlatformReply(range(0, 200), false, 2, [looseId(19_999)]);
  print(
    "board_apply_changes_200_ms",
    median(21, () => apply(board, changes)),
  );
  const text = JSON.stringify(full);
  console.log(`board_reply_20000x40_mb: ${(text.length / 1_048_576).toFixed(1)} MB`);
  print(
    "board_reply_parse_20000x40_ms",
    median(3, () => JSON.parse(text)),
  );
}

// ---- Four-platform board and the opportunity rule ----

/** Odds near `center` as a platform quotes them: 3 decimals, now and then 4. */
function quote(center: number): string {
  const noisy = center + (random() + random() + random() - 1.5) * 0.03;
  return noisy.toFixed(random() < 0.8 ? 3 : 4);
}

const eventKey = (n: number, p: number) => hex(n * 4 + p);

/**
 * One four-platform match of 40 lines (4 platforms x 2 periods x 5 lines). Every platform
 * quotes a line near the same price with a margin (home + away about 1.90), so, as in a real
 * market, only some cross-platform pairs reach the default thresholds.
 */
function fourPlatformMatch(n: number, changedAt: number) {
  const members = FOUR.map((source, p) => ({ source, event_key: eventKey(n, p) }));
  const centers = Array.from({ length: 10 }, () => 0.8 + random() * 0.3);
  const lines = [];
  for (const { source, event_key } of members) {
    for (let i = 0; i < 10; i += 1) {
      const center = centers[i] as number;
      lines.push({
        source,
        period: i % 2 === 0 ? "FT" : "1H",
        line: Math.floor(i / 2) - 2,
        home: quote(center),
        away: quote(1.9 - center),
        ok: random() > 0.05,
        main: i < 2,
        changed_at_ms: changedAt,
        event_key,
        home_confirmed_at_ms: changedAt,
        away_confirmed_at_ms: changedAt,
      });
    }
  }
  return { id: looseId(n), kickoff_at_ms: NOW + HOUR * (1 + (n % 48)), members, lines };
}

function fourPlatformReply(ids: number[], full: boolean, revision: number) {
  return asReceived({
    protocol: 1,
    type: "board-multi",
    origin: "collected",
    ready: true,
    board: BOARD_ID,
    revision,
    computed_at_ms: NOW,
    full,
    matches: ids.map((n) => fourPlatformMatch(n, NOW - 1_000 + revision)),
    removed: [],
  });
}

/**
 * The event items of the four-platform matches, as the directory groups them and in the order
 * the list shows them: by kickoff, then league, then id.
 */
function fourPlatformItems(count: number): rule.OpportunityEvent[] {
  const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);
  const items = range(0, count).map((n) => ({
    id: looseId(n),
    paired: true,
    kickoffAt: NOW + HOUR * (1 + (n % 48)),
    league: `联赛${n % 300}`,
    home: "主队",
    away: "客队",
    members: FOUR.map((source, p) => ({ source, id: eventKey(n, p) })),
  }));
  return items.sort(
    (a, b) => a.kickoffAt - b.kickoffAt || byText(a.league, b.league) || byText(a.id, b.id),
  );
}

type Evaluate = (
  items: readonly rule.OpportunityEvent[],
  matches: ReadonlyMap<string, BoardMatch>,
) => rule.ScopedOpportunities;

/** The shape of the incremental evaluator, for pages that have one. */
interface Evaluator {
  evaluate(
    items: readonly rule.OpportunityEvent[],
    matches: ReadonlyMap<string, BoardMatch>,
    now: number,
    settings: rule.OpportunitySettings,
    monitored: ReadonlySet<string>,
  ): rule.ScopedOpportunities;
}

/** A module of the page that older pages lack: found through the bundler's file match, which is
 * empty for a page without the file (a plain import would not bundle). */
async function optionalModule<T>(found: Record<string, () => Promise<unknown>>) {
  return (await Object.values(found)[0]?.()) as T | undefined;
}

// Pages before the incremental evaluator evaluate the whole rule at every render.
const incremental = await optionalModule<{ createOpportunityEvaluator: () => Evaluator }>(
  import.meta.glob("../../web/src/market/opportunityEvaluator.ts"),
);

/** What one workspace render computes of the rule: incremental where the page has it. */
function workspaceRule(): Evaluate {
  const monitored = new Set<string>();
  if (incremental) {
    const evaluator = incremental.createOpportunityEvaluator();
    return (items, matches) => evaluator.evaluate(items, matches, NOW, SETTINGS, monitored);
  }
  return (items, matches) =>
    rule.scopeOpportunities(
      rule.boardOpportunities(items, matches, NOW, SETTINGS),
      SETTINGS,
      monitored,
      NOW,
    );
}

type Look = (
  items: readonly rule.OpportunityEvent[],
  matches: ReadonlyMap<string, BoardMatch>,
  now: number,
) => number;

/** The shape of the kept re-evaluation moment, for pages that have one. */
interface Moments {
  next(
    items: readonly rule.OpportunityEvent[],
    matches: ReadonlyMap<string, BoardMatch>,
    withinMinutes: number,
    now: number,
  ): number;
}

// Pages before the kept re-evaluation moment work it out afresh at every look.
const momentsModule = await optionalModule<{ ReevaluationMoments: new () => Moments }>(
  import.meta.glob("../../web/src/market/reevaluationMoments.ts"),
);

/** What the workspace works out, after a board change, for its re-evaluation timer. */
function reevaluationLook(): Look {
  if (momentsModule) {
    const moments = new momentsModule.ReevaluationMoments();
    return (items, matches, now) => moments.next(items, matches, 0, now);
  }
  return (items, matches, now) =>
    rule.nextReevaluationAt(items, matches.values(), { withinMinutes: 0 }, now);
}

{
  const count = 20_000;
  const items = fourPlatformItems(count);
  const apply = (state: BoardState, reply: unknown) =>
    applyBoardPayload(state, reply, "collected", NOW, true, FOUR).state;
  let board = apply(emptyBoard(true), fourPlatformReply(range(0, count), true, 1));

  print(
    "rule_full_20000x40_4p_ms",
    median(11, () => workspaceRule()(items, board.matches)),
  );
  const qualifying = workspaceRule()(items, board.matches).allRows.length;
  console.log(`rule_rows_20000x40_4p: ${qualifying} rows`);

  // Successive polls, each changing a different 1 % of the matches.
  const polls = range(0, 12).map((i) =>
    fourPlatformReply(range((i * 1_637) % (count - 200), 200), false, 2 + i),
  );
  const evaluate = workspaceRule();
  let rows = evaluate(items, board.matches).allRows;
  const pollRows: (readonly rule.OpportunityRow[])[] = [];
  const pollMatches: ReadonlyMap<string, BoardMatch>[] = [board.matches];
  let poll = 0;
  print(
    "rule_poll_1pct_20000x40_4p_ms",
    median(11, () => {
      board = apply(board, polls[poll]);
      poll += 1;
      const result = evaluate(items, board.matches);
      pollRows.push(result.allRows);
      pollMatches.push(board.matches);
      return result;
    }),
  );

  // The look for the next re-evaluation moment after each of the same polls, 2 s apart, after a
  // look at the board before them.
  const look = reevaluationLook();
  look(items, pollMatches[0] as ReadonlyMap<string, BoardMatch>, NOW);
  poll = 0;
  print(
    "reevaluation_poll_1pct_20000x40_4p_ms",
    median(11, () => {
      poll += 1;
      look(items, pollMatches[poll] as ReadonlyMap<string, BoardMatch>, NOW + poll * 2_000);
    }),
  );

  // The alerts of the same polls' rows (their "all" scope), after the rows present at first.
  const step = new AlertStep();
  const alertInput = { directoryLoaded: true, boardUsable: true, criteriaKey: "" };
  step.run({ ...alertInput, rows, at: 0, now: NOW });
  const moved = rowsKeyMoved(rows);
  poll = 0;
  print(
    "alert_poll_1pct_20000x40_4p_ms",
    median(11, () => {
      const next = pollRows[poll] as readonly rule.OpportunityRow[];
      poll += 1;
      if (moved(next)) step.run({ ...alertInput, rows: next, at: poll * 2_000, now: NOW });
      rows = next;
    }),
  );
}

/**
 * Whether each next rows list moved the rows key, as the workspace's alerts tell it: row by row
 * where the page compares so, else from the key written out as text.
 */
function rowsKeyMoved(first: readonly rule.OpportunityRow[]) {
  const compare = alertText.sameRowsKey as
    ((a: readonly rule.OpportunityRow[], b: readonly rule.OpportunityRow[]) => boolean) | undefined;
  const write = alertText.rowsKey as ((rows: readonly rule.OpportunityRow[]) => string) | undefined;
  let last = first;
  let lastText = compare ? "" : (write?.(first) ?? "");
  return (rows: readonly rule.OpportunityRow[]): boolean => {
    const before = last;
    last = rows;
    if (compare) return !compare(before, rows);
    const text = write?.(rows) ?? "";
    const movedNow = text !== lastText;
    lastText = text;
    return movedNow;
  };
}

// ---- Directory grouping: 50,000 two-platform pairs ----

/**
 * The rows of madeRows as the page receives them: parsed from JSON text, so that their texts are
 * flat, not the joined texts that making them here gives (the engine flattens those on first
 * use, a cost the page does not pay).
 */
function directoryRows(first: number): DirectoryRow[] {
  return JSON.parse(JSON.stringify(madeRows(first))) as DirectoryRow[];
}

/** 50,000 two-platform pairs; `first` numbers the first match, so other ids make other rows. */
function madeRows(first: number): DirectoryRow[] {
  const rows: DirectoryRow[] = [];
  for (let m = first; m < first + 50_000; m += 1) {
    const matchId = looseId(m);
    const common = {
      home: "主队",
      away: "客队",
      league: `联赛${m % 300}`,
      kickoff_at_ms: NOW + HOUR * (m % 96),
    };
    rows.push(
      {
        id: hex(2 * m),
        source: "crown",
        source_event_id: `c${m}`,
        ...common,
        mapping: { match_id: matchId, partner: hex(2 * m + 1), tier: "exact" },
      },
      {
        id: hex(2 * m + 1),
        source: "ps3838",
        source_event_id: `p${m}`,
        ...common,
        mapping: { match_id: matchId, partner: hex(2 * m), tier: "exact" },
      },
    );
  }
  return rows;
}

{
  const rows = directoryRows(0);
  // From nothing: row objects the page has not grouped before (copies made untimed).
  let fresh: DirectoryRow[] = [];
  print(
    "directory_group_100000_ms",
    median(
      11,
      () => eventItems(groupDirectory(fresh)),
      () => (fresh = rows.map((row) => ({ ...row }))),
    ),
  );
  // After an incremental read that replaced 1 % of the rows: the list holds the other rows'
  // objects of the last grouping.
  let next: DirectoryRow[] = [];
  print(
    "directory_regroup_1pct_100000_ms",
    median(
      11,
      () => eventItems(groupDirectory(next)),
      (i) => {
        eventItems(groupDirectory([...rows]));
        next = rows.map((row, n) => (n % 100 === (i + 1) % 100 ? { ...row } : row));
      },
    ),
  );
  // Rows of ids not seen before, as when another account's directory is read.
  let unseen: DirectoryRow[] = [];
  print(
    "directory_group_new_ids_100000_ms",
    median(
      11,
      () => eventItems(groupDirectory(unseen)),
      (i) => (unseen = directoryRows(100_000 * (i + 2))),
    ),
  );
}
