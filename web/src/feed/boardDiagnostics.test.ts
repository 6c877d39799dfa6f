import { describe, expect, it } from "vitest";
import type { JsonObject } from "../market/rules";
import {
  BoardDiagnostics,
  DisplayStall,
  isBoardStale,
  type BoardRequestRecord,
  type BoardStateRecord,
} from "./boardDiagnostics";

function sink() {
  const events: { event: string; details: JsonObject }[] = [];
  return {
    events,
    send: (event: string, details: JsonObject) => void events.push({ event, details }),
  };
}

/** A board record received `age` ms before the check, computed at the same time. */
const state = (age: number, loaded = true): BoardStateRecord => ({
  loaded,
  wall_now_ms: 100_000,
  market_now_ms: 100_000,
  received_at_ms: 100_000 - age,
  computed_at_ms: 100_000 - age,
  threshold_ms: 20_000,
  clock_offset_ms: 0,
});

const request = (seq: number, result: 0 | 1 = 0): BoardRequestRecord => ({
  request_seq: seq,
  request_started_at_ms: 0,
  received_at_ms: 0,
  request_ms: 0,
  apply_ms: 0,
  round_trip_ms: null,
  computed_at_ms: null,
  server_time_ms: null,
  server_computed_age_ms: null,
  clock_offset_ms: 0,
  revision: null,
  full: false,
  changed: false,
  result,
  error_kind: result ? 1 : 0,
});

describe("isBoardStale", () => {
  it.each([
    [20_000, 0, false],
    [20_001, 0, true],
    [0, 20_001, true],
  ])("received %i ms and computed %i ms ago: stale %s", (received, computed, stale) => {
    expect(isBoardStale(true, received, computed)).toBe(stale);
    expect(isBoardStale(false, received, computed)).toBe(false);
  });
});

describe("BoardDiagnostics", () => {
  it("reports a stale spell: stale, reminders every 10 s, recovered with its duration", () => {
    const out = sink();
    const diagnostics = new BoardDiagnostics(out.send);
    const states = (t: number, age: number) => diagnostics.check(state(age), t);
    states(0, 1_000);
    states(2_000, 30_000);
    states(4_000, 30_000);
    states(12_000, 30_000);
    states(14_000, 1_000);
    const stateEvents = out.events
      .filter((e) => e.event !== "board_check")
      .map((e) => [e.event, e.details.stall_duration_ms]);
    expect(stateEvents).toEqual([
      ["board_health", undefined],
      ["board_stale", 0],
      ["board_still_stale", 10_000],
      ["board_recovered", 12_000],
    ]);
    expect(out.events.filter((e) => e.event === "board_check")).toHaveLength(5);
  });

  it("reports a fresh board at the first check and then every 30 s", () => {
    const out = sink();
    const diagnostics = new BoardDiagnostics(out.send);
    for (const t of [0, 2_000, 29_999, 30_000, 59_999, 60_000]) diagnostics.check(state(0), t);
    const health = out.events.filter((e) => e.event === "board_health");
    expect(health.map((e) => e.details.check_gap_ms)).toEqual([0, 1, 1]);
  });

  it("reports unavailable when the spell ends because the board was reset", () => {
    const out = sink();
    const diagnostics = new BoardDiagnostics(out.send);
    diagnostics.check(state(30_000), 0);
    diagnostics.check(state(30_000, false), 2_000);
    expect(out.events.at(-1)).toMatchObject({
      event: "board_unavailable",
      details: { stall_duration_ms: 2_000 },
    });
  });

  it("keeps the last 12 requests and reports each failed one", () => {
    const out = sink();
    const diagnostics = new BoardDiagnostics(out.send);
    for (let seq = 1; seq <= 13; seq += 1) diagnostics.record(request(seq, seq === 13 ? 1 : 0));
    expect(out.events.map((e) => e.event)).toEqual(["board_request_failed"]);
    diagnostics.check(state(0), 0);
    const health = out.events.find((e) => e.event === "board_health")!;
    expect((health.details.history as BoardRequestRecord[]).map((r) => r.request_seq)).toEqual([
      2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
    ]);
  });

  it("swallows a failing sink", () => {
    const diagnostics = new BoardDiagnostics(() => Promise.reject(new Error("gone")));
    expect(() => diagnostics.check(state(0), 0)).not.toThrow();
    const throwing = new BoardDiagnostics(() => {
      throw new Error("gone");
    });
    expect(() => throwing.record(request(1, 1))).not.toThrow();
  });
});

describe("DisplayStall", () => {
  it("pauses 2 s after the board is first seen stale, and resumes when fresh", () => {
    const out = sink();
    const stall = new DisplayStall(out.send);
    expect(stall.check(true, true, false, 0)).toBe(false);
    expect(stall.check(true, true, false, 1_999)).toBe(false);
    expect(stall.check(true, true, false, 2_000)).toBe(true);
    expect(stall.check(true, false, false, 5_000)).toBe(true);
    expect(out.events).toEqual([
      { event: "board_display_stale", details: { loaded: true, stall_duration_ms: 0 } },
      { event: "board_display_recovered", details: { loaded: true, stall_duration_ms: 3_000 } },
    ]);
  });

  it("pauses at once on a failed request and resumes as unavailable when the board goes", () => {
    const out = sink();
    const stall = new DisplayStall(out.send);
    expect(stall.check(true, false, true, 0)).toBe(true);
    expect(stall.check(false, false, false, 500)).toBe(true);
    expect(out.events.map((e) => e.event)).toEqual([
      "board_display_stale",
      "board_display_unavailable",
    ]);
  });
});
