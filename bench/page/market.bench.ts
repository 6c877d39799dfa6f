// Figures for the page's market data layer (not a test; prints timings, asserts nothing):
//   - applying a full board of 20,000 matches x 40 lines, and a small incremental reply to it;
//   - evaluating the opportunities of 2,000 matches x 60 lines (two and four platforms);
//   - the largest board (matches x 60 lines) the opportunity rule evaluates within 50 ms;
//   - grouping a directory of 100,000 rows into event items.
// Run: cd web && npx vite-node ../bench/page/market.bench.ts

import { applyBoardPayload, BoardMatch, emptyBoard, type BoardLine } from "../../web/src/market/board";
import type { DirectoryRow } from "../../web/src/market/directory";
import { eventItems, groupDirectory } from "../../web/src/market/groups";
import {
  boardOpportunities,
  scopeOpportunities,
  type OpportunityEvent,
  type OpportunitySettings,
} from "../../web/src/market/opportunities";
import type { PlatformId } from "../../web/src/market/platforms";

const NOW = 1_700_000_000_000;
const SETTINGS: OpportunitySettings = { minTotal: 1.93, minLow: 0.88, withinMinutes: 0, scope: "all" };
const PLATFORMS: PlatformId[] = ["crown", "ps3838", "saba", "liji"];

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
/** Hong Kong odds around evens, as the service writes them (3 or 4 decimals). */
const oddsText = () => (0.8 + random() * 0.25).toFixed(random() < 0.5 ? 3 : 4);

/** Median milliseconds of `runs` calls after one warm-up call. */
function time(runs: number, run: () => unknown): number {
  run();
  const times: number[] = [];
  for (let i = 0; i < runs; i += 1) {
    const start = performance.now();
    run();
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)] as number;
}

const ms = (x: number) => `${x.toFixed(1)} ms`;

// ---- Board replies ----

function boardReply(matchCount: number, firstId: number, full: boolean, revision: number) {
  const matches = [];
  for (let m = 0; m < matchCount; m += 1) {
    const lines = [];
    for (const source of ["crown", "ps3838"]) {
      for (const period of ["FT", "1H"]) {
        for (let l = -5; l < 5; l += 1) {
          lines.push({
            source, period, line: l, home: oddsText(), away: oddsText(),
            ok: true, main: l === 0, changed_at_ms: NOW - 1_000,
          });
        }
      }
    }
    const n = firstId + m;
    matches.push({ id: looseId(n), kickoff_at_ms: NOW + HOUR(1 + (m % 48)), crown: hex(2 * n), ps3838: hex(2 * n + 1), lines });
  }
  return {
    protocol: 1, type: "board", origin: "collected", ready: true,
    board: "00000000-0000-4000-8000-000000000001", revision, computed_at_ms: NOW, full, matches, removed: [],
  };
}

function HOUR(n: number): number {
  return n * 3_600_000;
}

const fullReply = boardReply(20_000, 0, true, 1);
const applyFull = () => applyBoardPayload(emptyBoard(true), fullReply, "collected", NOW, false, ["crown", "ps3838"]);
const fullBoard = applyFull().state;
const incremental = { ...boardReply(200, 0, false, 2), removed: [looseId(19_999)] };

console.log("Board replies");
console.log(`  apply a full board, 20,000 matches x 40 lines: ${ms(time(5, applyFull))}`);
console.log(`  apply 200 changed matches and 1 removal to it:  ${ms(time(20, () =>
  applyBoardPayload(fullBoard, incremental, "collected", NOW, false, ["crown", "ps3838"])))}`);

// ---- Opportunities ----

interface Market {
  items: OpportunityEvent[];
  matches: Map<string, BoardMatch>;
}

/** Odds near `center` as a platform quotes them: 3 decimals, now and then 4. */
function quote(center: number): number {
  const noisy = center + (random() + random() + random() - 1.5) * 0.03;
  return Number(noisy.toFixed(random() < 0.8 ? 3 : 4));
}

/**
 * `count` paired matches, each with `platforms` platforms and 60 lines in all. Every platform
 * quotes a line near the same price with a margin (home + away about 1.90), so, as in a real
 * market, only some cross-platform pairs reach the default thresholds.
 */
