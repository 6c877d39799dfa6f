// What the page knows about the market during one market connection.
//
// MarketStore is a plain mutable object: screens read its fields while they render, and the
// store calls `changed` after every change (the feed client batches those into renders). It reads
// the event directory page by page, keeps the service's subscription record in step with the
// wanted selection, follows platform health and leads from push messages, and polls the odds
// board. All due times are server-clock values (`now`, 0 until the first clock sample); the tick
// (every 500 ms) starts whatever is due. Events listed in the service's subscription record get
// a quote stream each (`entries`). One store serves one connection; `stop` ends it for good and
// every reply that arrives afterwards is dropped.
//
// The larger steps live beside it: directoryReader (paged reads), storeStreams (per-event
// streams), boardPolling (board and leads requests), boardDiagnostics (freshness).

import { emptyBoard, type BoardState } from "../market/board";
import type { DirectoryRow } from "../market/directory";
import type { Group } from "../market/groups";
import type { HealthRow } from "../market/health";
import { isPlatformId, type PlatformId } from "../market/platforms";
import { MarketCheckError, isDecimalText, isObject, type JsonObject } from "../market/rules";
import { ServerClock } from "../market/serverClock";
import {
  BoardDiagnostics,
  DisplayStall,
  FRESHNESS_THRESHOLD_MS,
  isBoardStale,
} from "./boardDiagnostics";
import { requestBoard, requestLeads, takeLeads, boardStateRecord } from "./boardPolling";
import { readDirectory } from "./directoryReader";
import { errorCode, errorMessage } from "./errors";
import type { EventStream } from "./eventStream";
import {
  MULTI_DIRECTORY_EVERY_MS,
  PRUNE_EVERY_MS,
  RETRY_MS,
  TEXT,
  TWO_PLATFORMS,
  greaterRevision,
  hasBoth,
  isPlatformList,
  type DirectoryRead,
} from "./storeShared";
import { followSelection, requestSnapshot, streamMessage } from "./storeStreams";
import type {
  Channel,
  DesiredSelection,
  LeadsState,
  LiveStatus,
  MarketTransport,
  Selection,
  SelectionEvent,
  TimeSources,
} from "./types";

/** The stream of one event of the subscription record, by its group id. */
export interface StreamEntry {
  generation: string;
  kind: Group["kind"];
  members: readonly DirectoryRow[];
  stream: EventStream;
  /** The push channel has been confirmed. */
  subscribed: boolean;
  /** Server-clock time before which no snapshot is asked for. */
  retryAt: number;
  /** The stream's sync id of the snapshot request in flight. */
  pending: number | null;
}

const defaultTime: TimeSources = { mono: () => performance.now(), wall: () => Date.now() };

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

/** The service's subscription record, keeping only well-formed events. */
function toSelection(reply: unknown): Selection {
  const record = isObject(reply) ? reply : {};
  const events = Array.isArray(record.events) ? (record.events as unknown[]) : [];
  return {
    version: typeof record.version === "string" ? record.version : "0",
    limit: typeof record.limit === "number" ? record.limit : 100,
    events: events.filter(
      (e): e is SelectionEvent =>
        isObject(e) &&
        typeof e.event_id === "string" &&
        typeof e.channel === "string" &&
        typeof e.generation === "string",
    ),
  };
}

export class MarketStore {
  readonly transport: MarketTransport;
  readonly changed: () => void;
  readonly clock: ServerClock;
  readonly time: TimeSources;
  sources: readonly PlatformId[];

  origin = "fixture";
  multi = false;
  directory: readonly DirectoryRow[] = [];
  directoryReady = false;
  directoryLoaded = false;
  directoryRevision = "0";
  directoryView = "";
  windowMs = 21_600_000;
  pruneAt = 0;
  directoryBusy = false;
  directoryDue = 0;
  directoryRead: DirectoryRead | null = null;
  directoryGeneration = 0;

  selection: Selection = { version: "0", limit: 100, events: [] };
  desired: DesiredSelection = { browsing: [], monitoring: [] };
  applied = "";
  dirty = false;
  selectionBusy = false;
  retrySelection = 0;
  entries = new Map<string, StreamEntry>();
  snapshotsInFlight = 0;

