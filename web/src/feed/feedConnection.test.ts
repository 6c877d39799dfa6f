import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeShell, deferred } from "../testing/fakeShell";
import { FEED_EVENT, FeedConnection } from "./feedConnection";
import { WALL_START, manualTime, page, row } from "./testFixtures";

const SCOPE = "http://127.0.0.1:47846|u1";
const SESSION = { scopeId: SCOPE, user: { sources: ["crown", "ps3838"], permissions: [] } };

function connect(startReply: () => unknown = () => "7", stopped = new Set<string>()) {
  const fake = createFakeShell({
    market_start: startReply,
    market_stop: () => null,
    market_ack: () => null,
    market_channels: () => null,
    market_diagnostic: () => null,
    market_request: ({ operation, input }) => {
      if (operation === "directory") return page([row(1)]);
      if (operation === "selection")
        return { version: input === null ? "1" : "2", limit: 100, events: [] };
      if (operation === "health") return { sources: [] };
      return Promise.reject({ code: "network", message: "行情服务暂时不可达，已暂停提醒。" });
    },
  });
  const time = manualTime();
  const render = vi.fn();
  const restart = vi.fn();
  const focusTarget = new EventTarget();
  const env = { shell: fake.shell, time, render, restart, stopped, focusTarget };
  const connection = new FeedConnection(SESSION, env);
  const send = (sequence: number, data: unknown, extra: Record<string, unknown> = {}) =>
    fake.emit(FEED_EVENT, { context: "7", scopeId: SCOPE, sequence, data, ...extra });
  const acks = () => fake.callsOf("market_ack").map((c) => c.args.sequence);
  return { fake, env, time, render, restart, connection, send, acks, focusTarget };
}

const flush = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("FeedConnection payloads", () => {
  it("listens before it starts and processes at most 64 early payloads in order", async () => {
    const start = deferred<unknown>();
    const { fake, send, acks } = connect(() => start.promise);
    await flush();
    expect(fake.calls.map((c) => c.command)).toEqual(["market_start"]);
    for (let sequence = 1; sequence <= 70; sequence += 1) send(sequence, { type: "connecting" });
    expect(acks()).toEqual([]);
    start.resolve("7");
    await flush();
    expect(acks()).toEqual(Array.from({ length: 64 }, (_, i) => i + 1));
    expect(fake.callsOf("market_ack")[0]!.args).toEqual({ context: "7", sequence: 1 });
  });

  it("drops payloads of another account or connection, or already processed, unacknowledged", async () => {
    const { send, acks } = connect();
    await flush();
    send(1, { type: "connecting" });
    send(2, { type: "connecting" }, { context: "6" });
    send(3, { type: "connecting" }, { scopeId: "other|u2" });
    send(1, { type: "connecting" });
    send(0, { type: "connecting" });
    send(4, { type: "connecting" });
    expect(acks()).toEqual([1, 4]);
  });

  it("hands each processed payload to the benchmark's probe once the store has it", async () => {
    const { connection, send } = connect();
    await flush();
    const seen: unknown[] = [];
    const host = globalThis as { __quorvelFeedProbe?: (data: unknown) => void };
    host.__quorvelFeedProbe = (data) => seen.push([data, connection.store.live.status]);
    try {
      send(1, { type: "connecting" });
      send(1, { type: "connected", serverTime: 1 });
      send(2, { type: "connected", serverTime: WALL_START, roundTripMs: 1 });
    } finally {
      delete host.__quorvelFeedProbe;
    }
    send(3, { type: "connecting" });
    expect(seen).toEqual([
      [{ type: "connecting" }, "connecting"],
      [{ type: "connected", serverTime: WALL_START, roundTripMs: 1 }, "connected"],
    ]);
  });

  it("acknowledges a payload that fails its checks, shows the failure and restarts", async () => {
    const { connection, fake, send, acks, restart } = connect();
    await flush();
    send(1, { type: "connected", serverTime: null, roundTripMs: 1 });
    expect(acks()).toEqual([1]);
    expect(connection.store.live).toEqual({
      status: "error",
      error: "行情消息校验失败，重新同步中。",
    });
    expect(restart).toHaveBeenCalledTimes(1);
    expect(connection.disposed).toBe(true);
    expect(fake.callsOf("market_stop").map((c) => c.args)).toEqual([{ context: "7" }]);
    // The ack goes out before the connection is stopped.
    const order = fake.calls.map((c) => c.command);
    expect(order.indexOf("market_ack")).toBeLessThan(order.indexOf("market_stop"));
  });

  it("acknowledges a payload only after the store has processed it", async () => {
    const { connection, fake, send, acks } = connect();
    await flush();
    const acksSeen: number[] = [];
    const message = connection.store.message.bind(connection.store);
    vi.spyOn(connection.store, "message").mockImplementation((data) => {
      acksSeen.push(fake.callsOf("market_ack").length);
      message(data);
    });
    send(1, { type: "connecting" });
    send(2, { type: "connecting" });
    expect(acksSeen).toEqual([0, 1]);
    expect(acks()).toEqual([1, 2]);
  });

  it("applies an overloaded disconnection, acknowledges it, then restarts", async () => {
    const { connection, send, acks, restart } = connect();
    await flush();
    send(1, { type: "disconnected", overloaded: true, reason: "界面处理积压，重新同步。" });
    expect(connection.store.live.error).toBe("界面处理积压，重新同步。");
    expect(acks()).toEqual([1]);
    expect(restart).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["the next beat", () => vi.advanceTimersByTimeAsync(500)],
    ["a window focus", (focus: EventTarget) => void focus.dispatchEvent(new Event("focus"))],
  ])("restarts after sleep at %s, reporting the interruption", async (_name, wake) => {
    const { fake, time, render, restart, focusTarget } = connect();
    await flush();
    const shown: string[] = [];
    render.mockImplementation((from: FeedConnection) => shown.push(from.store.live.error));
    time.advance(6_000); // the page was suspended
    await wake(focusTarget);
    const diagnostic = fake.callsOf("market_diagnostic")[0]!.args;
    expect(diagnostic).toMatchObject({ context: "7", event: "clock_interrupted" });
    expect(diagnostic.details).toMatchObject({
      wake_mono_gap_ms: 6_000,
      wall_now_ms: WALL_START + 6_000,
    });
    // The interruption is rendered before the connection goes away.
    expect(shown.at(-1)).toBe("电脑休眠或时钟发生变化，重新同步后恢复。");
    expect(restart).toHaveBeenCalledTimes(1);
    expect(fake.callsOf("market_stop")).toHaveLength(1);
  });

  it("keeps late payloads of a stopped connection out of the next one's early queue", async () => {
    const { fake, env, connection, send, acks } = connect();
    await flush();
    connection.dispose();
    const start = deferred<unknown>();
    fake.handle("market_start", () => start.promise);
    const next = new FeedConnection(SESSION, env);
    await flush();
    // The old connection's backlog arrives before the new one has its context.
    for (let sequence = 1; sequence <= 70; sequence += 1) send(sequence, { type: "connecting" });
    const own = (sequence: number, data: unknown) =>
      fake.emit(FEED_EVENT, { context: "8", scopeId: SCOPE, sequence, data });
    own(1, { type: "connecting" });
    own(2, { type: "connected", serverTime: WALL_START, roundTripMs: 1 });
    start.resolve("8");
    await flush();
    expect(acks()).toEqual([1, 2]);
    expect(fake.callsOf("market_ack").map((c) => c.args.context)).toEqual(["8", "8"]);
    expect(next.store.live.status).toBe("connected");
  });

  it("restarts on a wall-clock jump seen when a payload arrives, dropping the payload", async () => {
    const { send, acks, time, restart } = connect();
    await flush();
    time.jump(3_000);
    send(1, { type: "connecting" });
    expect(acks()).toEqual([]);
    expect(restart).toHaveBeenCalledTimes(1);
  });
});

