// The odds board and leads requests of the market store.
//
// The board is read whole first, then as changes since the held revision, 2 s after each reply;
// failures are retried after 1 s, then every 5 s, and the board keeps its data with the error
// text. Every request is recorded for the board diagnostics. Leads are read when their channel
// is confirmed and replaced by newer ones only.

import { applyBoardPayload, BOARD_RESYNC } from "../market/board";
import { sourceHealthNotices } from "../market/health";
import { parseLeads } from "../market/leads";
import { isObject, type JsonObject } from "../market/rules";
import {
  errorKind,
  safeNumber,
  type BoardRequestRecord,
  type BoardStateRecord,
} from "./boardDiagnostics";
import { errorCode, errorMessage } from "./errors";
import type { MarketStore } from "./store";
import { BOARD_EVERY_MS, TEXT, TWO_PLATFORMS, sameList } from "./storeShared";

/** One board request: the whole board first, then the changes since the held revision. */
export async function requestBoard(store: MarketStore): Promise<void> {
  if (store.stopped || store.boardBusy || !store.board.available || !store.directoryReady) return;
  store.boardBusy = true;
  const generation = store.directoryGeneration;
  const sequence = (store.boardRequestSequence += 1);
  const startMono = (store.boardRequestMono = store.time.mono());
  store.boardRequestStarted = store.time.wall();
  let reply: unknown;
  let received = false;
  let receivedAt = 0;
  let requestMs = 0;
  let applyMs: number | null = null;
  try {
    const held = store.board;
    const input = held.loaded
      ? { since: String(held.revision), board: held.id, ...(store.multi ? { diff: 1 } : {}) }
      : null;
    reply = await store.transport.request(store.multi ? "board_multi" : "board", input);
    received = true;
    receivedAt = store.time.wall();
    requestMs = Math.round(store.time.mono() - startMono);
    if (store.stopped || generation !== store.directoryGeneration) return;
    if (store.multi && !(isObject(reply) && sameList(reply.sources, store.sources))) {
      store.clearView();
      return;
    }
    const applyStart = store.time.mono();
    const allowed = store.multi ? store.sources : TWO_PLATFORMS;
    const result = applyBoardPayload(
      store.board,
      reply,
      store.origin,
      receivedAt,
      store.multi,
      allowed,
    );
    applyMs = Math.round(store.time.mono() - applyStart);
    const fields = isObject(reply) ? reply : {};
    if ("server_time_ms" in fields) {
      store.clock.accept(fields.server_time_ms, store.time.mono() - startMono);
    }
    store.boardFailures = 0;
    store.boardDue = store.now + BOARD_EVERY_MS;
    store.board = result.state;
    store.boardDiagnostics.record({
      ...requestRecord(store, sequence, receivedAt, requestMs, applyMs, fields),
      computed_at_ms: result.state.computedAt,
      revision: result.state.revision,
      changed: result.changed,
      result: 0,
      error_kind: 0,
    });
    const paused = store.updateBoardDisplay();
    if (result.changed || paused) store.changed();
  } catch (error) {
    if (store.stopped || generation !== store.directoryGeneration) return;
    if (errorCode(error) === BOARD_RESYNC) {
      store.resetBoard();
      store.boardDue = store.now + 1_000;
      store.updateBoardDisplay();
      store.changed();
      return;
    }
    const fields = received && isObject(reply) ? reply : null;
    store.boardDiagnostics.record({
      ...requestRecord(
        store,
        sequence,
        received ? receivedAt : 0,
        received ? requestMs : Math.round(store.time.mono() - startMono),
        applyMs ?? 0,
        fields,
      ),
      computed_at_ms: fields ? safeNumber(fields.computed_at_ms) : null,
      revision: fields ? safeNumber(fields.revision) : null,
      changed: false,
      result: 1,
      error_kind: errorKind(error),
    });
    store.boardFailures += 1;
    store.boardDue = store.now + (store.boardFailures === 1 ? 1_000 : 5_000);
    const code = errorCode(error);
    if (code === "unauthorized" || code === "forbidden") store.clearView();
    const text =
      code === "unsupported"
        ? TEXT.boardUnsupported
        : (errorMessage(error) ?? TEXT.boardUnavailable);
    const textChanged = text !== store.board.error;
    if (textChanged) store.board = { ...store.board, error: text };
    const paused = store.updateBoardDisplay();
    if (textChanged || paused) store.changed();
  } finally {
    store.boardBusy = false;
  }
}

