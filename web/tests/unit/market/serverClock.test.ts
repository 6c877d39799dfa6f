import { ServerClock } from "../../../src/market/serverClock";

/** A clock driven by hand: `at(mono, wall)` moves both sources. */
function manualClock(mono = 0, wall = 1_700_000_000_000) {
  const time = { mono, wall };
  const clock = new ServerClock({ mono: () => time.mono, wall: () => time.wall });
  const at = (nextMono: number, nextWall = time.wall + (nextMono - time.mono)) => {
    time.mono = nextMono;
    time.wall = nextWall;
  };
  return { clock, at };
}

describe("ServerClock samples", () => {
  test.each([
    ["server time 0", 0, 0],
    ["server time 1.5", 1.5, 0],
    ["server time null", null, 0],
    ["server time a text", "1000", 0],
    ["round trip 10,001", 1_000, 10_001],
    ["round trip negative", 1_000, -1],
    ["round trip NaN", 1_000, NaN],
  ])("%s is refused and changes nothing", (_name, server, roundTrip) => {
    const { clock, at } = manualClock();
    clock.accept(500, 20);
    const state = clock.diagnosticState();
    at(10);
    expect(() => clock.accept(server, roundTrip)).toThrow(/^服务器时间无效。$/);
    expect(clock.diagnosticState()).toEqual(state);
    expect(clock.now()).toBe(530);
  });

  test("a round trip of 10,000 is accepted; an absent one counts as 0", () => {
    const { clock } = manualClock();
    clock.accept(1_000, 10_000);
    expect(clock.now()).toBe(11_000);
    const other = manualClock().clock;
    other.accept(1_000);
    expect(other.now()).toBe(1_000);
  });

  test("answers 0 before any sample", () => {
    expect(manualClock().clock.now()).toBe(0);
  });

  test("takes the tightest bound of the samples", () => {
    const { clock, at } = manualClock();
    clock.accept(1_000, 50);
    at(80);
    clock.accept(1_100, 10);
    at(100);
    // 1,050 + 100 = 1,150 and 1,110 + 20 = 1,130.
    expect(clock.now()).toBe(1_130);
    expect(clock.diagnosticState().clock_best_round_trip_ms).toBe(10);
  });

  test("never goes back, even for a lower new bound", () => {
    const { clock, at } = manualClock();
    clock.accept(5_000, 0);
    at(10);
    expect(clock.now()).toBe(5_010);
    clock.accept(4_000, 0);
    expect(clock.now()).toBe(5_010);
    at(1_000);
    expect(clock.now()).toBe(5_010); // the new bound, 4,000 + 990, is still below
    at(1_100);
    expect(clock.now()).toBe(4_000 + 1_090);
  });

  test("rounds a fractional estimate up to a whole millisecond", () => {
    const { clock, at } = manualClock(0.25);
    clock.accept(1_000, 0.5);
    at(1.5);
    expect(clock.now()).toBe(1_002); // 1,000.5 + 1.25
  });

  test("keeps running from the last anchor after every sample expired", () => {
    const { clock, at } = manualClock();
    clock.accept(1_000, 0);
    at(600_000);
    expect(clock.now()).toBe(601_000);
    at(900_000);
    expect(clock.now()).toBe(901_000);
    expect(clock.diagnosticState().clock_best_round_trip_ms).toBe(0);
  });

  test("keeps the newest 30 samples", () => {
    const { clock, at } = manualClock();
    clock.accept(1, 0); // the tightest bound, pushed out by 30 later samples
    for (let i = 0; i < 30; i += 1) clock.accept(1_000_000, 0);
    at(1);
    expect(clock.now()).toBe(1_000_001);
  });

  test("diagnostics describe the last accepted sample", () => {
    const { clock, at } = manualClock(0, 50_000);
    expect(clock.diagnosticState().clock_best_round_trip_ms).toBeNull();
    clock.accept(1_000, 40.4);
    expect(clock.diagnosticState().clock_step_ms).toBe(1_041); // from 0 to 1,040.4 rounded up
    at(100);
    clock.accept(2_000, 10.6);
    expect(clock.diagnosticState()).toEqual({
      clock_sync_at_ms: 50_100,
      clock_sync_server_ms: 2_000,
      clock_round_trip_ms: 11,
      clock_best_round_trip_ms: 41, // 1,040.4 + 100 is still below 2,010.6
      clock_step_ms: 0,
      wake_mono_gap_ms: 0,
      wake_wall_gap_ms: 0,
    });
    // Once every sample expired, a new one moves the estimate on from the old anchor.
    at(700_000);
    expect(clock.now()).toBe(701_041);
    clock.accept(800_000, 0);
    expect(clock.diagnosticState()).toMatchObject({
      clock_step_ms: 98_959,
      clock_best_round_trip_ms: 0,
    });
  });
});

describe("ServerClock interruptions", () => {
  test.each([
    ["500 ms on both clocks", 500, 500, false],
    ["5,000 ms on both clocks", 5_000, 5_000, false],
    ["5,001 ms: the page was suspended", 5_001, 5_001, true],
    ["1,000 ms monotonic, 3,100 ms wall: the wall clock jumped", 1_000, 3_100, true],
    ["1,000 ms monotonic, 3,000 ms wall", 1_000, 3_000, false],
    ["wall clock set back", 1_000, -1_500, true],
    ["monotonic clock went back", -1, -1, true],
  ])("%s", (_name, monoGap, wallGap, expected) => {
    const { clock, at } = manualClock(1_000, 2_000_000);
    at(1_000 + monoGap, 2_000_000 + wallGap);
    expect(clock.interrupted()).toBe(expected);
    expect(clock.diagnosticState()).toMatchObject({
      wake_mono_gap_ms: monoGap,
      wake_wall_gap_ms: wallGap,
    });
  });

  test("each check measures from the previous one", () => {
    const { clock, at } = manualClock();
    at(4_000);
    expect(clock.interrupted()).toBe(false);
    at(8_000);
    expect(clock.interrupted()).toBe(false); // 4 s since the last check, 8 s since creation
  });
});
