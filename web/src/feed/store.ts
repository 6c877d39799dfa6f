// What the page knows about the market during one market connection.
//
// MarketStore is a plain mutable object: screens read its fields while they render, and the
// store calls `changed` after every change (the feed client batches those into renders). It reads
// the event directory page by page, keeps the service's subscription record in step with the
// wanted selection, follows platform health and leads from push messages, and polls the odds
// board. All due times are server-clock values (`now`, 0 until the first clock sample); the tick
// (every 500 ms) starts whatever is due. Events listed in the service's subscription record get
// a quote stream each. One store serves one connection; `stop` ends it for good and every reply
// that arrives afterwards is dropped.
//
// Each concern keeps its own state beside it, owned by the store and changed only through its
// methods: `directoryReader` (the directory and its paged reads), `boardPoller` (odds board,
// leads and board freshness) and `streams` (per-event streams). The store keeps the selection,
// platform health, connection status and errors, and coordinates the three: a reset of the
// directory part goes through `clearData` / `clearView`. Screens read only the surface of
// WorkspaceMarket.

import type { BoardState } from "../market/board";
import type { DirectoryRow } from "../market/directory";
import { sourceHealthNotices, type HealthRow } from "../market/health";
import { isPlatformId, type PlatformId } from "../market/platforms";
import { MarketCheckError, isDecimalText, isObject, type JsonObject } from "../market/rules";
import { ServerClock } from "../market/serverClock";
import type { WorkspaceMarket } from "../workspace/market";
import {
  FRESHNESS_THRESHOLD_MS,
  type BoardStateRecord,
  type DisplayStall,
} from "./boardDiagnostics";
import { BoardPoller } from "./boardPolling";
import { DirectoryReader } from "./directoryReader";
import { errorCode, errorMessage } from "./errors";
import {
  CLOSED_EVENT_READ_MS,
  DIRECTORY_RETRY_MS,
  RETRY_MS,
  SOON_MS,
  SYNC_AFTER_RESET_MS,
  TEXT,
  TWO_PLATFORMS,
  greaterRevision,
  hasBoth,
  isPlatformList,
} from "./storeShared";
import { PerEventStreams } from "./storeStreams";
import {
  defaultTime,
  type Channel,
  type DesiredSelection,
  type LeadsState,
  type LiveStatus,
  type MarketTransport,
  type Selection,
  type SelectionEvent,
  type TimeSources,
} from "./types";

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

export class MarketStore implements WorkspaceMarket {
  readonly transport: MarketTransport;
  readonly changed: () => void;
  readonly clock: ServerClock;
  readonly time: TimeSources;

  readonly directoryReader: DirectoryReader;
  readonly boardPoller: BoardPoller;
  readonly streams: PerEventStreams;