  /** Health rows by source + "/" + scope; replaced (never changed in place) on each update. */
  health: ReadonlyMap<string, HealthRow> = new Map();
  live: LiveStatus = { status: "connecting", error: "" };
  /** Error texts by key, oldest first; the last one is `error`. */
  errors = new Map<string, string>();

  initialized = false;
  initializing = false;
  /** Monotonic time of the next start after a failed one. */
  retryInitialization = 0;
  stopped = false;

  board: BoardState;
  boardBusy = false;
  boardDue = 0;
  boardFailures = 0;
  boardRequestSequence = 0;
  boardRequestStarted = 0;
  boardRequestMono = 0;
  leads: LeadsState;
  leadsBusy = false;
  readonly boardDiagnostics: BoardDiagnostics;
  readonly boardDisplay: DisplayStall;

  tickMono = 0;
  tickGap = 0;
  private ticked = false;

  constructor(
    transport: MarketTransport,
    changed: () => void,
    clock?: ServerClock,
    sources?: readonly string[],
    time: TimeSources = defaultTime,
  ) {
    const list = sources ?? TWO_PLATFORMS;
    if (!isPlatformList(list)) throw new MarketCheckError(TEXT.badSources);
    this.transport = transport;
    this.changed = changed;
    this.time = time;
    this.clock = clock ?? new ServerClock(time);
    this.sources = [...list];
    this.board = emptyBoard(hasBoth(this.sources));
    this.leads = emptyLeads(hasBoth(this.sources));
    this.boardDiagnostics = new BoardDiagnostics((event, details) =>
      this.transport.diagnostic(event, details),
    );
    this.boardDisplay = new DisplayStall((event, details) =>
      this.boardDiagnostics.emit(event, details),
    );
  }

  /** The server-clock estimate, Unix ms. */
  get now(): number {
    return this.clock.now();
  }

  /** The most recently set error text, or "". */
  get error(): string {
    let last = "";
    for (const text of this.errors.values()) last = text;
    return last;
  }

  // ---- life cycle ----

  async start(): Promise<void> {
    if (this.stopped || this.initialized || this.initializing) return;
    this.initializing = true;
    try {
      const generation = this.directoryGeneration;
      const [directory, selection, health] = await Promise.allSettled([
        this.loadDirectory(),
        this.transport.request("selection", null).then((reply) => {
          if (!this.stopped && generation === this.directoryGeneration) {
            this.selection = toSelection(reply);
          }
        }),
        this.transport.request("health", null).then((reply) => this.takeHealth(reply)),
      ]);
      if (this.stopped) return;
      for (const result of [directory, selection, health]) {
        if (result.status === "rejected") throw result.reason;
      }
      if (!this.directoryLoaded) throw new MarketCheckError(TEXT.directoryIncomplete);
      this.initialized = true;
      this.recover("initialization");
      this.applied = "";
      await this.syncSelection();
    } catch (error) {
      // On the monotonic clock: a start can fail before the server clock has its first sample.
      this.retryInitialization = this.time.mono() + RETRY_MS;
      this.fail(error, "initialization");
    } finally {
      this.initializing = false;
    }
  }

  stop(): void {
    this.stopped = true;
    this.dropStreams();
    this.directory = [];
    this.directoryRead = null;
  }

  fail(error: unknown, key = "runtime"): void {
    if (this.stopped) return;
    this.errors.delete(key);
    this.errors.set(key, errorMessage(error) ?? TEXT.fallback);
    this.changed();
  }

  recover(key: string): void {
    this.errors.delete(key);
  }