function market(count: number, platforms: PlatformId[]): Market {
  const items: OpportunityEvent[] = [];
  const matches = new Map<string, BoardMatch>();
  const perPlatform = 60 / platforms.length; // lines of each platform, over both periods
  for (let m = 0; m < count; m += 1) {
    const id = looseId(m);
    const kickoffAt = NOW + HOUR(1 + (m % 48));
    const members = platforms.map((source, p) => ({ source, id: hex(m * 4 + p) }));
    const centers = Array.from({ length: perPlatform }, () => 0.8 + random() * 0.3);
    const lines: BoardLine[] = [];
    for (const { source, id: eventId } of members) {
      for (let i = 0; i < perPlatform; i += 1) {
        const center = centers[i] as number;
        lines.push({
          source, period: i % 2 === 0 ? "FT" : "1H", line: Math.floor(i / 2) - 4,
          home: quote(center), away: quote(1.9 - center), ok: random() > 0.05, main: false,
          changedAt: NOW - 1_000, eventId, homeConfirmedAt: NOW - 500, awayConfirmedAt: NOW - 500,
        });
      }
    }
    items.push({ id, paired: true, kickoffAt, league: "英超", home: "主队", away: "客队", members });
    const boardMembers = members.map((x) => ({ source: x.source, event_id: x.id }));
    matches.set(id, BoardMatch.of({ id, kickoffAt, members: platforms.length > 2 ? boardMembers : undefined }, lines));
  }
  return { items, matches };
}

/** One render's evaluation; `unfiltered` builds every row first, as the plain rule reads. */
function evaluate({ items, matches }: Market, unfiltered = false) {
  const rows = boardOpportunities(items, matches, NOW, unfiltered ? undefined : SETTINGS);
  return scopeOpportunities(rows, SETTINGS, new Set(), NOW);
}

console.log("Opportunity rule (one render's evaluation: pair, filter, sort)");
for (const platforms of [PLATFORMS.slice(0, 2), PLATFORMS]) {
  const data = market(2_000, platforms);
  const result = evaluate(data);
  console.log(
    `  2,000 matches x 60 lines, ${platforms.length} platforms: ${ms(time(15, () => evaluate(data)))}` +
      ` (${result.allRows.length} qualifying rows; building every row first: ${ms(time(5, () => evaluate(data, true)))})`,
  );
}

/** The largest match count (60 lines each) evaluated within the budget, to 5 %. */
function largestWithin(budgetMs: number, platforms: PlatformId[]): number {
  // The data is built outside the timed call.
  const timed = (count: number) => {
    const data = market(count, platforms);
    return time(5, () => evaluate(data)) <= budgetMs;
  };
  let low = 0;
  let high = 1_000;
  while (timed(high)) {
    low = high;
    high *= 2;
  }
  while (high - low > Math.max(100, low * 0.05)) {
    const mid = Math.round((low + high) / 2);
    if (timed(mid)) low = mid;
    else high = mid;
  }
  return low;
}

for (const platforms of [PLATFORMS.slice(0, 2), PLATFORMS]) {
  const count = largestWithin(50, platforms);
  console.log(`  largest board within 50 ms, ${platforms.length} platforms: ${count.toLocaleString("en")} matches x 60 lines`);
}

// ---- Directory grouping ----

const rows: DirectoryRow[] = [];
for (let m = 0; m < 50_000; m += 1) {
  const matchId = looseId(m);
  rows.push(
    { id: hex(2 * m), source: "crown", source_event_id: `c${m}`, home: "主队", away: "客队", league: `联赛${m % 300}`,
      kickoff_at_ms: NOW + HOUR(m % 96), mapping: { match_id: matchId, partner: hex(2 * m + 1), tier: "exact" } },
    { id: hex(2 * m + 1), source: "ps3838", source_event_id: `p${m}`, home: "主队", away: "客队", league: `联赛${m % 300}`,
      kickoff_at_ms: NOW + HOUR(m % 96), mapping: { match_id: matchId, partner: hex(2 * m), tier: "exact" } },
  );
}
console.log("Directory");
console.log(`  group 100,000 rows into 50,000 event items: ${ms(time(3, () => eventItems(groupDirectory([...rows]))))}`);
