// An estimate of the market service's clock (Unix ms) from samples of its time, and detection
// of interruptions of the page's own time (sleep, or a wall-clock jump).
//
// Each sample {server time, round trip} bounds the service's time from above by
// server time + round trip at the moment it was accepted; the estimate is the tightest bound of
// the samples of the last 10 minutes, advanced by the monotonic clock, and never decreases.
// The two time sources are injected so tests can drive them.

export interface ClockSources {
  /** Monotonic milliseconds (may be fractional). */
  mono: () => number;
  /** Wall-clock Unix milliseconds. */
  wall: () => number;
}

export interface ClockDiagnostics {
  clock_sync_at_ms: number;
  clock_sync_server_ms: number;
  clock_round_trip_ms: number;
  clock_best_round_trip_ms: number | null;
  clock_step_ms: number;
  wake_mono_gap_ms: number;
  wake_wall_gap_ms: number;
}

import { MarketCheckError } from "./rules";

interface Sample {
  upper: number;
  mono: number;
  roundTrip: number;
}

const INVALID_TIME = "服务器时间无效。";
const MAX_SAMPLES = 30;
const SAMPLE_LIFETIME_MS = 600_000;
const MAX_ROUND_TRIP_MS = 10_000;
const SUSPEND_GAP_MS = 5_000;
const WALL_DRIFT_MS = 2_000;

const defaultSources: ClockSources = {
  mono: () => performance.now(),
  wall: () => Date.now(),
};

export class ServerClock {
  private readonly mono: () => number;
  private readonly wall: () => number;
  private samples: Sample[] = [];
  private anchor: Sample | null = null;
  private lastReturned = 0;
  private lastMono: number;
  private lastWall: number;
  private syncWall = 0;
  private syncServer = 0;
  private syncRoundTrip = 0;
  private syncStep = 0;
  private wakeMonoGap = 0;
  private wakeWallGap = 0;

  constructor(sources: Partial<ClockSources> = {}) {
    this.mono = sources.mono ?? defaultSources.mono;
    this.wall = sources.wall ?? defaultSources.wall;
    this.lastMono = this.mono();
    this.lastWall = this.wall();
  }

  /** Adds a sample; throws "服务器时间无效。" (clock unchanged) for a bad one. */
  accept(serverTime: unknown, roundTrip: unknown = 0): void {
    if (
      typeof serverTime !== "number" ||
      !Number.isSafeInteger(serverTime) ||
      serverTime <= 0 ||
      typeof roundTrip !== "number" ||
      !Number.isFinite(roundTrip) ||
      roundTrip < 0 ||
      roundTrip > MAX_ROUND_TRIP_MS
    ) {
      throw new MarketCheckError(INVALID_TIME);
    }
    const before = this.now();
    this.samples.push({ upper: serverTime + roundTrip, mono: this.mono(), roundTrip });
    if (this.samples.length > MAX_SAMPLES) this.samples.shift();
    this.syncWall = this.wall();
    this.syncServer = serverTime;
    this.syncRoundTrip = roundTrip;
    this.syncStep = this.now() - before;
  }

  /** The estimate in whole ms; 0 before the first sample. */
  now(): number {
    const t = this.mono();
    this.samples = this.samples.filter((s) => t - s.mono <= SAMPLE_LIFETIME_MS);
    let best = Infinity;
    for (const sample of this.samples) {
      const estimate = estimateAt(sample, t);
      if (estimate <= best) {
        best = estimate; // on a tie the later sample wins
        this.anchor = sample;
      }
    }
    if (this.anchor) {
      this.lastReturned = Math.max(this.lastReturned, Math.ceil(estimateAt(this.anchor, t)));
    }
    return this.lastReturned;
  }

  /** Whether the time since the previous check shows a suspension or a wall-clock jump. */
  interrupted(): boolean {
    const mono = this.mono();
    const wall = this.wall();
    this.wakeMonoGap = mono - this.lastMono;
    this.wakeWallGap = wall - this.lastWall;
    this.lastMono = mono;
    this.lastWall = wall;
    return (
      this.wakeMonoGap > SUSPEND_GAP_MS ||
      this.wakeMonoGap < 0 ||
      Math.abs(this.wakeWallGap - this.wakeMonoGap) > WALL_DRIFT_MS
    );
  }

  diagnosticState(): ClockDiagnostics {
    return {
      clock_sync_at_ms: this.syncWall,
      clock_sync_server_ms: this.syncServer,
      clock_round_trip_ms: Math.round(this.syncRoundTrip),
      clock_best_round_trip_ms: this.anchor ? Math.ceil(this.anchor.roundTrip) : null,
      clock_step_ms: Math.round(this.syncStep),
      wake_mono_gap_ms: Math.round(this.wakeMonoGap),
      wake_wall_gap_ms: Math.round(this.wakeWallGap),
    };
  }
}

function estimateAt(sample: Sample, t: number): number {
  return sample.upper + Math.max(0, t - sample.mono);
}