  tick(): void {
    if (this.stopped) return;
    const mono = this.time.mono();
    this.tickGap = this.ticked ? mono - this.tickMono : 0;
    this.tickMono = mono;
    this.ticked = true;
    const now = this.now;

    if (!this.initialized && !this.initializing && mono >= this.retryInitialization) {
      void this.start();
    }
    // A due sync waits until it can run, so a sync asked for during a reset is not lost.
    if (this.retrySelection && now >= this.retrySelection && this.canSyncSelection()) {
      this.retrySelection = 0;
      void this.syncSelection();
    }
    if (this.initialized && this.directoryDue && now >= this.directoryDue && !this.directoryBusy) {
      this.directoryDue = 0;
      this.loadDirectory().catch(() => {
        if (this.stopped) return;
        // An earlier read asked for by the failure itself (a changed view: 500 ms) is kept.
        const retry = this.now + MULTI_DIRECTORY_EVERY_MS;
        this.directoryDue = this.directoryDue ? Math.min(this.directoryDue, retry) : retry;
      });
    }
    if (this.directoryLoaded && this.pruneAt && now >= this.pruneAt) {
      const kept = this.current(this.directory);
      if (kept.length !== this.directory.length) {
        this.directory = kept;
        this.changed();
      }
    }
    if (this.board.available && this.directoryReady && !this.boardBusy && now >= this.boardDue) {
      void this.loadBoard();
    }
    for (const [id, entry] of this.entries) this.snapshotIfNeeded(id, entry);
  }

  // ---- directory ----

  /** Rows still inside the window after kickoff (a null kickoff stays); schedules the next
   * pruning. */
  current(rows: readonly DirectoryRow[]): DirectoryRow[] {
    const now = this.now;
    this.pruneAt = now + PRUNE_EVERY_MS;
    const oldest = now - this.windowMs;
    return rows.filter(
      (row) =>
        "kickoff_at_ms" in row &&
        (row.kickoff_at_ms === null || (row.kickoff_at_ms as number) > oldest),
    );
  }

  setDirectory(rows: readonly DirectoryRow[]): void {
    this.directory = this.current(rows);
  }

  async loadDirectory(): Promise<void> {
    if (this.stopped || this.directoryBusy) return;
    this.directoryBusy = true;
    try {
      await readDirectory(this);
    } catch (error) {
      if (this.stopped) return;
      const code = errorCode(error);
      if (code === "unauthorized" || code === "forbidden") this.clearView();
      if (code !== "network") {
        this.directoryRead = null;
        if (!this.directoryLoaded) {
          this.directoryGeneration += 1;
          this.directoryReady = false;
          this.directory = [];
          this.resetBoard();
        }
      }
      this.fail(error, "directory");
      throw error;
    } finally {
      this.directoryBusy = false;
    }
  }

  /** Forgets the directory part of the store while it keeps running. */
  clearData(): void {
    this.directoryGeneration += 1;
    this.directoryReady = false;
    this.directoryLoaded = false;
    this.directory = [];
    this.health = new Map();
    this.resetBoard();
    this.leads = { ...this.leads, live: false, leads: [], computedAt: 0 };
    this.desired = { browsing: [], monitoring: [] };
    this.selection = { ...this.selection, events: [] };
    this.dropStreams();
    this.applied = "";
    this.retrySelection = this.now + 1;
    this.changed();
  }

  /** Also forgets the permission view and reads the directory again shortly. */
  clearView(): void {
    this.clearData();
    this.directoryRead = null;
    this.directoryRevision = "0";
    this.directoryView = "";
    this.directoryDue = this.now + 500;
  }

  private takeHealth(reply: unknown): void {
    const rows = isObject(reply) ? reply.sources : undefined;
    if (
      !Array.isArray(rows) ||
      !rows.every(
        (row) =>
          isObject(row) &&
          isPlatformId(row.source) &&
          this.sources.includes(row.source) &&
          isDecimalText(row.revision),
      )
    ) {
      throw new MarketCheckError(TEXT.healthInvalid);
    }
    if (this.stopped) return;
    const health = new Map(this.health);
    for (const row of rows as HealthRow[]) health.set(`${row.source}/${row.scope}`, row);
    this.health = health;
  }

  // ---- selection ----

  private canSyncSelection(): boolean {
    return !this.stopped && !this.selectionBusy && this.directoryLoaded && this.initialized;
  }

