import { describe, expect, it } from "vitest";
import { deferred, type Deferred } from "../testing/fakeShell";
import { MarketStore } from "./store";
import {
  ScriptedTransport,
  UNREACHABLE,
  WALL_START,
  hex64,
  manualTime,
  page,
  row,
  settle,
} from "./testFixtures";

const gen = (n: number) => `00000000-0000-4000-8000-${n.toString().padStart(12, "0")}`;
const listed = (n: number) => ({
  event_id: hex64(n),
  channel: `market:${hex64(n)}`,
  generation: gen(n),
});

/** A started, connected store whose subscription record lists events 1..count. */
async function withEvents(count: number) {
  const time = manualTime();
  const snapshots: { input: unknown; reply: ReturnType<typeof deferred> }[] = [];
  const numbers = Array.from({ length: count }, (_, i) => i + 1);
  const transport = new ScriptedTransport({
    directory: () => page(numbers.map((n) => row(n))),
    selection: () => ({ version: "1", limit: 100, events: numbers.map(listed) }),
    health: () => ({ sources: [] }),
    snapshot: (input) => {
      const reply = deferred();
      snapshots.push({ input, reply });
      return reply.promise;
    },
  });
  const store = new MarketStore(transport, () => {}, undefined, ["crown", "ps3838"], time);
  store.message({ type: "connected", serverTime: WALL_START, roundTripMs: 1 });
  await store.start();
  const subscribe = (
    n: number,
    data: Record<string, unknown> = { generation: gen(n), event_id: hex64(n) },
  ) =>
    store.message({
      type: "subscribed",
      channel: `market:${hex64(n)}`,
      generation: gen(n),
      result: { data, publications: [], recovered: false },
    });
  return { store, transport, time, snapshots, subscribe };
}

const snapshotReply = (n: number) => ({
  generation: gen(n),
  event_id: hex64(n),
  origin: "fixture",
  event_revision: "3",
  quotes: [],
  health: [],
  members: [{ event_id: hex64(n), source: "crown", source_event_id: `e${n}` }],
  server_time_ms: WALL_START,
  round_trip_ms: 4,
});

const delta = (n: number) => ({
  protocol: 2,
  origin: "fixture",
  type: "event.delta",
  event_id: hex64(n),
  revision: "4",
  previous_revision: "3",
  quotes: [],
  confirmed: [],
  conflicts: [],
});

const publish = (store: MarketStore, n: number, data: unknown) =>
  store.message({
    type: "publication",
    channel: `market:${hex64(n)}`,
    generation: gen(n),
    publication: { data },
  });

