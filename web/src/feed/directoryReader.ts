// The event directory of the market store and its paged reads.
//
// A read is full (no revision) or incremental (changes since the held revision). Every page is
// checked before it is kept; a full read shows each page at once. The read in progress is kept
// across a network failure, so the next attempt resumes at the failed page. The directory also
// tells the account's effective platforms, the service's data origin and whether it speaks the
// multi-platform protocol. Changes of the permission view, origin or protocol reset the
// directory part of the store (through the host) and throw. `generation` moves whenever the
// directory's data is thrown away; a read that began under an older one is dropped.

import { checkDirectoryRow, type DirectoryRow, type MappingPool } from "../market/directory";
import type { PlatformId } from "../market/platforms";
import {
  MarketCheckError,
  isDecimalText,
  isObject,
  isSafeIntAtLeast,
  type JsonObject,
} from "../market/rules";
import {
  MAX_DIRECTORY_ROWS,
  MULTI_DIRECTORY_EVERY_MS,
  PRUNE_EVERY_MS,
  TEXT,
  TWO_PLATFORMS,
  isPlatformList,
} from "./storeShared";
import type { MarketTransport } from "./types";

/** What the directory needs of its store. */
export interface DirectoryHost {
  readonly transport: MarketTransport;
  readonly stopped: boolean;
  /** Server-clock now. */
  readonly now: number;
  changed(): void;
  recover(key: string): void;
  /** Throws away the directory part of the store (directory, board, streams, selection). */
  clearData(): void;
  /** `clearData`, and this directory forgets its permission view and reads again soon. */
  clearView(): void;
  /** The platforms or the protocol may have changed: board and leads availability follow. */
  platformsChanged(): void;
}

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
  /** The multi-platform mappings of the read's rows, shared by equal ones. */
  mappings: MappingPool;
}

export class DirectoryReader {
  /** The account's platforms; replaced by what the directory reports. */
  sources: readonly PlatformId[];
  /** The service's data origin: "fixture" or "collected". */
  origin = "fixture";
  /** The service speaks the multi-platform directory. */
  multi = false;
  /** Checked rows, pruned by kickoff time. */
  rows: readonly DirectoryRow[] = [];
  /** Rows of a full read are on screen (set at its first page). */
  ready = false;
  /** A read has completed. */
  loaded = false;
  revision = "0";
  /** The permission view the service answered with. */
  view = "";
  windowMs = 21_600_000;
  pruneAt = 0;
  busy = false;
  /** When the next read is due (server clock; 0: none). */
  due = 0;
  generation = 0;
  private read: DirectoryRead | null = null;

  constructor(
    private readonly host: DirectoryHost,
    sources: readonly PlatformId[],
  ) {
    this.sources = sources;
  }

  /** Rows still inside the window after kickoff (a null kickoff stays); schedules the next
   * pruning. */
  current(rows: readonly DirectoryRow[]): DirectoryRow[] {
    const now = this.host.now;
    this.pruneAt = now + PRUNE_EVERY_MS;
    const oldest = now - this.windowMs;
    return rows.filter(
      (row) =>
        "kickoff_at_ms" in row &&
        (row.kickoff_at_ms === null || (row.kickoff_at_ms as number) > oldest),
    );
  }

  setRows(rows: readonly DirectoryRow[]): void {
    this.rows = this.current(rows);
  }

  /** Prunes when due; answers whether rows were removed. */
  prune(now: number): boolean {
    if (!this.loaded || !this.pruneAt || now < this.pruneAt) return false;
    const kept = this.current(this.rows);
    if (kept.length === this.rows.length) return false;
    this.rows = kept;
    return true;
  }

  /** Asks for a read at `at`, in place of any read already due. */
  readAt(at: number): void {
    this.due = at;
  }

  /** Asks for a read at `at` unless one is already due. */
  readBy(at: number): void {
    if (!this.due) this.due = at;
  }

  /** Takes the due read when it has come: answers whether one should start now. */
  takeDue(now: number): boolean {
    if (!this.due || now < this.due || this.busy) return false;
    this.due = 0;
    return true;
  }

  /** A failed read is tried again after `at`, unless an earlier read was asked for meanwhile. */
  retryBy(at: number): void {
    this.due = this.due ? Math.min(this.due, at) : at;
  }

  /** The data is thrown away; a running read is dropped when it next hears from the service. */
  reset(): void {
    this.generation += 1;
    this.ready = false;
    this.loaded = false;
    this.rows = [];
  }

  /** Also forgets the permission view and the read in progress. */
  forgetView(): void {
    this.read = null;
    this.revision = "0";
    this.view = "";
  }

  /** The store stopped. */
  stop(): void {
    this.rows = [];
    this.read = null;
  }

  /** Reads until the directory is complete (returns at once while a read runs). Returns quietly
   * when the directory was reset or the store stopped meanwhile: nothing of that read is kept.
   * A failure is thrown; the store then calls `dropFailedRead`. */
  async load(): Promise<void> {
    if (this.host.stopped || this.busy) return;
    this.busy = true;
    try {
      await this.readAll();
    } finally {
      this.busy = false;
    }
  }