  /** Brings the service's subscription record and the push channels in line with `desired`. */
  async syncSelection(): Promise<void> {
    if (!this.canSyncSelection()) return;
    this.selectionBusy = true;
    try {
      do {
        this.dirty = false;
        const desired = this.desired;
        const text = JSON.stringify(desired);
        const generation = this.directoryGeneration;
        if (text === this.applied) break;
        const body = () => ({
          version: this.selection.version,
          browsing: [...desired.browsing],
          monitoring: [...desired.monitoring],
        });
        let reply: unknown;
        try {
          reply = await this.transport.request("selection", body());
        } catch (error) {
          if (errorCode(error) !== "conflict") throw error;
          // Someone else changed the record: take its version and try once more.
          this.selection = toSelection(await this.transport.request("selection", null));
          reply = await this.transport.request("selection", body());
        }
        if (this.stopped || generation !== this.directoryGeneration) return;
        this.selection = toSelection(reply);
        this.applied = text;
        followSelection(this);
        await this.transport.channels(this.channelList());
        if (this.stopped) return;
        this.recover("selection");
        this.changed();
      } while (this.dirty);
    } catch (error) {
      this.retrySelection = this.now + RETRY_MS;
      this.applied = "";
      if (errorCode(error) === "selection" && !this.directoryDue) {
        this.directoryDue = this.now + 500;
      }
      this.fail(error, "selection");
    } finally {
      this.selectionBusy = false;
      if (!this.stopped) this.changed();
    }
  }

  /** The platforms' status channels, the leads channel, then the subscribed events' channels. */
  channelList(): Channel[] {
    const list: Channel[] = this.sources.map((source) => ({
      channel: `source:${source}`,
      generation: "source",
    }));
    if (this.leads.available) list.push({ channel: "leads:all", generation: "leads" });
    for (const event of this.selection.events) {
      list.push({ channel: event.channel, generation: event.generation });
    }
    return list;
  }

  // ---- per-event streams ----

  private dropStreams(): void {
    for (const entry of this.entries.values()) entry.stream.dispose();
    this.entries = new Map();
  }

  /** Asks for a snapshot when the entry's stream needs one and nothing holds it back. */
  snapshotIfNeeded(id: string, entry: StreamEntry): void {
    requestSnapshot(this, id, entry);
  }

  // ---- push messages ----

  disconnect(reason: string): void {
    if (this.stopped) return;
    this.live = { status: "error", error: reason };
    for (const entry of this.entries.values()) {
      entry.stream.disconnected();
      entry.subscribed = false;
      entry.pending = null;
    }
    this.leads = { ...this.leads, live: false };
    this.changed();
  }

  /** Interprets one "market-feed" data object; throws when it fails its checks. */
  message(data: unknown): void {
    if (this.stopped) return;
    if (!isObject(data)) throw new MarketCheckError(TEXT.messageInvalid);
    const type = data.type;
    if (type === "disconnected") {
      this.disconnect(typeof data.reason === "string" ? data.reason : "");
      return;
    }
    if (type === "connecting") {
      this.live = { ...this.live, status: "connecting" };
      this.changed();
      return;
    }
    if (type === "connected" || type === "clock") {
      this.clock.accept(data.serverTime, "roundTripMs" in data ? data.roundTripMs : 0);
      this.live = { status: "connected", error: "" };
      if (type === "connected") {
        // After each new push connection: read the directory again and re-check the selection.
        this.directoryDue = this.now + 500;
        this.retrySelection = this.now + 500;
      }
      this.changed();
      return;
    }
    const channel = typeof data.channel === "string" ? data.channel : "";
    if (channel === "leads:all") this.leadsMessage(data);
    else if (channel.startsWith("source:")) this.sourceMessage(data, channel);
    else if (channel.startsWith("market:") || channel.startsWith("match:")) {
      streamMessage(this, data, channel);
    }
  }

