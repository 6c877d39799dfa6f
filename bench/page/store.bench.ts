// Figures for the market store (not a test; prints timings, asserts nothing):
//   - a full directory read of 100,000 rows in pages of 100, each page shown as it arrives;
//   - an incremental read of one page merged into that directory;
//   - an incremental read that brings no row (a multi-platform directory is read every 5 s),
//     with the grouping into event items that the workspace then asks for;
//   - one pruning pass over the 100,000 rows.
// Run: cd web && npx vite-node ../bench/page/store.bench.ts

import { MarketStore } from "../../web/src/feed/store";
import { eventItems, groupDirectory } from "../../web/src/market/groups";
import type { Channel, MarketTransport } from "../../web/src/feed/types";
import type { JsonObject } from "../../web/src/market/rules";

const NOW = 1_700_000_000_000;
const ROWS = 100_000;
const PAGE = 100;

const hex = (n: number) => n.toString(16).padStart(64, "0");
const row = (n: number) => ({
  id: hex(n),
  source: n % 2 ? "crown" : "ps3838",
  source_event_id: `e${n}`,
  home: `主队${n}`,
  away: `客队${n}`,
  league: `联赛${n % 300}`,
  kickoff_at_ms: NOW + (n % 1000) * 60_000,
  mapping: null,
});

function pagedTransport(first: number, count: number): MarketTransport {
  return {
    request(_operation: string, input?: JsonObject | null) {
      const after = typeof input?.after === "string" ? Number.parseInt(input.after, 16) + 1 : first;
      const last = Math.min(after + PAGE, first + count);
      const events = [];
      for (let n = after; n < last; n += 1) events.push(row(n));
      return Promise.resolve({
        origin: "fixture",
        events,
        directory_revision: "1",
        next_after: last < first + count ? hex(last - 1) : null,
      });
    },
    channels: (_list: readonly Channel[]) => Promise.resolve(null),
    diagnostic: () => Promise.resolve(null),
  };
}

async function main() {
  let renders = 0;
  let transport = pagedTransport(1, ROWS);
  const store = new MarketStore(
    {
      request: (op, input) => transport.request(op, input),
      channels: (list) => transport.channels(list),
      diagnostic: (e, d) => transport.diagnostic(e, d),
    },
    () => (renders += 1),
    undefined,
    ["crown", "ps3838"],
  );
  store.clock.accept(NOW, 0);

  let start = performance.now();
  await store.loadDirectory();
  const full = performance.now() - start;
  console.log(
    `full directory read, ${ROWS} rows in ${ROWS / PAGE} pages: ${full.toFixed(0)} ms ` +
      `(${(full / (ROWS / PAGE)).toFixed(2)} ms per page, ${renders} change notices)`,
  );

  transport = pagedTransport(ROWS - 50, PAGE);
  start = performance.now();
  await store.loadDirectory();
  console.log(
    `incremental read of one page into ${store.directory.length} rows: ` +
      `${(performance.now() - start).toFixed(1)} ms`,
  );

  eventItems(groupDirectory(store.directory));
  transport = pagedTransport(ROWS + PAGE, 0);
  start = performance.now();
  await store.loadDirectory();
  eventItems(groupDirectory(store.directory));
  console.log(
    `incremental read with no row, and grouping: ${(performance.now() - start).toFixed(1)} ms`,
  );

  start = performance.now();
  store.current(store.directory);
  console.log(
    `one pruning pass over ${store.directory.length} rows: ${(performance.now() - start).toFixed(1)} ms`,
  );
}

void main();