describe("FeedConnection life cycle", () => {
  it("stops a connection whose context arrives after teardown", async () => {
    const start = deferred<unknown>();
    const { connection, fake } = connect(() => start.promise);
    await flush();
    connection.dispose();
    start.resolve("9");
    await flush();
    expect(fake.callsOf("market_stop").map((c) => c.args)).toEqual([{ context: "9" }]);
    expect(fake.callsOf("market_request")).toEqual([]);
  });

  it("shows a refused start as the store's error and stays idle", async () => {
    const { connection, fake, time } = connect(() =>
      Promise.reject({ code: "unauthorized", message: "请先登录。" }),
    );
    await flush();
    expect(connection.store.error).toBe("请先登录。");
    time.advance(5_000);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(fake.callsOf("market_request")).toEqual([]);
  });

  it("shows the fixed text when market_start answers something other than a context", async () => {
    const { connection } = connect(() => 7);
    await flush();
    expect(connection.store.error).toBe("行情服务暂时不可用，请重试。");
  });

  it("sends no diagnostics once disposed", async () => {
    const { connection, fake } = connect();
    await flush();
    connection.dispose();
    connection.store.checkBoardDisplay();
    connection.store.logClockInterruption();
    await flush();
    expect(fake.callsOf("market_diagnostic")).toEqual([]);
  });

  it("starts the store and ticks it every 500 ms", async () => {
    const { connection, fake } = connect();
    await flush();
    expect(connection.store.initialized).toBe(true);
    expect(fake.callsOf("market_channels")[0]!.args.context).toBe("7");
    const tick = vi.spyOn(connection.store, "tick");
    await vi.advanceTimersByTimeAsync(499);
    expect(tick).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(tick).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(500);
    expect(tick).toHaveBeenCalledTimes(2);
  });
});

describe("FeedConnection render batching", () => {
  it("renders once per 50 ms, but never merges two connection-level payloads", async () => {
    const { send, render } = connect();
    await flush();
    render.mockClear();
    send(1, { type: "connecting" });
    expect(render).not.toHaveBeenCalled();
    send(2, { type: "connecting" });
    expect(render).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(50);
    expect(render).toHaveBeenCalledTimes(2);
  });

  it("merges leads payloads into one render", async () => {
    const { send, render } = connect();
    await flush();
    render.mockClear();
    const lost = { type: "subscription_error", channel: "leads:all", generation: "leads" };
    send(1, lost);
    send(2, lost);
    send(3, lost);
    await vi.advanceTimersByTimeAsync(49);
    expect(render).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(render).toHaveBeenCalledTimes(1);
  });

  it("drops pending renders at teardown", async () => {
    const { connection, send, render } = connect();
    await flush();
    render.mockClear();
    send(1, { type: "connecting" });
    connection.dispose();
    await vi.advanceTimersByTimeAsync(100);
    expect(render).not.toHaveBeenCalled();
  });
});
