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

import { applyBoardPayload, BOARD_RESYNC, emptyBoard, type BoardState } from "../market/board";
import { checkDirectoryRow, type DirectoryRow } from "../market/directory";
import { groupDirectory, type Group } from "../market/groups";
import { sourceHealthNotices, type HealthRow } from "../market/health";
import { parseLeads } from "../market/leads";
import { isPlatformId, type PlatformId } from "../market/platforms";
import {
  MarketCheckError,
  isDecimalText,
  isObject,
  isSafeIntAtLeast,
  type JsonObject,
} from "../market/rules";
import { ServerClock } from "../market/serverClock";
import {
  BoardDiagnostics,
  DisplayStall,
  FRESHNESS_THRESHOLD_MS,
  errorKind,
  isBoardStale,
  safeNumber,
  type BoardRequestRecord,
  type BoardStateRecord,
} from "./boardDiagnostics";
import { errorCode, errorMessage } from "./errors";
import { EventStream } from "./eventStream";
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

const TWO_PLATFORMS: readonly PlatformId[] = ["crown", "ps3838"];
const MAX_DIRECTORY_ROWS = 100_000;
const PRUNE_EVERY_MS = 60_000;
const RETRY_MS = 3_000;
const MULTI_DIRECTORY_EVERY_MS = 5_000;
const BOARD_EVERY_MS = 2_000;

const TEXT = {
  badSources: "账号行情来源无效。",
  fallback: "行情服务暂时不可用，请重试。",
  healthInvalid: "来源状态格式无效。",
  directoryIncomplete: "赛事目录尚未完成，正在重新同步。",
  directoryOrigin: "赛事目录来源发生变化，请重新连接。",
  originChanged: "行情来源发生变化，请退出后重新登录。",
  viewInvalid: "目录权限视图无效。",
  viewChanged: "来源权限已变化，正在重新读取目录。",
  twoPlatformMode: "服务已切换为两平台模式，正在重新读取目录。",
  protocolUnsupported: "目录协议不支持。",
  directoryTooLarge: "赛事目录超过本机展示上限，请联系管理员缩小授权范围。",
  messageInvalid: "行情消息校验失败，重新同步中。",
  sourceRefused: "来源状态订阅被拒绝，暂停提醒。",
  sourceInvalid: "来源状态无效。",
  leadsLost: "全市场线索订阅已失效，重新同步中。",
  leadsUnavailable: "全市场线索暂时不可用。",
  generationMismatch: "订阅代次不一致。",
  eventRefused: "部分赛事授权已变化，重新同步中。",
  boardUnavailable: "全市场赔率表暂时不可用。",
  boardUnsupported: "服务版本不支持多平台赔率表，请更新服务或使用旧版客户端。",
} as const;

/** A paged directory read; kept across a network failure so the next attempt resumes it. */
interface DirectoryRead {
  /** Revision the read continues from; empty for a full read. */
  since: string;
  /** Cursor of the next page; null for the first page. */
  after: string | null;
  more: boolean;
  origin: string | null;
  revision: string | null;
  rows: DirectoryRow[];
  seen: Set<string>;
}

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

const MAX_SNAPSHOTS_IN_FLIGHT = 4;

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

function isPlatformList(value: unknown): value is PlatformId[] {
  return Array.isArray(value) && value.every(isPlatformId) && new Set(value).size === value.length;
}

const hasBoth = (sources: readonly PlatformId[]) =>
  sources.includes("crown") && sources.includes("ps3838");