/** The request record's common keys; `fields` is the reply (null when none arrived). */
function requestRecord(
  store: MarketStore,
  sequence: number,
  receivedAt: number,
  requestMs: number,
  applyMs: number,
  fields: JsonObject | null,
): Omit<BoardRequestRecord, "computed_at_ms" | "revision" | "changed" | "result" | "error_kind"> {
  const serverTime = fields ? safeNumber(fields.server_time_ms) : null;
  const computedAt = fields ? safeNumber(fields.computed_at_ms) : null;
  return {
    request_seq: sequence,
    request_started_at_ms: store.boardRequestStarted,
    received_at_ms: receivedAt,
    request_ms: requestMs,
    apply_ms: applyMs,
    round_trip_ms: fields ? safeNumber(fields.round_trip_ms) : null,
    server_time_ms: serverTime,
    server_computed_age_ms:
      serverTime !== null && computedAt !== null ? safeNumber(serverTime - computedAt) : null,
    clock_offset_ms: store.now - store.time.wall(),
    full: fields !== null && fields.full === true,
  };
}

export async function requestLeads(store: MarketStore): Promise<void> {
  if (store.stopped || store.leadsBusy || !store.leads.available) return;
  store.leadsBusy = true;
  try {
    const reply = await store.transport.request("leads", null);
    if (!store.stopped) takeLeads(store, reply);
  } catch (error) {
    if (!store.stopped) {
      store.leads = { ...store.leads, error: errorMessage(error) ?? TEXT.leadsUnavailable };
    }
  } finally {
    store.leadsBusy = false;
    if (!store.stopped) store.changed();
  }
}

/** Keeps a leads object unless it is older than the held one; a bad one only sets the error. */
export function takeLeads(store: MarketStore, value: unknown): void {
  try {
    const parsed = parseLeads(value, store.origin);
    if (parsed.computedAt >= store.leads.computedAt) {
      store.leads = { ...store.leads, ...parsed, error: "" };
    }
  } catch (error) {
    store.leads = { ...store.leads, error: errorMessage(error) ?? TEXT.leadsUnavailable };
  }
}

/** The board state record of one freshness check. */
export function boardStateRecord(store: MarketStore, threshold: number): BoardStateRecord {
  const wall = store.time.wall();
  const market = store.now;
  const mono = store.time.mono();
  const board = store.board;
  const lijiStale =
    store.sources.includes("liji") &&
    sourceHealthNotices(store.health, market, ["liji"]).some((n) => n.kind === "stale");
  return {
    loaded: board.loaded,
    wall_now_ms: wall,
    market_now_ms: market,
    received_at_ms: board.receivedAt,
    computed_at_ms: board.computedAt,
    threshold_ms: threshold,
    clock_offset_ms: market - wall,
    ...store.clock.diagnosticState(),
    revision: board.revision,
    match_count: board.matches.size,
    liji_stale: lijiStale,
    request_busy: store.boardBusy,
    request_seq: store.boardRequestSequence,
    request_started_at_ms: store.boardRequestStarted,
    request_age_ms: store.boardBusy ? Math.round(mono - store.boardRequestMono) : 0,
    request_due_in_ms: Math.round(store.boardDue - market),
    tick_gap_ms: Math.round(store.tickGap),
    directory_ready: store.directoryReady,
    directory_loaded: store.directoryLoaded,
    live_state: store.live.status === "connecting" ? 0 : store.live.status === "connected" ? 1 : 2,
  };
}
