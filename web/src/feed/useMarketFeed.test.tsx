import { act, render, renderHook, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeShell } from "../testing/fakeShell";
import { manualTime } from "./testFixtures";
import type { MarketStore } from "./store";
import { useMarketFeed } from "./useMarketFeed";

const SCOPE = "http://127.0.0.1:47846|u1";
const OTHER_SCOPE = "http://127.0.0.1:47846|u2";

function setup() {
  let next = 0;
  const fake = createFakeShell({
    market_start: () => String(++next),
    market_stop: () => null,
    market_request: () =>
      Promise.reject({ code: "network", message: "行情服务暂时不可达，已暂停提醒。" }),
  });
  const time = manualTime();
  const options = { shell: fake.shell, time };
  const session = (sources: string[], permissions: string[] = ["odds"], scopeId = SCOPE) => ({
    scopeId,
    user: { sources, permissions },
  });
  const hook = renderHook(({ s }) => useMarketFeed(s, options), {
    initialProps: { s: session(["crown", "ps3838"]) },
  });
  const flush = () => act(() => vi.advanceTimersByTimeAsync(0));
  return { fake, time, hook, session, flush };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("useMarketFeed", () => {
  it("starts a new connection when the platforms' order, the permissions, the account or the user asks", async () => {
    const { fake, hook, session, flush } = setup();
    await flush();
    const first = hook.result.current.feed;
    expect(first).not.toBeNull();
    expect(fake.callsOf("market_start")).toHaveLength(1);

    hook.rerender({ s: session(["crown", "ps3838"]) }); // equal lists: nothing happens
    await flush();
    expect(fake.callsOf("market_start")).toHaveLength(1);

    hook.rerender({ s: session(["ps3838", "crown"]) });
    await flush();
    hook.rerender({ s: session(["ps3838", "crown"], ["odds", "leads"]) });
    await flush();
    hook.rerender({ s: session(["ps3838", "crown"], ["odds", "leads"], OTHER_SCOPE) });
    await flush();
    act(() => hook.result.current.restart());
    await flush();

    expect(fake.callsOf("market_start").map((c) => c.args.scopeId)).toEqual([
      SCOPE,
      SCOPE,
      SCOPE,
      OTHER_SCOPE,
      OTHER_SCOPE,
    ]);
    expect(fake.callsOf("market_stop").map((c) => c.args.context)).toEqual(["1", "2", "3", "4"]);
    expect((first as MarketStore).stopped).toBe(true);
    expect(hook.result.current.feed).not.toBe(first);
  });

  it.each([
    ["a payload that fails its checks", { type: "connected", serverTime: null }],
    [
      "an overloaded disconnection",
      { type: "disconnected", overloaded: true, reason: "界面处理积压，重新同步。" },
    ],
    ["sleep", null],
  ])("%s builds a new connection", async (_name, data) => {
    const { fake, time, hook, flush } = setup();
    await flush();
    const first = hook.result.current.feed;
    if (data === null) time.advance(6_000);
    else act(() => fake.emit("market-feed", { context: "1", scopeId: SCOPE, sequence: 1, data }));
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(fake.callsOf("market_start")).toHaveLength(2);
    expect(fake.callsOf("market_stop").map((c) => c.args.context)).toEqual(["1"]);
    expect(hook.result.current.feed).not.toBe(first);
    expect(hook.result.current.feed).not.toBeNull();
  });

  it("shows the store's changes within 50 ms of a payload", async () => {
    const { fake, session, flush } = setup();
    const options = { shell: fake.shell, time: manualTime() };
    function Status() {
      const { feed } = useMarketFeed(session(["crown", "ps3838"]), options);
      return <p>{feed ? feed.live.error || feed.live.status : "none"}</p>;
    }
    render(<Status />);
    await flush();
    expect(screen.getByText("connecting")).toBeTruthy();
    act(() =>
      fake.emit("market-feed", {
        context: "2", // the second connection started through this shell
        scopeId: SCOPE,
        sequence: 1,
        data: { type: "disconnected", overloaded: false, reason: "推送连接已断开。" },
      }),
    );
    expect(screen.queryByText("推送连接已断开。")).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(50));
    expect(screen.getByText("推送连接已断开。")).toBeTruthy();
  });

  it("stops the connection when the screen goes away", async () => {
    const { fake, hook, flush } = setup();
    await flush();
    hook.unmount();
    expect(fake.callsOf("market_stop").map((c) => c.args.context)).toEqual(["1"]);
  });

  it("reports a refused platform list without a store", async () => {
    const { hook, session, flush } = setup();
    await flush();
    hook.rerender({ s: session(["crown", "nowhere"]) });
    await flush();
    expect(hook.result.current).toMatchObject({ feed: null, refused: "账号行情来源无效。" });
  });
});