const greaterRevision = (a: string, b: string) => BigInt(a) > BigInt(b);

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
      this.retryInitialization = this.now + RETRY_MS;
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

    if (!this.initialized && !this.initializing && now >= this.retryInitialization) {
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

  /** Rows still inside the window after kickoff (a null kickoff stays); schedules the next pruning. */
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
      await this.readDirectory();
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

  private async readDirectory(): Promise<void> {
    this.directoryRead ??= {
      since: this.directoryLoaded ? this.directoryRevision : "",
      after: null,
      more: true,
      origin: null,
      revision: null,
      rows: [],
      seen: new Set(),
    };
    const read = this.directoryRead;
    while (read.more) {
      const input: JsonObject = { after: read.after, since: read.since };
      if (this.directoryView !== "") input.view = this.directoryView;
      const reply = await this.transport.request("directory", input);
      if (this.stopped) return;
      this.takeDirectoryPage(read, reply);
    }
    this.finishDirectoryRead(read);
  }

  private takeDirectoryPage(read: DirectoryRead, reply: unknown): void {
    if (
      !isObject(reply) ||
      (reply.origin !== "fixture" && reply.origin !== "collected") ||
      (read.origin !== null && reply.origin !== read.origin) ||
      !Array.isArray(reply.events)
    ) {
      throw new MarketCheckError(TEXT.directoryOrigin);
    }
    const origin = reply.origin;
    if (this.directoryReady && origin !== this.origin) {
      throw new MarketCheckError(TEXT.originChanged);
    }

    if (reply.protocol === 2) {
      if (
        typeof reply.view !== "string" ||
        typeof reply.full !== "boolean" ||
        !isPlatformList(reply.sources)
      ) {
        throw new MarketCheckError(TEXT.viewInvalid);
      }
      if (this.directoryView !== "" && this.directoryView !== reply.view) {
        this.clearView();
        this.sources = [...reply.sources];
        this.directoryView = reply.view;
        throw new MarketCheckError(TEXT.viewChanged);
      }
      this.directoryView = reply.view;
      this.sources = [...reply.sources];
      if (reply.full && read.since !== "") {
        // The service could not answer the changes: this page starts a full read.
        Object.assign(read, { since: "", revision: null, rows: [], seen: new Set() });
        this.clearData();
      }
    } else if (!("protocol" in reply)) {
      const wasMulti = this.multi;
      if (wasMulti) this.clearView();
      this.sources = this.sources.filter((s) => TWO_PLATFORMS.includes(s));
      if (wasMulti) {
        this.multi = false;
        throw new MarketCheckError(TEXT.twoPlatformMode);
      }
    } else {
      throw new MarketCheckError(TEXT.protocolUnsupported);
    }

    this.multi = reply.protocol === 2;
    const pair = hasBoth(this.sources);
    this.board = { ...this.board, available: this.multi ? this.sources.length >= 2 : pair };
    this.leads = { ...this.leads, available: pair };

    const allowed = this.multi ? this.sources : TWO_PLATFORMS;
    const rows = (reply.events as unknown[]).map((row) =>
      checkDirectoryRow(row, read.seen, this.multi, allowed),
    );
    if (read.rows.length + rows.length > MAX_DIRECTORY_ROWS) {
      throw new MarketCheckError(TEXT.directoryTooLarge);
    }

    read.origin = origin;
    if (read.revision === null) {
      read.revision = isDecimalText(reply.directory_revision) ? reply.directory_revision : "0";
    }
    if (isSafeIntAtLeast(reply.window_ms, 1)) this.windowMs = reply.window_ms;
    for (const row of rows) read.rows.push(row);
    const next = reply.next_after;
    read.more = typeof next === "string" && next !== "";
    read.after = read.more ? (next as string) : null;

    if (read.since === "") {
      // A full read is shown page by page.
      this.origin = origin;
      this.directoryReady = true;
      this.directory = read.rows.slice();
      this.changed();
    }
  }

  private finishDirectoryRead(read: DirectoryRead): void {
    const origin = read.origin ?? this.origin;
    if (this.directoryLoaded && origin !== this.origin) {
      throw new MarketCheckError(TEXT.originChanged);
    }
    let rows: readonly DirectoryRow[] = read.rows;
    if (read.since !== "") {
      const merged = [...this.directory];
      const index = new Map(merged.map((row, i) => [row.id, i]));
      for (const row of read.rows) {
        const at = index.get(row.id);
        if (at === undefined) {
          index.set(row.id, merged.length);
          merged.push(row);
        } else {
          merged[at] = row;
        }
      }
      rows = merged;
    }
    this.origin = origin;
    this.directoryRevision = read.revision ?? "0";
    this.directory = this.current(rows);
    this.directoryLoaded = true;
    this.directoryRead = null;
    this.directoryDue = this.multi ? this.now + MULTI_DIRECTORY_EVERY_MS : 0;
    this.recover("directory");
    this.changed();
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
        this.followSelection();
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

  /** One stream per event of the subscription record that names a directory group of its kind. */
  private followSelection(): void {
    const listed = new Set(this.selection.events.map((event) => event.event_id));
    for (const [id, entry] of this.entries) {
      if (listed.has(id)) continue;
      entry.stream.dispose();
      this.entries.delete(id);
      this.recover(`snapshot:${id}`);
    }
    const groups = new Map<string, Group>();
    for (const group of groupDirectory(this.directory).values()) groups.set(group.id, group);
    for (const event of this.selection.events) {
      const kind = event.kind ?? "event";
      const group = groups.get(event.event_id);
      if (!group || group.kind !== kind) continue;
      const held = this.entries.get(event.event_id);
      if (held && held.generation === event.generation) continue;
      held?.stream.dispose();
      const stream = new EventStream();
      stream.select(
        event.generation,
        event.event_id,
        this.origin,
        group.members.map((r) => ({
          event_id: r.id,
          source: r.source,
          source_event_id: r.source_event_id,
        })),
      );
      this.entries.set(event.event_id, {
        generation: event.generation,
        kind,
        members: group.members,
        stream,
        subscribed: false,
        retryAt: 0,
        pending: null,
      });
    }
  }

  /** Asks for a snapshot when the entry's stream needs one and nothing holds it back. */
  snapshotIfNeeded(id: string, entry: StreamEntry): void {
    const stream = entry.stream;
    if (
      this.snapshotsInFlight >= MAX_SNAPSHOTS_IN_FLIGHT ||
      !entry.subscribed ||
      stream.ready ||
      stream.closed ||
      !stream.needsSnapshot ||
      entry.pending !== null ||
      entry.retryAt > this.now ||
      this.live.status !== "connected"
    ) {
      return;
    }
    const syncId = stream.syncId;
    entry.pending = syncId;
    this.snapshotsInFlight += 1;
    const current = () => !this.stopped && this.entries.get(id) === entry && stream.syncId === syncId;
    this.transport
      .request("snapshot", { event_id: id, generation: entry.generation, kind: entry.kind })
      .then((reply) => {
        if (!current() || !entry.subscribed) return;
        const fields = isObject(reply) ? reply : {};
        this.clock.accept(fields.server_time_ms, fields.round_trip_ms ?? 0);
        stream.snapshot(entry.generation, reply, syncId);
        if (stream.ready) this.recover(`snapshot:${id}`);
        this.changed();
      })
      .catch((error: unknown) => {
        if (!current()) return;
        entry.retryAt = this.now + RETRY_MS;
        this.fail(error, `snapshot:${id}`);
      })
      .finally(() => {
        this.snapshotsInFlight -= 1;
        if (entry.pending === syncId) {
          entry.pending = null;
          entry.retryAt = Math.max(entry.retryAt, this.now + 1_000);
        }
      });
  }

  private streamMessage(data: JsonObject, channel: string): void {
    const id = channel.slice(channel.indexOf(":") + 1);
    const entry = this.entries.get(id);
    if (!entry || data.generation !== entry.generation) return;
    const stream = entry.stream;
    if (data.type === "subscribed") {
      const result = isObject(data.result) ? data.result : {};
      const confirmed = isObject(result.data) ? result.data : {};
      if (confirmed.generation !== entry.generation || confirmed.event_id !== id) {
        this.disconnect(TEXT.generationMismatch);
        return;
      }
      entry.subscribed = true;
      const syncId = stream.syncId;
      const publications = Array.isArray(result.publications) ? result.publications : [];
      for (const publication of publications) {
        stream.receive(entry.generation, isObject(publication) ? publication.data : undefined);
      }
      stream.recovered(entry.generation, result.recovered === true, syncId);
    } else if (data.type === "publication") {
      const publication = data.publication;
      stream.receive(entry.generation, isObject(publication) ? publication.data : undefined);
    } else if (data.type === "subscription_error") {
      stream.disconnected();
      entry.subscribed = false;
      this.applied = "";
      this.retrySelection = this.now + RETRY_MS;
      this.fail({ message: TEXT.eventRefused }, "selection");
    } else {
      return;
    }
    if (stream.ready && entry.subscribed) this.recover(`snapshot:${id}`);
    if (stream.closed && !this.directoryDue) this.directoryDue = this.now + 200;
    this.snapshotIfNeeded(id, entry);
    this.changed();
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
      this.streamMessage(data, channel);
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

  private resetBoard(): void {
    this.board = emptyBoard(this.board.available);
    this.boardDue = 0;
    this.boardFailures = 0;
  }

  /** One board request: the whole board first, then the changes since the held revision. */
  async loadBoard(): Promise<void> {
    if (this.stopped || this.boardBusy || !this.board.available || !this.directoryReady) return;
    this.boardBusy = true;
    const generation = this.directoryGeneration;
    const sequence = (this.boardRequestSequence += 1);
    const startMono = (this.boardRequestMono = this.time.mono());
    this.boardRequestStarted = this.time.wall();
    let reply: unknown;
    let received = false;
    let receivedAt = 0;
    let requestMs = 0;
    let applyMs: number | null = null;
    try {
      const held = this.board;
      const input = held.loaded
        ? { since: String(held.revision), board: held.id, ...(this.multi ? { diff: 1 } : {}) }
        : null;
      reply = await this.transport.request(this.multi ? "board_multi" : "board", input);
      received = true;
      receivedAt = this.time.wall();
      requestMs = Math.round(this.time.mono() - startMono);
      if (this.stopped || generation !== this.directoryGeneration) return;
      if (this.multi && !(isObject(reply) && sameList(reply.sources, this.sources))) {
        this.clearView();
        return;
      }
      const applyStart = this.time.mono();
      const allowed = this.multi ? this.sources : TWO_PLATFORMS;
      const result = applyBoardPayload(
        this.board,
        reply,
        this.origin,
        receivedAt,
        this.multi,
        allowed,
      );
      applyMs = Math.round(this.time.mono() - applyStart);
      const fields = isObject(reply) ? reply : {};
      if ("server_time_ms" in fields) {
        this.clock.accept(fields.server_time_ms, this.time.mono() - startMono);
      }
      this.boardFailures = 0;
      this.boardDue = this.now + BOARD_EVERY_MS;
      this.board = result.state;
      this.boardDiagnostics.record({
        ...this.requestRecord(sequence, receivedAt, requestMs, applyMs, fields),
        computed_at_ms: result.state.computedAt,
        revision: result.state.revision,
        changed: result.changed,
        result: 0,
        error_kind: 0,
      });
      const paused = this.updateBoardDisplay();
      if (result.changed || paused) this.changed();
    } catch (error) {
      if (this.stopped || generation !== this.directoryGeneration) return;
      if (errorCode(error) === BOARD_RESYNC) {
        this.resetBoard();
        this.boardDue = this.now + 1_000;
        this.updateBoardDisplay();
        this.changed();
        return;
      }
      const fields = received && isObject(reply) ? reply : null;
      this.boardDiagnostics.record({
        ...this.requestRecord(
          sequence,
          received ? receivedAt : 0,
          received ? requestMs : Math.round(this.time.mono() - startMono),
          applyMs ?? 0,
          fields,
        ),
        computed_at_ms: fields ? safeNumber(fields.computed_at_ms) : null,
        revision: fields ? safeNumber(fields.revision) : null,
        changed: false,
        result: 1,
        error_kind: errorKind(error),
      });
      this.boardFailures += 1;
      this.boardDue = this.now + (this.boardFailures === 1 ? 1_000 : 5_000);
      const code = errorCode(error);
      if (code === "unauthorized" || code === "forbidden") this.clearView();
      const text =
        code === "unsupported"
          ? TEXT.boardUnsupported
          : (errorMessage(error) ?? TEXT.boardUnavailable);
      const textChanged = text !== this.board.error;
      if (textChanged) this.board = { ...this.board, error: text };
      const paused = this.updateBoardDisplay();
      if (textChanged || paused) this.changed();
    } finally {
      this.boardBusy = false;
    }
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
      request_started_at_ms: this.boardRequestStarted,
      received_at_ms: receivedAt,
      request_ms: requestMs,
      apply_ms: applyMs,
      round_trip_ms: fields ? safeNumber(fields.round_trip_ms) : null,
      server_time_ms: serverTime,
      server_computed_age_ms:
        serverTime !== null && computedAt !== null ? safeNumber(serverTime - computedAt) : null,
      clock_offset_ms: this.now - this.time.wall(),
      full: fields !== null && fields.full === true,
    };
  }

  // ---- leads ----

  async loadLeads(): Promise<void> {
    if (this.stopped || this.leadsBusy || !this.leads.available) return;
    this.leadsBusy = true;
    try {
      const reply = await this.transport.request("leads", null);
      if (!this.stopped) this.acceptLeads(reply);
    } catch (error) {
      if (!this.stopped) {
        this.leads = { ...this.leads, error: errorMessage(error) ?? TEXT.leadsUnavailable };
      }
    } finally {
      this.leadsBusy = false;
      if (!this.stopped) this.changed();
    }
  }

  /** Keeps a leads object unless it is older than the held one; a bad one only sets the error. */
  acceptLeads(value: unknown): void {
    try {
      const parsed = parseLeads(value, this.origin);
      if (parsed.computedAt >= this.leads.computedAt) {
        this.leads = { ...this.leads, ...parsed, error: "" };
      }
    } catch (error) {
      this.leads = { ...this.leads, error: errorMessage(error) ?? TEXT.leadsUnavailable };
    }
  }

  // ---- board freshness ----

  checkBoardFreshness(threshold = FRESHNESS_THRESHOLD_MS): boolean {
    const wall = this.time.wall();
    const market = this.now;
    const mono = this.time.mono();
    const board = this.board;
    const lijiStale =
      this.sources.includes("liji") &&
      sourceHealthNotices(this.health, market, ["liji"]).some((n) => n.kind === "stale");
    const record: BoardStateRecord = {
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
      request_busy: this.boardBusy,
      request_seq: this.boardRequestSequence,
      request_started_at_ms: this.boardRequestStarted,
      request_age_ms: this.boardBusy ? Math.round(mono - this.boardRequestMono) : 0,
      request_due_in_ms: Math.round(this.boardDue - market),
      tick_gap_ms: Math.round(this.tickGap),
      directory_ready: this.directoryReady,
      directory_loaded: this.directoryLoaded,
      live_state: this.live.status === "connecting" ? 0 : this.live.status === "connected" ? 1 : 2,
    };
    return this.boardDiagnostics.check(record, mono);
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

function sameList(value: unknown, list: readonly string[]): boolean {
  return (
    Array.isArray(value) && value.length === list.length && value.every((v, i) => v === list[i])
  );
}
