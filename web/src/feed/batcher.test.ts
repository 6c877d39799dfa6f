import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CommitBatcher, feedChannelKey } from "./batcher";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("CommitBatcher", () => {
  it.each([
    // pending keys, key of the next payload, whether the pending changes render first
    [["market:a"], "market:a", true], // the same event channel twice
    [["market:a"], "match:b", false],
    [["market:a"], "*", true], // a connection-level payload after an event-channel change
    [["*"], "market:a", true], // and the reverse
    [["*"], "*", true],
    [[""], "*", false], // leads and changes outside payloads merge freely
    [["market:a"], "", false],
    [[], "*", false],
  ])("pending %j before %j renders first: %s", (pending, key, renders) => {
    const commit = vi.fn();
    const batcher = new CommitBatcher(commit);
    for (const k of pending) batcher.mark(k);
    batcher.before(key);
    expect(commit).toHaveBeenCalledTimes(renders ? 1 : 0);
  });

  it("renders once for all changes of 50 ms and drops them when disposed", () => {
    const commit = vi.fn();
    const batcher = new CommitBatcher(commit);
    batcher.mark("market:a");
    vi.advanceTimersByTime(30);
    batcher.mark("");
    vi.advanceTimersByTime(19);
    expect(commit).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(commit).toHaveBeenCalledTimes(1);
    batcher.mark("*");
    batcher.dispose();
    vi.advanceTimersByTime(100);
    expect(commit).toHaveBeenCalledTimes(1);
  });

  it.each([
    [{ channel: "market:" + "a".repeat(64) }, "market:" + "a".repeat(64)],
    [{ channel: "match:m1" }, "match:m1"],
    [{ channel: "leads:all" }, ""],
    [{ channel: "source:crown" }, "*"],
    [{ type: "connected" }, "*"],
    [null, "*"],
  ])("the key of %j is %j", (data, key) => {
    expect(feedChannelKey(data)).toBe(key);
  });
});
