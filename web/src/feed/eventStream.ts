// The quote stream of one subscribed event (one directory row or a group of rows).
//
// Deltas are applied strictly in revision order on top of a baseline: a snapshot, or the position
// the push connection recovered after a reconnection. Until the stream holds a baseline, messages
// wait in a bounded buffer. Any inconsistency (bad message, revision gap, unknown quote, overfull
// buffer, bad snapshot) drops the stream back to "needs a snapshot"; `syncId` moves at every such
// loss so that answers begun before it are ignored. Each operation answers whether the stream is
// still consistent.

import type { HealthRow } from "../market/health";
import type { PlatformId } from "../market/platforms";
import { isDecimalText, isObject, type JsonObject } from "../market/rules";

export interface StreamMember {
  /** The directory row id. */
  readonly event_id: string;
  readonly source: PlatformId;
  readonly source_event_id: string;
}

export type Quote = JsonObject & { readonly id: string };

const MAX_BUFFERED = 256;
const MAX_BUFFERED_BYTES = 4_194_304;

const isStatus = (message: JsonObject) => message.type === "source.status";
const above = (a: string, b: string) => BigInt(a) > BigInt(b);

export class EventStream {
  ready = false;
  needsSnapshot = true;
  closed = false;
  revision = "0";
  quotes: ReadonlyMap<string, Quote> = new Map();
  health = new Map<string, HealthRow>();
  conflicts: ReadonlySet<string> = new Set();
  syncId = 0;
  generation = "";
  eventId = "";
  origin = "";
  members: readonly StreamMember[] = [];
  buffer: JsonObject[] = [];
  bytes = 0;
  recoverable = false;

  select(generation: string, eventId: string, origin: string, members: readonly StreamMember[]) {
    this.dispose();
    this.generation = generation;
    this.eventId = eventId;
    this.origin = origin;
    this.members = members.map((m) => ({ ...m }));
  }

  dispose(): void {
    this.syncId += 1;
    this.generation = "";
    this.ready = false;
    this.needsSnapshot = true;
    this.recoverable = false;
    this.closed = false;
    this.clearBuffer();
    this.quotes = new Map();
    this.health = new Map();
    this.conflicts = new Set();
    this.revision = "0";
  }

  /** The push connection dropped: a stream that was ready may resume from its position. */
  disconnected(): void {
    this.syncId += 1;
    this.recoverable = this.ready;
    this.ready = false;
    this.needsSnapshot = !this.recoverable;
    this.clearBuffer();
  }

  invalid(): false {
    this.syncId += 1;
    this.ready = false;
    this.needsSnapshot = true;
    this.recoverable = false;
    this.clearBuffer();
    return false;
  }

  receive(generation: string, message: unknown): boolean {
    if (this.generation === "" || generation !== this.generation) return false;
    if (!isObject(message) || message.protocol !== 2 || message.origin !== this.origin) {
      return this.invalid();
    }
    const named = isStatus(message)
      ? this.members.some((m) => m.source === message.source)
      : message.event_id === this.eventId;
    if (!named) return this.invalid();
    if (message.type === "event.closed") {
      this.invalid();
      this.closed = true;
      this.needsSnapshot = false;
      return true;
    }
    if (this.ready) return this.apply(message);
    this.bytes += 2 * JSON.stringify(message).length;
    if (this.buffer.length >= MAX_BUFFERED || this.bytes > MAX_BUFFERED_BYTES) {
      return this.invalid();
    }
    this.buffer.push(message);
    return true;
  }

