// Figures for what the event list and the workspace compute at each render (not a test; prints
// timings, asserts nothing):
//   - filtering 20,000 upcoming events by the day and a search text (first and later renders);
//   - the effective monitored set of 5,000 stored ids;
//   - the displayed line and its summary for one page of 200 rows with 40 lines each.
// Run: cd web && npx vite-node ../bench/page/eventList.bench.ts

import { displayedLine, lineSummary } from "../../web/src/events/lines";
import { filterEvents } from "../../web/src/events/listFilter";
import { searchQuery } from "../../web/src/leagues/categories";
import { effectiveMonitored } from "../../web/src/events/monitoring";
import { BoardMatch, type BoardLine } from "../../web/src/market/board";
import type { DirectoryRow } from "../../web/src/market/directory";
import { eventItems, groupDirectory, type EventItem } from "../../web/src/market/groups";

const NOW = 1_700_000_000_000;
const HOUR = 3_600_000;
const hex = (n: number) => n.toString(16).padStart(64, "0");
const matchId = (n: number) => `${n.toString(16).padStart(8, "0")}-0000-4000-8000-000000000000`;
const LEAGUES = ["英格兰 - 超级联赛", "德国 - 甲级联赛", "西班牙 - 甲级联赛", "意大利 - 甲级联赛", "法国 - 甲级联赛"];

function directory(events: number): DirectoryRow[] {
  const rows: DirectoryRow[] = [];
  for (let n = 0; n < events; n += 1) {
    const ids = [hex(2 * n), hex(2 * n + 1)];
    const base = {
      home: `主队${n}`,
      away: `客队${n}`,
      league: LEAGUES[n % LEAGUES.length] as string,
      kickoff_at_ms: NOW + HOUR * (1 + (n % 72)),
    };
    rows.push(
      { ...base, id: ids[0] as string, source: "crown", source_event_id: `c${n}`, mapping: { match_id: matchId(n), partner: ids[1] as string, tier: "t" } },
      { ...base, id: ids[1] as string, source: "ps3838", source_event_id: `p${n}`, mapping: { match_id: matchId(n), partner: ids[0] as string, tier: "t" } },
    );
  }
  return rows;
}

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
const ms = (x: number) => `${x.toFixed(2)} ms`;

const items: readonly EventItem[] = eventItems(groupDirectory(directory(20_000)));
const filters = { pairedOnly: false, day: "today", monitorFilter: "all", query: searchQuery("主队1") } as const;
const none = new Set<string>();
const start = performance.now();
filterEvents(items, filters, NOW, none); // builds the search texts
console.log(`filter 20,000 events by day and text, first render: ${ms(performance.now() - start)}`);
console.log(`filter 20,000 events by day and text, later renders: ${ms(time(20, () => filterEvents(items, filters, NOW, none)))}`);

const byId = new Map(items.map((item) => [item.id, item]));
const stored = items.slice(0, 5_000).map((item) => item.id);
console.log(`effective monitored set of 5,000 ids: ${ms(time(50, () => effectiveMonitored(stored, byId, null, NOW)))}`);

function match(n: number): BoardMatch {
  const lines: BoardLine[] = [];
  for (const source of ["crown", "ps3838"] as const) {
    for (const period of ["FT", "1H"] as const) {
      for (let l = -5; l < 5; l += 1) {
        lines.push({ source, period, line: l, home: 0.8 + ((n + l) % 25) / 100, away: 0.9 + ((n - l) % 20) / 100, ok: true, main: l === 0, changedAt: NOW });
      }
    }
  }
  return BoardMatch.of({ id: matchId(n), kickoffAt: NOW + HOUR }, lines);
}
const page = Array.from({ length: 200 }, (_, n) => match(n));
const rowsTime = time(50, () => {
  for (const m of page) {
    const value = displayedLine(m, "FT");
    if (value !== null) lineSummary(m, "FT", value);
  }
});
console.log(`displayed line and summary for 200 rows x 40 lines: ${ms(rowsTime)}`);
