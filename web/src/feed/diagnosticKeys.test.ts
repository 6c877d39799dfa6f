// What the page sends with market_diagnostic against its list in diagnosticKeys.json, which the
// native filter's tests hold against the keys it keeps: a key sent and not listed would be dropped
// by the filter, a key listed and never sent is kept for nothing.
import { describe, expect, it } from "vitest";
import type { JsonObject } from "../market/rules";
import listed from "./diagnosticKeys.json";
import { MarketStore } from "./store";
import {
  ScriptedTransport,
  UNREACHABLE,
  WALL_START,
  manualTime,
  page,
  row,
  settle,
} from "./testFixtures";

const board = {
  protocol: 1,
  type: "board",
  origin: "fixture",
  ready: true,
  board: "3f2b8c1e-5d4a-4b6c-9e8f-0a1b2c3d4e5f",
  revision: 1,
  computed_at_ms: WALL_START,
  server_time_ms: WALL_START,
  full: true,
  matches: [],
  removed: [],
  round_trip_ms: 12,
};

/** Every event the store sends over a loaded board, a failed request, a stale spell, a recovery
 * and a clock interruption. */
async function sentDiagnostics() {
  const time = manualTime();
  let fail = false;
  const transport = new ScriptedTransport({
    directory: () => page([row(1)]),
    selection: () => ({ version: "1", limit: 100, events: [] }),
    health: () => ({ sources: [] }),
    board: () => {
      if (fail) throw UNREACHABLE;
      return { ...board, computed_at_ms: time.wall() };
    },
  });
  const store = new MarketStore(transport, () => {}, undefined, ["crown", "ps3838", "liji"], time);
  store.clock.accept(WALL_START, 0);
  await store.start();
  const poll = async () => {
    time.advance(Math.max(0, store.boardPoller.due - store.now));
    store.tick();
    await settle();
  };
  await poll();
  store.checkBoardDisplay();
  fail = true;
  await poll();
  for (let i = 0; i < 10; i += 1) {
    time.advance(2_000);
    store.checkBoardDisplay();
  }
  fail = false;
  await poll();
  store.checkBoardDisplay();
  store.logClockInterruption();
  return transport.diagnostics;
}

describe("diagnostic keys", () => {
  it("the page sends listed events with exactly the listed keys, each of its kind", async () => {
    const sent = await sentDiagnostics();
    const numbers = new Set<string>(listed.numberKeys);
    const keys = new Set<string>();
    const wrongKind: string[] = [];
    const collect = (details: JsonObject) => {
      for (const [key, value] of Object.entries(details)) {
        if (key === "history") continue;
        keys.add(key);
        const fits = numbers.has(key)
          ? value === null || typeof value === "number"
          : typeof value === "boolean";
        if (!fits) wrongKind.push(`${key}: ${JSON.stringify(value)}`);
      }
    };
    for (const { details } of sent) {
      collect(details);
      const history = details.history;
      if (history === undefined) continue;
      expect(Array.isArray(history) && history.length <= 12).toBe(true);
      for (const entry of history as JsonObject[]) collect(entry);
    }

    expect(sent.map((d) => d.event).filter((event) => !listed.events.includes(event))).toEqual([]);
    expect([...keys].sort()).toEqual([...listed.numberKeys, ...listed.booleanKeys].sort());
    expect(wrongKind).toEqual([]);
  });
});
