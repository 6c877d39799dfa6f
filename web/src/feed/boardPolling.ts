// The odds board and the leads of the market store, and their requests.
//
// The board is read whole first, then as changes since the held revision, 2 s after each reply;
// failures are retried after 1 s, then every 5 s, and the board keeps its data with the error
// text. Every request is recorded for the board diagnostics, which also decide when the screens
// stop using a stale or failing board (`display`). Leads are read when their channel is
// confirmed and replaced by newer ones only.

import { applyBoardPayload, emptyBoard, BOARD_RESYNC, type BoardState } from "../market/board";
import { parseLeads } from "../market/leads";
import type { PlatformId } from "../market/platforms";
import { isObject, type JsonObject } from "../market/rules";
import type { ServerClock } from "../market/serverClock";
import {
  BoardDiagnostics,
  DisplayStall,
  errorKind,
  isBoardStale,
  safeNumber,
  type BoardRequestRecord,
} from "./boardDiagnostics";
import { errorCode, errorMessage } from "./errors";
import {
  BOARD_EVERY_MS,
  BOARD_FIRST_RETRY_MS,
  BOARD_LATER_RETRY_MS,
  BOARD_RESYNC_MS,
  TEXT,
  TWO_PLATFORMS,
  sameList,
} from "./storeShared";
import type { LeadsState, MarketTransport, TimeSources } from "./types";

/** What the board needs of its store. */
export interface BoardHost {
  readonly transport: MarketTransport;
  readonly clock: ServerClock;
  readonly time: TimeSources;
  readonly stopped: boolean;
  /** Server-clock now. */
  readonly now: number;
  readonly multi: boolean;
  readonly sources: readonly PlatformId[];
  readonly origin: string;
  readonly directoryReady: boolean;
  /** Moves whenever the directory's data is thrown away; older replies are dropped. */
  readonly directoryGeneration: number;
  changed(): void;
  /** Resets the directory part of the store and forgets its permission view. */
  clearView(): void;
}

const emptyLeads = (available: boolean): LeadsState => ({
  available,
  live: false,
  computedAt: 0,
  matches: 0,
  comparable: 0,
  floor: 0,
  freshMs: 60_000,
  leads: [],
  error: "",
});

export class BoardPoller {
  board: BoardState;
  busy = false;
  /** Server-clock time from which the next request may start. */
  due = 0;
  /** Consecutive failed requests. */
  failures = 0;
  requestSequence = 0;
  /** Wall-clock start of the last request, Unix ms. */
  requestStarted = 0;
  /** Monotonic start of the last request. */
  requestMono = 0;
  leads: LeadsState;
  leadsBusy = false;
  readonly diagnostics: BoardDiagnostics;
  /** While paused the screens do not use the board. */
  readonly display: DisplayStall;

  constructor(
    private readonly host: BoardHost,
    available: boolean,
  ) {
    this.board = emptyBoard(available);
    this.leads = emptyLeads(available);
    this.diagnostics = new BoardDiagnostics((event, details) =>
      host.transport.diagnostic(event, details),
    );
    this.display = new DisplayStall((event, details) => this.diagnostics.emit(event, details));
  }

  setAvailable(board: boolean, leads: boolean): void {
    if (board !== this.board.available) this.board = { ...this.board, available: board };
    if (leads !== this.leads.available) this.leads = { ...this.leads, available: leads };
  }

  /** Whether the next board request may start now. */
  isDue(now: number): boolean {
    return this.board.available && this.host.directoryReady && !this.busy && now >= this.due;
  }

  /** The board back to not loaded; the next request reads it whole, at once. */
  reset(): void {
    this.board = emptyBoard(this.board.available);
    this.due = 0;
    this.failures = 0;
  }

  /** Runs the display pause check; answers whether the pause changed. */
  updateDisplay(): boolean {
    const { board, host } = this;
    const stale = isBoardStale(
      board.loaded,
      host.time.wall() - board.receivedAt,
      host.now - board.computedAt,
    );
    return this.display.check(board.loaded, stale, board.error !== "", host.time.mono());
  }