describe("MarketStore per-event streams", () => {
  it("follows the subscription record and sends its channels", async () => {
    const { store, transport } = await withEvents(2);
    expect([...store.streams.entries.keys()]).toEqual([hex64(1), hex64(2)]);
    expect(transport.channelLists[0]!.slice(3)).toEqual([
      { channel: `market:${hex64(1)}`, generation: gen(1) },
      { channel: `market:${hex64(2)}`, generation: gen(2) },
    ]);
  });

  it("asks for at most four snapshots at once and applies the reply", async () => {
    const { store, snapshots, subscribe, time } = await withEvents(5);
    for (let n = 1; n <= 5; n += 1) subscribe(n);
    expect(snapshots.map((s) => s.input)).toEqual(
      [1, 2, 3, 4].map((n) => ({ event_id: hex64(n), generation: gen(n), kind: "event" })),
    );
    snapshots[0]!.reply.resolve({
      generation: gen(1),
      event_id: hex64(1),
      origin: "fixture",
      event_revision: "3",
      quotes: [],
      health: [],
      members: [{ event_id: hex64(1), source: "crown", source_event_id: "e1" }],
      server_time_ms: WALL_START,
      round_trip_ms: 4,
    });
    await settle();
    expect(store.streams.entries.get(hex64(1))!.stream).toMatchObject({
      ready: true,
      revision: "3",
    });
    time.advance(500);
    store.tick();
    expect(snapshots).toHaveLength(5);
  });

  it("asks for the next snapshot of an entry at least 1 s after the last one", async () => {
    const { store, snapshots, subscribe, time } = await withEvents(1);
    subscribe(1);
    snapshots[0]!.reply.resolve(snapshotReply(1));
    await settle();
    expect(store.streams.entries.get(hex64(1))!.stream.ready).toBe(true);
    publish(store, 1, { ...delta(1), revision: "x" }); // continuity lost
    expect(snapshots).toHaveLength(1);
    time.advance(999);
    store.tick();
    expect(snapshots).toHaveLength(1);
    time.advance(1);
    store.tick();
    expect(snapshots).toHaveLength(2);
  });

  it("asks for a snapshot again after a reconnection, ignoring the one still out", async () => {
    const { store, snapshots, subscribe } = await withEvents(1);
    subscribe(1);
    expect(snapshots).toHaveLength(1);
    store.message({ type: "disconnected", overloaded: false, reason: "推送连接已断开。" });
    store.message({ type: "connected", serverTime: store.now, roundTripMs: 1 });
    subscribe(1);
    expect(snapshots).toHaveLength(2);
    const stream = store.streams.entries.get(hex64(1))!.stream;
    snapshots[0]!.reply.resolve(snapshotReply(1));
    await settle();
    expect(stream.ready).toBe(false);
    snapshots[1]!.reply.resolve(snapshotReply(1));
    await settle();
    expect(stream.ready).toBe(true);
  });

  it.each([
    ["fails", (reply: Deferred<unknown>) => reply.reject(UNREACHABLE)],
    [
      "succeeds",
      (reply: Deferred<unknown>) =>
        reply.resolve({ ...snapshotReply(1), server_time_ms: WALL_START + 777 }),
    ],
  ])("drops a snapshot asked for before a reconnection that %s late", async (_, answer) => {
    const { store, snapshots, subscribe } = await withEvents(1);
    subscribe(1);
    store.message({ type: "disconnected", overloaded: false, reason: "推送连接已断开。" });
    store.message({ type: "connected", serverTime: store.now, roundTripMs: 1 });
    subscribe(1); // the same entry, confirmed again: a new snapshot request
    expect(snapshots).toHaveLength(2);
    const entry = store.streams.entries.get(hex64(1))!;
    const clockBefore = store.clock.diagnosticState();
    answer(snapshots[0]!.reply);
    await settle();
    expect(store.errors.has(`snapshot:${hex64(1)}`)).toBe(false);
    expect(store.clock.diagnosticState()).toEqual(clockBefore);
    expect(entry).toMatchObject({ retryAt: 0, pending: entry.stream.syncId });
    expect(store.streams.snapshotsInFlight).toBe(1);
  });

  it("asks for snapshots only while the push connection is up", async () => {
    const { store, snapshots, subscribe } = await withEvents(1);
    store.message({ type: "connecting" });
    subscribe(1);
    store.tick();
    expect(snapshots).toEqual([]);
    store.message({ type: "clock", serverTime: WALL_START, roundTripMs: 1 });
    store.tick();
    expect(snapshots).toHaveLength(1);
  });

  it("reads the directory 200 ms after an event is closed", async () => {
    const { store, subscribe } = await withEvents(1);
    subscribe(1);
    expect(store.directoryReader.due).toBe(0);
    publish(store, 1, { ...delta(1), type: "event.closed" });
    expect(store.streams.entries.get(hex64(1))!.stream.closed).toBe(true);
    expect(store.directoryReader.due).toBe(store.now + 200);
  });

  it("retries a failed snapshot 3 s later and shows its error meanwhile", async () => {
    const { store, snapshots, subscribe, time } = await withEvents(1);
    subscribe(1);
    snapshots[0]!.reply.reject({ code: "network", message: "行情服务暂时不可达，已暂停提醒。" });
    await settle();
    expect(store.errors.get(`snapshot:${hex64(1)}`)).toBe("行情服务暂时不可达，已暂停提醒。");
    time.advance(2_900);
    store.tick();
    expect(snapshots).toHaveLength(1);
    time.advance(100);
    store.tick();
    expect(snapshots).toHaveLength(2);
  });

  it("disconnects on a confirmation of another generation", async () => {
    const { store, subscribe, snapshots } = await withEvents(1);
    subscribe(1, { generation: gen(9), event_id: hex64(1) });
    expect(store.live).toEqual({ status: "error", error: "订阅代次不一致。" });
    expect(snapshots).toEqual([]);
  });

  it("re-syncs the selection 3 s after a refused event channel", async () => {
    const { store, subscribe } = await withEvents(1);
    subscribe(1);
    store.message({
      type: "subscription_error",
      channel: `market:${hex64(1)}`,
      generation: gen(1),
    });
    expect(store.errors.get("selection")).toBe("部分赛事授权已变化，重新同步中。");
    expect(store.retrySelection).toBe(store.now + 3_000);
    expect(store.applied).toBe("");
    expect(store.streams.entries.get(hex64(1))!.subscribed).toBe(false);
  });
});
