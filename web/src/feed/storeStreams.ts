// The per-event quote streams of the market store: one entry per event of the service's
// subscription record, the handling of their "market:" and "match:" channel messages, and the
// snapshot requests (at most four at once, at least 1 s apart per entry, 3 s after a failure).

import type { DirectoryRow } from "../market/directory";
import { groupDirectory, type Group } from "../market/groups";
import type { ServerClock } from "../market/serverClock";
import { isObject, type JsonObject } from "../market/rules";
import { EventStream } from "./eventStream";
import { MAX_SNAPSHOTS_IN_FLIGHT, RETRY_MS, SNAPSHOT_SPACING_MS, TEXT } from "./storeShared";
import type { LiveStatus, MarketTransport, SelectionEvent } from "./types";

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

/** What the streams need of their store. */
export interface StreamsHost {
  readonly transport: MarketTransport;
  readonly clock: ServerClock;
  readonly stopped: boolean;
  /** Server-clock now. */
  readonly now: number;
  readonly live: LiveStatus;
  changed(): void;
  fail(error: unknown, key: string): void;
  recover(key: string): void;
  disconnect(reason: string): void;
  /** The service refused an event channel: the selection is synced again. */
  eventRefused(): void;
  /** An event was closed: the directory is read again. */
  eventClosed(): void;
}

export class PerEventStreams {
  entries = new Map<string, StreamEntry>();
  snapshotsInFlight = 0;

  constructor(private readonly host: StreamsHost) {}

  /** One stream per event of the subscription record that names a directory group of its kind;
   * entries of events no longer listed are dropped. */
  follow(events: readonly SelectionEvent[], directory: readonly DirectoryRow[], origin: string) {
    const listed = new Set(events.map((event) => event.event_id));
    for (const [id, entry] of this.entries) {
      if (listed.has(id)) continue;
      entry.stream.dispose();
      this.entries.delete(id);
      this.host.recover(`snapshot:${id}`);
    }
    const groups = new Map<string, Group>();
    for (const group of groupDirectory(directory).values()) groups.set(group.id, group);
    for (const event of events) {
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
        origin,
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

  /** Ends every stream. */
  clear(): void {
    for (const entry of this.entries.values()) entry.stream.dispose();
    this.entries = new Map();
  }

  /** The push connection dropped: every stream waits for its channel again. */
  disconnected(): void {
    for (const entry of this.entries.values()) {
      entry.stream.disconnected();
      entry.subscribed = false;
      entry.pending = null;
    }
  }

  /** A platform's status reaches every stream that has a member of that platform. */
  sourceStatus(source: string, status: JsonObject): void {
    for (const [id, entry] of this.entries) {
      if (!entry.stream.members.some((m) => m.source === source)) continue;
      entry.stream.receive(entry.generation, status);
      this.snapshotIfNeeded(id, entry);
    }
  }

  /** Run by every tick. */
  snapshotAllIfNeeded(): void {
    for (const [id, entry] of this.entries) this.snapshotIfNeeded(id, entry);
  }

  /** Asks for a snapshot when the entry's stream needs one and nothing holds it back. */
  snapshotIfNeeded(id: string, entry: StreamEntry): void {
    const host = this.host;
    const stream = entry.stream;
    if (
      this.snapshotsInFlight >= MAX_SNAPSHOTS_IN_FLIGHT ||
      !entry.subscribed ||
      stream.ready ||
      stream.closed ||
      !stream.needsSnapshot ||
      entry.pending !== null ||
      entry.retryAt > host.now ||
      host.live.status !== "connected"
    ) {
      return;
    }
    const syncId = stream.syncId;
    entry.pending = syncId;
    this.snapshotsInFlight += 1;
    const current = () =>
      !host.stopped && this.entries.get(id) === entry && stream.syncId === syncId;
    host.transport
      .request("snapshot", { event_id: id, generation: entry.generation, kind: entry.kind })
      .then((reply) => {
        if (!current() || !entry.subscribed) return;
        const fields = isObject(reply) ? reply : {};
        host.clock.accept(fields.server_time_ms, fields.round_trip_ms ?? 0);
        stream.snapshot(entry.generation, reply, syncId);
        if (stream.ready) host.recover(`snapshot:${id}`);
        host.changed();
      })
      .catch((error: unknown) => {
        if (!current()) return;
        entry.retryAt = host.now + RETRY_MS;
        host.fail(error, `snapshot:${id}`);
      })
      .finally(() => {
        this.snapshotsInFlight -= 1;
        if (entry.pending === syncId) {
          entry.pending = null;
          entry.retryAt = Math.max(entry.retryAt, host.now + SNAPSHOT_SPACING_MS);
        }
      });
  }

  /** A message of a "market:" or "match:" channel. */
  message(data: JsonObject, channel: string): void {
    const host = this.host;
    const id = channel.slice(channel.indexOf(":") + 1);
    const entry = this.entries.get(id);
    if (!entry || data.generation !== entry.generation) return;
    const stream = entry.stream;
    if (data.type === "subscribed") {
      const result = isObject(data.result) ? data.result : {};
      const confirmed = isObject(result.data) ? result.data : {};
      if (confirmed.generation !== entry.generation || confirmed.event_id !== id) {
        host.disconnect(TEXT.generationMismatch);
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
      host.eventRefused();
    } else {
      return;
    }
    if (stream.ready && entry.subscribed) host.recover(`snapshot:${id}`);
    if (stream.closed) host.eventClosed();
    this.snapshotIfNeeded(id, entry);
    host.changed();
  }
}
