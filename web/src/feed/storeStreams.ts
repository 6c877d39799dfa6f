// The per-event quote streams of the market store: one entry per event of the service's
// subscription record, the handling of their "market:" and "match:" channel messages, and the
// snapshot requests (at most four at once, at least 1 s apart per entry, 3 s after a failure).

import { groupDirectory, type Group } from "../market/groups";
import { isObject, type JsonObject } from "../market/rules";
import { EventStream } from "./eventStream";
import type { MarketStore, StreamEntry } from "./store";
import { MAX_SNAPSHOTS_IN_FLIGHT, RETRY_MS, TEXT } from "./storeShared";

/** One stream per event of the subscription record that names a directory group of its kind. */
export function followSelection(store: MarketStore): void {
  const listed = new Set(store.selection.events.map((event) => event.event_id));
  for (const [id, entry] of store.entries) {
    if (listed.has(id)) continue;
    entry.stream.dispose();
    store.entries.delete(id);
    store.recover(`snapshot:${id}`);
  }
  const groups = new Map<string, Group>();
  for (const group of groupDirectory(store.directory).values()) groups.set(group.id, group);
  for (const event of store.selection.events) {
    const kind = event.kind ?? "event";
    const group = groups.get(event.event_id);
    if (!group || group.kind !== kind) continue;
    const held = store.entries.get(event.event_id);
    if (held && held.generation === event.generation) continue;
    held?.stream.dispose();
    const stream = new EventStream();
    stream.select(
      event.generation,
      event.event_id,
      store.origin,
      group.members.map((r) => ({
        event_id: r.id,
        source: r.source,
        source_event_id: r.source_event_id,
      })),
    );
    store.entries.set(event.event_id, {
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
export function requestSnapshot(store: MarketStore, id: string, entry: StreamEntry): void {
  const stream = entry.stream;
  if (
    store.snapshotsInFlight >= MAX_SNAPSHOTS_IN_FLIGHT ||
    !entry.subscribed ||
    stream.ready ||
    stream.closed ||
    !stream.needsSnapshot ||
    entry.pending !== null ||
    entry.retryAt > store.now ||
    store.live.status !== "connected"
  ) {
    return;
  }
  const syncId = stream.syncId;
  entry.pending = syncId;
  store.snapshotsInFlight += 1;
  const current = () =>
    !store.stopped && store.entries.get(id) === entry && stream.syncId === syncId;
  store.transport
    .request("snapshot", { event_id: id, generation: entry.generation, kind: entry.kind })
    .then((reply) => {
      if (!current() || !entry.subscribed) return;
      const fields = isObject(reply) ? reply : {};
      store.clock.accept(fields.server_time_ms, fields.round_trip_ms ?? 0);
      stream.snapshot(entry.generation, reply, syncId);
      if (stream.ready) store.recover(`snapshot:${id}`);
      store.changed();
    })
    .catch((error: unknown) => {
      if (!current()) return;
      entry.retryAt = store.now + RETRY_MS;
      store.fail(error, `snapshot:${id}`);
    })
    .finally(() => {
      store.snapshotsInFlight -= 1;
      if (entry.pending === syncId) {
        entry.pending = null;
        entry.retryAt = Math.max(entry.retryAt, store.now + 1_000);
      }
    });
}

export function streamMessage(store: MarketStore, data: JsonObject, channel: string): void {
  const id = channel.slice(channel.indexOf(":") + 1);
  const entry = store.entries.get(id);
  if (!entry || data.generation !== entry.generation) return;
  const stream = entry.stream;
  if (data.type === "subscribed") {
    const result = isObject(data.result) ? data.result : {};
    const confirmed = isObject(result.data) ? result.data : {};
    if (confirmed.generation !== entry.generation || confirmed.event_id !== id) {
      store.disconnect(TEXT.generationMismatch);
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
    store.applied = "";
    store.retrySelection = store.now + RETRY_MS;
    store.fail({ message: TEXT.eventRefused }, "selection");
  } else {
    return;
  }
  if (stream.ready && entry.subscribed) store.recover(`snapshot:${id}`);
  if (stream.closed && !store.directoryDue) store.directoryDue = store.now + 200;
  requestSnapshot(store, id, entry);
  store.changed();
}