  apply(message: JsonObject): boolean {
    if (!isDecimalText(message.revision)) return this.invalid();
    const revision = message.revision;
    if (isStatus(message)) {
      const source = typeof message.source === "string" ? message.source : "";
      if (!this.validHealth(message.health, source)) return this.invalid();
      this.mergeHealth(message.health);
      return true;
    }
    if (!above(revision, this.revision)) return true;
    const { quotes, confirmed, conflicts, health } = message;
    if (
      message.type !== "event.delta" ||
      message.previous_revision !== this.revision ||
      !Array.isArray(quotes) ||
      !quotes.every((q) => this.belongs(q) && q.revision === revision) ||
      !Array.isArray(confirmed) ||
      !confirmed.every(isConfirmation) ||
      !Array.isArray(conflicts) ||
      !conflicts.every((id) => this.members.some((m) => m.event_id === id)) ||
      (health !== undefined && !this.validHealth(health))
    ) {
      return this.invalid();
    }
    const next = new Map(this.quotes);
    for (const quote of quotes as Quote[]) next.set(quote.id, quote);
    for (const [time, ids] of confirmed as [number, string[]][]) {
      for (const id of ids) {
        const quote = next.get(id);
        if (!quote) return this.invalid();
        const own = quote.confirmed_at_ms;
        if (typeof own !== "number" || time > own) {
          next.set(id, { ...quote, confirmed_at_ms: time });
        }
      }
    }
    if (health !== undefined) this.mergeHealth(health);
    this.quotes = next;
    this.revision = revision;
    this.conflicts = new Set(conflicts as string[]);
    return true;
  }

  snapshot(generation: string, reply: unknown, syncId: number): boolean {
    if (
      this.generation === "" ||
      generation !== this.generation ||
      syncId !== this.syncId ||
      this.ready ||
      this.closed
    ) {
      return false;
    }
    if (
      !isObject(reply) ||
      reply.generation !== this.generation ||
      reply.event_id !== this.eventId ||
      reply.origin !== this.origin ||
      !isDecimalText(reply.event_revision) ||
      !Array.isArray(reply.quotes) ||
      !reply.quotes.every((q) => this.belongs(q)) ||
      !this.validHealth(reply.health) ||
      !this.sameMembers(reply.members)
    ) {
      return this.invalid();
    }
    if (above(this.revision, reply.event_revision)) return false;
    this.quotes = new Map(reply.quotes.map((q) => [q.id, q]));
    this.health = new Map();
    this.mergeHealth(reply.health);
    this.revision = reply.event_revision;
    this.conflicts = new Set(
      (reply.members as JsonObject[])
        .filter((m) => m.identity_conflict === true)
        .map((m) => m.event_id as string),
    );
    return this.finish();
  }

  /** The push connection re-subscribed; `recovered` tells whether it resumed the position. */
  recovered(generation: string, recovered: boolean, syncId: number): boolean {
    if (generation !== this.generation || syncId !== this.syncId || this.ready || this.closed) {
      return false;
    }
    if (!recovered || !this.recoverable) {
      this.needsSnapshot = true;
      return false;
    }
    return this.finish();
  }

  finish(): boolean {
    const buffered = this.buffer;
    this.clearBuffer();
    this.ready = true;
    this.needsSnapshot = false;
    for (const message of buffered) if (!this.apply(message)) return false;
    this.recoverable = true;
    return true;
  }

  private clearBuffer(): void {
    this.buffer = [];
    this.bytes = 0;
  }

  /** A quote with a text id whose source and event id are those of a member. */
  private belongs(quote: unknown): quote is Quote {
    return (
      isObject(quote) &&
      typeof quote.id === "string" &&
      this.members.some((m) => m.source === quote.source && m.source_event_id === quote.event_id)
    );
  }

  private validHealth(value: unknown, source?: string): value is HealthRow[] {
    return (
      Array.isArray(value) &&
      value.every(
        (row) =>
          isObject(row) &&
          this.members.some((m) => m.source === row.source) &&
          (source === undefined || row.source === source) &&
          isDecimalText(row.revision),
      )
    );
  }

  private mergeHealth(rows: readonly HealthRow[]): void {
    for (const row of rows) {
      const key = `${row.source}/${row.scope}`;
      const held = this.health.get(key);
      if (!held || above(row.revision, held.revision)) this.health.set(key, row);
    }
  }

  private sameMembers(value: unknown): boolean {
    return (
      Array.isArray(value) &&
      value.length === this.members.length &&
      this.members.every((m) =>
        value.some(
          (r) =>
            isObject(r) &&
            r.event_id === m.event_id &&
            r.source === m.source &&
            r.source_event_id === m.source_event_id,
        ),
      )
    );
  }
}

function isConfirmation(pair: unknown): boolean {
  return (
    Array.isArray(pair) &&
    pair.length === 2 &&
    Number.isSafeInteger(pair[0]) &&
    Array.isArray(pair[1]) &&
    (pair[1] as unknown[]).every((id) => typeof id === "string")
  );
}
