// Board freshness and what the page reports about it to the diagnostics log.
//
// BoardDiagnostics keeps the last 12 board request records, runs the periodic freshness check
// and emits state events (stale, still stale every 10 s, recovered or unavailable, health every
// 30 s). DisplayStall decides when the screens stop using the board: at once after a failed
// request, or after the board has been seen stale for 2 s. Sending never fails the caller.

import type { JsonObject } from "../market/rules";
import { errorCode } from "./errors";

export const FRESHNESS_THRESHOLD_MS = 20_000;
const HISTORY_SIZE = 12;
const STALE_REMINDER_MS = 10_000;
const HEALTH_REMINDER_MS = 30_000;
const DISPLAY_GRACE_MS = 2_000;

export type DiagnosticSink = (event: string, details: JsonObject) => unknown;

/** Loaded and either age above the threshold. */
export function isBoardStale(
  loaded: boolean,
  receivedAge: number,
  computedAge: number,
  threshold = FRESHNESS_THRESHOLD_MS,
): boolean {
  return loaded && (receivedAge > threshold || computedAge > threshold);
}

/** The value rounded when it is a finite number within the safe range, else null. */
export function safeNumber(value: unknown): number | null {
  return typeof value === "number" &&
    Number.isFinite(value) &&
    Math.abs(value) <= Number.MAX_SAFE_INTEGER
    ? Math.round(value)
    : null;
}

const ERROR_KINDS = [
  "network",
  "unauthorized",
  "forbidden",
  "protocol",
  "cancelled",
  "busy",
  "unsupported",
  "configuration",
];

/** 1-8 for the known failure codes, 9 for anything else. */
export function errorKind(error: unknown): number {
  const code = errorCode(error);
  const index = code === undefined ? -1 : ERROR_KINDS.indexOf(code);
  return index >= 0 ? index + 1 : 9;
}

/** One board request as recorded by the board cycle. */
export type BoardRequestRecord = {
  request_seq: number;
  request_started_at_ms: number;
  received_at_ms: number | null;
  request_ms: number | null;
  apply_ms: number | null;
  round_trip_ms: number | null;
  computed_at_ms: number | null;
  server_time_ms: number | null;
  server_computed_age_ms: number | null;
  clock_offset_ms: number | null;
  revision: number | null;
  full: boolean;
  changed: boolean;
  result: 0 | 1;
  error_kind: number;
};

/** The board state record built by the store for each check. */
export type BoardStateRecord = JsonObject & {
  loaded: boolean;
  wall_now_ms: number;
  market_now_ms: number;
  received_at_ms: number;
  computed_at_ms: number;
  threshold_ms: number;
  clock_offset_ms: number;
};

export class BoardDiagnostics {
  history: BoardRequestRecord[] = [];
  staleSince: number | null = null;
  lastLog: number | null = null;
  lastCheck: number | null = null;

  constructor(private readonly sink: DiagnosticSink) {}

  emit(event: string, details: JsonObject): void {
    try {
      const sent = this.sink(event, details);
      if (sent instanceof Promise) sent.catch(() => undefined);
    } catch {
      // diagnostics never fail the caller
    }
  }

  record(entry: BoardRequestRecord): void {
    this.history.push(entry);
    if (this.history.length > HISTORY_SIZE) this.history.shift();
    if (entry.result === 1) this.emit("board_request_failed", { ...entry });
  }

  /** Emits the check and at most one state event; answers whether the board is stale. */
  check(state: BoardStateRecord, now: number): boolean {
    const receivedAge = state.wall_now_ms - state.received_at_ms;
    const computedAge = state.market_now_ms - state.computed_at_ms;
    const stale = isBoardStale(state.loaded, receivedAge, computedAge, state.threshold_ms);
    this.emit("board_check", {
      loaded: state.loaded,
      wall_now_ms: state.wall_now_ms,
      received_age_ms: receivedAge,
      computed_age_ms: computedAge,
      threshold_ms: state.threshold_ms,
      clock_offset_ms: state.clock_offset_ms ?? null,
      clock_best_round_trip_ms: state.clock_best_round_trip_ms ?? null,
      liji_stale: state.liji_stale ?? false,
    });
    const record: JsonObject = {
      ...state,
      received_age_ms: receivedAge,
      computed_age_ms: computedAge,
      receive_expired: receivedAge > state.threshold_ms,
      compute_expired: computedAge > state.threshold_ms,
      check_gap_ms: this.lastCheck === null ? 0 : Math.round(now - this.lastCheck),
      history: this.history.map((entry) => ({ ...entry })),
    };
    this.lastCheck = now;

    let event: string | null = null;
    if (stale && this.staleSince === null) {
      this.staleSince = now;
      event = "board_stale";
    } else if (!stale && this.staleSince !== null) {
      record.stall_duration_ms = Math.round(now - this.staleSince);
      this.staleSince = null;
      event = state.loaded ? "board_recovered" : "board_unavailable";
    } else if (
      this.lastLog === null ||
      now - this.lastLog >= (stale ? STALE_REMINDER_MS : HEALTH_REMINDER_MS)
    ) {
      event = stale ? "board_still_stale" : "board_health";
    }
    if (event !== null) {
      if (this.staleSince !== null) record.stall_duration_ms = Math.round(now - this.staleSince);
      this.lastLog = now;
      this.emit(event, record);
    }
    return stale;
  }
}

export class DisplayStall {
  paused = false;
  firstStale: number | null = null;
  pausedAt: number | null = null;

  constructor(private readonly sink: DiagnosticSink) {}

  /** Answers whether the pause changed. */
  check(loaded: boolean, stale: boolean, hasError: boolean, now: number): boolean {
    if (!loaded || !stale) this.firstStale = null;
    else if (this.firstStale === null) this.firstStale = now;
    const graceOver = this.firstStale !== null && now - this.firstStale >= DISPLAY_GRACE_MS;
    const pause = loaded && (hasError || (stale && (this.paused || graceOver)));
    if (pause === this.paused) return false;
    this.paused = pause;
    const duration = this.pausedAt === null ? 0 : Math.round(now - this.pausedAt);
    this.pausedAt = pause ? now : null;
    const event = pause
      ? "board_display_stale"
      : loaded
        ? "board_display_recovered"
        : "board_display_unavailable";
    try {
      const sent = this.sink(event, { loaded, stall_duration_ms: duration });
      if (sent instanceof Promise) sent.catch(() => undefined);
    } catch {
      // diagnostics never fail the caller
    }
    return true;
  }
}
