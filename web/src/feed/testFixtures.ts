// Test doubles for the market store and the feed connection: a manual time source, a scripted
// transport and small builders of service data.

import type { JsonObject } from "../market/rules";
import type { Channel, MarketTransport, TimeSources } from "./types";

export const WALL_START = 1_700_000_000_000;

/** Monotonic and wall clocks moved by the test; `jump` moves only the wall clock. */
export function manualTime(): TimeSources & {
  advance(ms: number): void;
  jump(ms: number): void;
} {
  let mono = 1_000;
  let wall = WALL_START;
  return {
    mono: () => mono,
    wall: () => wall,
    advance(ms) {
      mono += ms;
      wall += ms;
    },
    jump(ms) {
      wall += ms;
    },
  };
}

export const UNREACHABLE = { code: "network", message: "行情服务暂时不可达，已暂停提醒。" };

export type Reply = (input: JsonObject | null) => unknown;

/** Answers each operation with its handler (a value, a promise, or a throw as rejection);
 * an operation without one fails with `network`. Records every call. */
export class ScriptedTransport implements MarketTransport {
  requests: { operation: string; input: JsonObject | null }[] = [];
  channelLists: (readonly Channel[])[] = [];
  diagnostics: { event: string; details: JsonObject }[] = [];
  channelsReply: () => unknown = () => null;

  constructor(public handlers: Record<string, Reply> = {}) {}

  request(operation: string, input: JsonObject | null = null): Promise<unknown> {
    this.requests.push({ operation, input });
    const handler = this.handlers[operation];
    if (!handler) return Promise.reject(UNREACHABLE);
    try {
      return Promise.resolve(handler(input));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  channels(list: readonly Channel[]): Promise<unknown> {
    this.channelLists.push(list);
    try {
      return Promise.resolve(this.channelsReply());
    } catch (error) {
      return Promise.reject(error);
    }
  }

  diagnostic(event: string, details: JsonObject): Promise<unknown> {
    this.diagnostics.push({ event, details });
    return Promise.resolve(null);
  }

  of(operation: string) {
    return this.requests.filter((r) => r.operation === operation);
  }
}

export const hex64 = (n: number) => n.toString(16).padStart(64, "0");

/** A directory row of event n; `fields` replace its values. */
export function row(n: number, fields: JsonObject = {}): JsonObject {
  return {
    id: hex64(n),
    source: "crown",
    source_event_id: `e${n}`,
    home: `主队${n}`,
    away: `客队${n}`,
    league: "英超",
    kickoff_at_ms: WALL_START + 3_600_000,
    mapping: null,
    ...fields,
  };
}

/** A two-platform directory page. */
export function page(rows: JsonObject[], extra: JsonObject = {}): JsonObject {
  return { origin: "fixture", events: rows, directory_revision: "7", next_after: null, ...extra };
}

export function healthRow(source: string, scope: string, revision: string, status = "ok") {
  return { source, scope, status, checked_at_ms: WALL_START, revision };
}

export const settle = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