  private leadsMessage(data: JsonObject): void {
    if (data.type === "subscribed") {
      this.leads = { ...this.leads, live: true, error: "" };
      void this.loadLeads();
    } else if (data.type === "publication") {
      const publication = data.publication;
      this.acceptLeads(isObject(publication) ? publication.data : undefined);
    } else if (data.type === "subscription_error") {
      this.leads = { ...this.leads, live: false, error: TEXT.leadsLost };
    } else {
      return;
    }
    this.changed();
  }

  private sourceMessage(data: JsonObject, channel: string): void {
    if (data.type === "subscription_error") {
      this.clearView();
      this.disconnect(TEXT.sourceRefused);
      return;
    }
    let publications: unknown[];
    if (data.type === "subscribed") {
      const result = isObject(data.result) ? data.result : {};
      publications = Array.isArray(result.publications) ? result.publications : [];
    } else if (data.type === "publication") {
      publications = [data.publication];
    } else {
      return;
    }
    const statuses: JsonObject[] = [];
    for (const publication of publications) {
      const status = isObject(publication) ? publication.data : undefined;
      if (
        !isObject(status) ||
        status.origin !== this.origin ||
        status.type !== "source.status" ||
        !isPlatformId(status.source) ||
        !this.sources.includes(status.source) ||
        channel !== `source:${status.source}` ||
        !Array.isArray(status.health) ||
        !status.health.every((row) => isObject(row) && isDecimalText(row.revision))
      ) {
        this.clearView();
        this.disconnect(TEXT.sourceInvalid);
        return;
      }
      statuses.push(status);
    }
    for (const status of statuses) {
      if (
        this.directoryLoaded &&
        isDecimalText(status.directory_revision) &&
        greaterRevision(status.directory_revision, this.directoryRevision) &&
        !this.directoryDue
      ) {
        this.directoryDue = this.now + 500;
      }
      const rows = status.health as HealthRow[];
      if (!rows.every((row) => row.source === status.source)) {
        this.clearView();
        return;
      }
      const health = new Map(this.health);
      for (const row of rows) {
        const key = `${row.source}/${row.scope}`;
        const held = health.get(key);
        if (!held || greaterRevision(row.revision, held.revision)) health.set(key, row);
      }
      this.health = health;
      for (const [id, entry] of this.entries) {
        if (!entry.stream.members.some((m) => m.source === status.source)) continue;
        entry.stream.receive(entry.generation, status);
        this.snapshotIfNeeded(id, entry);
      }
    }
    this.changed();
  }

  // ---- odds board ----

  /** The board back to not loaded; the next request reads it whole. */
  resetBoard(): void {
    this.board = emptyBoard(this.board.available);
    this.boardDue = 0;
    this.boardFailures = 0;
  }

  /** One board request: the whole board first, then the changes since the held revision. */
  loadBoard(): Promise<void> {
    return requestBoard(this);
  }

  // ---- leads ----

  loadLeads(): Promise<void> {
    return requestLeads(this);
  }

  /** Keeps a leads object unless it is older than the held one; a bad one only sets the error. */
  acceptLeads(value: unknown): void {
    takeLeads(this, value);
  }

  // ---- board freshness ----

  /** Reports the board's freshness to the diagnostics; answers whether it is stale. */
  checkBoardFreshness(threshold = FRESHNESS_THRESHOLD_MS): boolean {
    return this.boardDiagnostics.check(boardStateRecord(this, threshold), this.time.mono());
  }

  /** Answers whether the display pause changed. */
  updateBoardDisplay(): boolean {
    const board = this.board;
    const stale = isBoardStale(
      board.loaded,
      this.time.wall() - board.receivedAt,
      this.now - board.computedAt,
    );
    return this.boardDisplay.check(board.loaded, stale, board.error !== "", this.time.mono());
  }

  /** Run by the workspace every 2 s: reports freshness and updates the display pause. */
  checkBoardDisplay(): void {
    this.checkBoardFreshness(FRESHNESS_THRESHOLD_MS);
    if (this.updateBoardDisplay()) this.changed();
  }

  logClockInterruption(): void {
    this.boardDiagnostics.emit("clock_interrupted", {
      ...this.clock.diagnosticState(),
      wall_now_ms: this.time.wall(),
      market_now_ms: this.now,
    });
  }
}