  /** One board request: the whole board first, then the changes since the held revision. */
  async load(): Promise<void> {
    const host = this.host;
    if (host.stopped || this.busy || !this.board.available || !host.directoryReady) return;
    this.busy = true;
    const generation = host.directoryGeneration;
    const sequence = (this.requestSequence += 1);
    const startMono = (this.requestMono = host.time.mono());
    this.requestStarted = host.time.wall();
    const gone = () => host.stopped || generation !== host.directoryGeneration;
    let reply: unknown;
    let received = false;
    let receivedAt = 0;
    let requestMs = 0;
    let applyMs: number | null = null;
    try {
      const held = this.board;
      const input = held.loaded
        ? { since: String(held.revision), board: held.id, ...(host.multi ? { diff: 1 } : {}) }
        : null;
      reply = await host.transport.request(host.multi ? "board_multi" : "board", input);
      received = true;
      receivedAt = host.time.wall();
      requestMs = Math.round(host.time.mono() - startMono);
      if (gone()) return;
      if (host.multi && !(isObject(reply) && sameList(reply.sources, host.sources))) {
        host.clearView();
        return;
      }
      const applyStart = host.time.mono();
      const allowed = host.multi ? host.sources : TWO_PLATFORMS;
      const result = applyBoardPayload(
        this.board,
        reply,
        host.origin,
        receivedAt,
        host.multi,
        allowed,
      );
      applyMs = Math.round(host.time.mono() - applyStart);
      const fields = isObject(reply) ? reply : {};
      if ("server_time_ms" in fields) {
        host.clock.accept(fields.server_time_ms, host.time.mono() - startMono);
      }
      this.failures = 0;
      this.due = host.now + BOARD_EVERY_MS;
      this.board = result.state;
      this.diagnostics.record({
        ...this.requestRecord(sequence, receivedAt, requestMs, applyMs, fields),
        computed_at_ms: result.state.computedAt,
        revision: result.state.revision,
        changed: result.changed,
        result: 0,
        error_kind: 0,
      });
      const paused = this.updateDisplay();
      if (result.changed || paused) host.changed();
    } catch (error) {
      if (gone()) return;
      this.failed(
        error,
        sequence,
        startMono,
        received ? { reply, receivedAt, requestMs } : null,
        applyMs,
      );
    } finally {
      this.busy = false;
    }
  }

  private failed(
    error: unknown,
    sequence: number,
    startMono: number,
    arrival: { reply: unknown; receivedAt: number; requestMs: number } | null,
    applyMs: number | null,
  ): void {
    const host = this.host;
    const code = errorCode(error);
    if (code === BOARD_RESYNC) {
      this.reset();
      this.due = host.now + BOARD_RESYNC_MS;
      this.updateDisplay();
      host.changed();
      return;
    }
    const fields = arrival && isObject(arrival.reply) ? arrival.reply : null;
    this.diagnostics.record({
      ...this.requestRecord(
        sequence,
        arrival ? arrival.receivedAt : 0,
        arrival ? arrival.requestMs : Math.round(host.time.mono() - startMono),
        applyMs ?? 0,
        fields,
      ),
      computed_at_ms: fields ? safeNumber(fields.computed_at_ms) : null,
      revision: fields ? safeNumber(fields.revision) : null,
      changed: false,
      result: 1,
      error_kind: errorKind(error),
    });
    this.failures += 1;
    this.due = host.now + (this.failures === 1 ? BOARD_FIRST_RETRY_MS : BOARD_LATER_RETRY_MS);
    if (code === "unauthorized" || code === "forbidden") host.clearView();
    const text =
      code === "unsupported"
        ? TEXT.boardUnsupported
        : (errorMessage(error) ?? TEXT.boardUnavailable);
    const textChanged = text !== this.board.error;
    if (textChanged) this.board = { ...this.board, error: text };
    const paused = this.updateDisplay();
    if (textChanged || paused) host.changed();
  }

  /** The request record's common keys; `fields` is the reply (null when none arrived). */
  private requestRecord(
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
      request_started_at_ms: this.requestStarted,
      received_at_ms: receivedAt,
      request_ms: requestMs,
      apply_ms: applyMs,
      round_trip_ms: fields ? safeNumber(fields.round_trip_ms) : null,
      server_time_ms: serverTime,
      server_computed_age_ms:
        serverTime !== null && computedAt !== null ? safeNumber(serverTime - computedAt) : null,
      clock_offset_ms: this.host.now - this.host.time.wall(),
      full: fields !== null && fields.full === true,
    };
  }

  // ---- leads ----

  /** The "leads:all" channel was confirmed: live, and read the leads. */
  leadsConfirmed(): void {
    this.leads = { ...this.leads, live: true, error: "" };
    void this.loadLeads();
  }

  /** The "leads:all" channel was refused. */
  leadsRefused(): void {
    this.leads = { ...this.leads, live: false, error: TEXT.leadsLost };
  }

  /** The push connection dropped. */
  leadsDown(): void {
    this.leads = { ...this.leads, live: false };
  }

  /** The directory part was reset. */
  resetLeads(): void {
    this.leads = { ...this.leads, live: false, leads: [], computedAt: 0 };
  }

  async loadLeads(): Promise<void> {
    const host = this.host;
    if (host.stopped || this.leadsBusy || !this.leads.available) return;
    this.leadsBusy = true;
    try {
      const reply = await host.transport.request("leads", null);
      if (!host.stopped) this.acceptLeads(reply);
    } catch (error) {
      if (!host.stopped) {
        this.leads = { ...this.leads, error: errorMessage(error) ?? TEXT.leadsUnavailable };
      }
    } finally {
      this.leadsBusy = false;
      if (!host.stopped) host.changed();
    }
  }

  /** Keeps a leads object unless it is older than the held one; a bad one only sets the error. */
  acceptLeads(value: unknown): void {
    try {
      const parsed = parseLeads(value, this.host.origin);
      if (parsed.computedAt >= this.leads.computedAt) {
        this.leads = { ...this.leads, ...parsed, error: "" };
      }
    } catch (error) {
      this.leads = { ...this.leads, error: errorMessage(error) ?? TEXT.leadsUnavailable };
    }
  }
}