  /** After a failed read: drops it unless the failure was `network`; answers whether the
   * directory was thrown away because no read had completed yet. */
  dropFailedRead(code: string | undefined): boolean {
    if (code === "network") return false;
    this.read = null;
    if (this.loaded) return false;
    this.reset();
    return true;
  }

  private async readAll(): Promise<void> {
    this.read ??= {
      since: this.loaded ? this.revision : "",
      after: null,
      more: true,
      origin: null,
      revision: null,
      rows: [],
      seen: new Set(),
      mappings: new Map(),
    };
    const read = this.read;
    while (read.more) {
      const input: JsonObject = { after: read.after, since: read.since };
      if (this.view !== "") input.view = this.view;
      // A page that restarts the read as a full one resets the data: its generation counts on.
      const generation = this.generation;
      const moved = () => this.host.stopped || generation !== this.generation;
      let reply: unknown;
      try {
        reply = await this.host.transport.request("directory", input);
      } catch (error) {
        if (moved()) return;
        throw error;
      }
      if (moved()) return;
      this.takePage(read, reply);
    }
    this.finish(read);
  }

  private takePage(read: DirectoryRead, reply: unknown): void {
    if (
      !isObject(reply) ||
      (reply.origin !== "fixture" && reply.origin !== "collected") ||
      (read.origin !== null && reply.origin !== read.origin) ||
      !Array.isArray(reply.events)
    ) {
      throw new MarketCheckError(TEXT.directoryOrigin);
    }
    const origin = reply.origin;
    if (this.ready && origin !== this.origin) {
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
      if (this.view !== "" && this.view !== reply.view) {
        this.host.clearView();
        this.sources = [...reply.sources];
        this.view = reply.view;
        throw new MarketCheckError(TEXT.viewChanged);
      }
      this.view = reply.view;
      this.sources = [...reply.sources];
      if (reply.full && read.since !== "") {
        // The service could not answer the changes: this page starts a full read.
        Object.assign(read, {
          since: "",
          revision: null,
          rows: [],
          seen: new Set(),
          mappings: new Map(),
        });
        this.host.clearData();
      }
    } else if (!("protocol" in reply)) {
      const wasMulti = this.multi;
      if (wasMulti) this.host.clearView();
      this.sources = this.sources.filter((s) => TWO_PLATFORMS.includes(s));
      if (wasMulti) {
        this.multi = false;
        throw new MarketCheckError(TEXT.twoPlatformMode);
      }
    } else {
      throw new MarketCheckError(TEXT.protocolUnsupported);
    }

    this.multi = reply.protocol === 2;
    this.host.platformsChanged();

    const allowed = this.multi ? this.sources : TWO_PLATFORMS;
    const rows = (reply.events as unknown[]).map((row) =>
      checkDirectoryRow(row, read.seen, this.multi, allowed, read.mappings),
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
      this.ready = true;
      this.rows = read.rows.slice();
      this.host.changed();
    }
  }

  private finish(read: DirectoryRead): void {
    const origin = read.origin ?? this.origin;
    if (this.loaded && origin !== this.origin) {
      throw new MarketCheckError(TEXT.originChanged);
    }
    let rows: readonly DirectoryRow[] = read.rows;
    if (read.since !== "") rows = mergeById(this.rows, read.rows);
    this.origin = origin;
    this.revision = read.revision ?? "0";
    // A read that changed no row keeps the list object, so that nothing is grouped again (the
    // multi-platform directory is read every 5 s, most often with nothing new).
    const kept = this.current(rows);
    this.rows = rows === this.rows && kept.length === rows.length ? this.rows : kept;
    this.loaded = true;
    this.read = null;
    this.due = this.multi ? this.host.now + MULTI_DIRECTORY_EVERY_MS : 0;
    this.host.recover("directory");
    this.host.changed();
  }
}

/**
 * `rows` with each row of `changes` put in place of the row of its id, or added at the end when
 * no row has it; of rows of one id the last one counts, on either side; `rows` itself when there
 * are no changes. One pass over `rows` with a map of the few changed ids, rather than a map of
 * every id: the directory runs to 100,000 rows and is read every 5 s.
 */
export function mergeById(
  rows: readonly DirectoryRow[],
  changes: readonly DirectoryRow[],
): readonly DirectoryRow[] {
  if (changes.length === 0) return rows;
  const byId = new Map<string, DirectoryRow>();
  for (const row of changes) byId.set(row.id, row);
  const merged = rows.slice();
  const placed = new Set<string>();
  for (let i = merged.length - 1; i >= 0 && placed.size < byId.size; i -= 1) {
    const id = (merged[i] as DirectoryRow).id;
    const change = byId.get(id);
    if (change === undefined || placed.has(id)) continue;
    merged[i] = change;
    placed.add(id);
  }
  for (const [id, row] of byId) if (!placed.has(id)) merged.push(row);
  return merged;
}