  selection: Selection = { version: "0", limit: 100, events: [] };
  desired: DesiredSelection = { browsing: [], monitoring: [] };
  /** The JSON text of the last wanted selection the service applied. */
  applied = "";
  dirty = false;
  selectionBusy = false;
  /** When a selection sync is due (server clock; 0: none). */
  retrySelection = 0;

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
    this.directoryReader = new DirectoryReader(this, [...list]);
    this.boardPoller = new BoardPoller(this, hasBoth(list));
    this.streams = new PerEventStreams(this);
  }

  // ---- what the screens and the store's parts read ----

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

  get sources(): readonly PlatformId[] {
    return this.directoryReader.sources;
  }
  get origin(): string {
    return this.directoryReader.origin;
  }
  get multi(): boolean {
    return this.directoryReader.multi;
  }
  get directory(): readonly DirectoryRow[] {
    return this.directoryReader.rows;
  }
  get directoryReady(): boolean {
    return this.directoryReader.ready;
  }
  get directoryLoaded(): boolean {
    return this.directoryReader.loaded;
  }
  get directoryGeneration(): number {
    return this.directoryReader.generation;
  }
  get board(): BoardState {
    return this.boardPoller.board;
  }
  get boardDisplay(): DisplayStall {
    return this.boardPoller.display;
  }
  get leads(): LeadsState {
    return this.boardPoller.leads;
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
    this.streams.clear();
    this.directoryReader.stop();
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
    if (this.initialized && this.directoryReader.takeDue(now)) {
      this.loadDirectory().catch(() => {
        if (!this.stopped) this.directoryReader.retryBy(this.now + DIRECTORY_RETRY_MS);
      });
    }
    if (this.directoryReader.prune(now)) this.changed();
    if (this.boardPoller.isDue(now)) void this.loadBoard();
    this.streams.snapshotAllIfNeeded();
  }

  // ---- directory ----

  /** Rows still inside the window after kickoff (a null kickoff stays); schedules the next
   * pruning. */
  current(rows: readonly DirectoryRow[]): DirectoryRow[] {
    return this.directoryReader.current(rows);
  }

  setDirectory(rows: readonly DirectoryRow[]): void {
    this.directoryReader.setRows(rows);
  }

  async loadDirectory(): Promise<void> {
    try {
      await this.directoryReader.load();
    } catch (error) {
      if (this.stopped) return;
      const code = errorCode(error);
      // A refused account forgets the permission view; the read is tried again as after any
      // other failure (5 s later from the tick), not at once.
      if (code === "unauthorized" || code === "forbidden") this.forgetView();
      // Nothing had completed: the partial directory and any board made for it are dropped.
      if (this.directoryReader.dropFailedRead(code)) this.boardPoller.reset();
      this.fail(error, "directory");
      throw error;
    }
  }

  /** Forgets the directory part of the store while it keeps running. */
  clearData(): void {
    this.directoryReader.reset();
    this.health = new Map();
    this.boardPoller.reset();
    this.boardPoller.resetLeads();
    this.desired = { browsing: [], monitoring: [] };
    this.selection = { ...this.selection, events: [] };
    this.streams.clear();
    this.applied = "";
    this.retrySelection = this.now + SYNC_AFTER_RESET_MS;
    this.changed();
  }

  /** Also forgets the permission view and reads the directory again shortly. */
  clearView(): void {
    this.forgetView();
    this.directoryReader.readAt(this.now + SOON_MS);
  }

  /** `clearData`, and the directory forgets its permission view and the read in progress. */
  private forgetView(): void {
    this.clearData();
    this.directoryReader.forgetView();
  }

  /** Board and leads follow the platforms the directory reports. */
  platformsChanged(): void {
    const pair = hasBoth(this.sources);
    this.boardPoller.setAvailable(this.multi ? this.sources.length >= 2 : pair, pair);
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
        this.streams.follow(this.selection.events, this.directory, this.origin);
        await this.transport.channels(this.channelList());
        if (this.stopped) return;
        this.recover("selection");
        this.changed();
      } while (this.dirty);
    } catch (error) {
      this.retrySelection = this.now + RETRY_MS;
      this.applied = "";
      if (errorCode(error) === "selection") this.directoryReader.readBy(this.now + SOON_MS);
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

  /** The service refused an event's channel: sync the selection again in a while. */
  eventRefused(): void {
    this.applied = "";
    this.retrySelection = this.now + RETRY_MS;
    this.fail({ message: TEXT.eventRefused }, "selection");
  }

  /** An event was closed: its directory rows have changed. */
  eventClosed(): void {
    this.directoryReader.readBy(this.now + CLOSED_EVENT_READ_MS);
  }

  // ---- push messages ----

  disconnect(reason: string): void {
    if (this.stopped) return;
    this.live = { status: "error", error: reason };
    this.streams.disconnected();
    this.boardPoller.leadsDown();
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
        this.directoryReader.readAt(this.now + SOON_MS);
        this.retrySelection = this.now + SOON_MS;
      }
      this.changed();
      return;
    }
    const channel = typeof data.channel === "string" ? data.channel : "";
    if (channel === "leads:all") this.leadsMessage(data);
    else if (channel.startsWith("source:")) this.sourceMessage(data, channel);
    else if (channel.startsWith("market:") || channel.startsWith("match:")) {
      this.streams.message(data, channel);
    }
  }

  private leadsMessage(data: JsonObject): void {
    if (data.type === "subscribed") {
      this.boardPoller.leadsConfirmed();
    } else if (data.type === "publication") {
      const publication = data.publication;
      this.acceptLeads(isObject(publication) ? publication.data : undefined);
    } else if (data.type === "subscription_error") {
      this.boardPoller.leadsRefused();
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
    const statuses: (JsonObject & { source: PlatformId })[] = [];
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
      statuses.push(status as JsonObject & { source: PlatformId });
    }
    for (const status of statuses) {
      if (
        this.directoryLoaded &&
        isDecimalText(status.directory_revision) &&
        greaterRevision(status.directory_revision, this.directoryReader.revision)
      ) {
        this.directoryReader.readBy(this.now + SOON_MS);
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
      this.streams.sourceStatus(status.source, status);
    }
    this.changed();
  }

  // ---- odds board and leads ----

  /** One board request: the whole board first, then the changes since the held revision. */
  loadBoard(): Promise<void> {
    return this.boardPoller.load();
  }

  loadLeads(): Promise<void> {
    return this.boardPoller.loadLeads();
  }

  /** Keeps a leads object unless it is older than the held one; a bad one only sets the error. */
  acceptLeads(value: unknown): void {
    this.boardPoller.acceptLeads(value);
  }

  // ---- board freshness ----

  /** Reports the board's freshness to the diagnostics; answers whether it is stale. */
  checkBoardFreshness(threshold = FRESHNESS_THRESHOLD_MS): boolean {
    return this.boardPoller.diagnostics.check(this.boardStateRecord(threshold), this.time.mono());
  }

  /** Answers whether the display pause changed. */
  updateBoardDisplay(): boolean {
    return this.boardPoller.updateDisplay();
  }

  /** Run by the workspace every 2 s: reports freshness and updates the display pause. */
  checkBoardDisplay(): void {
    this.checkBoardFreshness(FRESHNESS_THRESHOLD_MS);
    if (this.updateBoardDisplay()) this.changed();
  }

  logClockInterruption(): void {
    this.boardPoller.diagnostics.emit("clock_interrupted", {
      ...this.clock.diagnosticState(),
      wall_now_ms: this.time.wall(),
      market_now_ms: this.now,
    });
  }

  /** The board state record of one freshness check. */
  private boardStateRecord(threshold: number): BoardStateRecord {
    const wall = this.time.wall();
    const market = this.now;
    const mono = this.time.mono();
    const poller = this.boardPoller;
    const board = poller.board;
    const lijiStale =
      this.sources.includes("liji") &&
      sourceHealthNotices(this.health, market, ["liji"]).some((n) => n.kind === "stale");
    return {
      loaded: board.loaded,
      wall_now_ms: wall,
      market_now_ms: market,
      received_at_ms: board.receivedAt,
      computed_at_ms: board.computedAt,
      threshold_ms: threshold,
      clock_offset_ms: market - wall,
      ...this.clock.diagnosticState(),
      revision: board.revision,
      match_count: board.matches.size,
      liji_stale: lijiStale,
      request_busy: poller.busy,
      request_seq: poller.requestSequence,
      request_started_at_ms: poller.requestStarted,
      request_age_ms: poller.busy ? Math.round(mono - poller.requestMono) : 0,
      request_due_in_ms: Math.round(poller.due - market),
      tick_gap_ms: Math.round(this.tickGap),
      directory_ready: this.directoryReady,
      directory_loaded: this.directoryLoaded,
      live_state: this.live.status === "connecting" ? 0 : this.live.status === "connected" ? 1 : 2,
    };
  }
}
