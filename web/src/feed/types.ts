// Shapes shared by the market store, the feed client and the screens that read the store.

import type { JsonObject } from "../market/rules";

/** A push channel the page wants: see `market_channels`. */
export interface Channel {
  readonly channel: string;
  readonly generation: string;
}

/** What the store may ask of the native side; bound to one market connection by the feed client. */
export interface MarketTransport {
  /** `market_request`; rejects with the command's `{code, message}` (or a plain text). */
  request(operation: string, input?: JsonObject | null): Promise<unknown>;
  /** `market_channels`. */
  channels(list: readonly Channel[]): Promise<unknown>;
  /** `market_diagnostic`; failures are swallowed by the caller. */
  diagnostic(event: string, details: JsonObject): Promise<unknown>;
}

export type LiveStatusName = "connecting" | "connected" | "error";

/** Connection status and the reason of the last disconnection. */
export interface LiveStatus {
  readonly status: LiveStatusName;
  readonly error: string;
}

/** One event of the service's subscription record. */
export interface SelectionEvent {
  readonly event_id: string;
  readonly channel: string;
  readonly generation: string;
  readonly kind?: string;
}

/** The service's subscription record. */
export interface Selection {
  readonly version: string;
  readonly limit: number;
  readonly events: readonly SelectionEvent[];
}

/** The selection the page wants. */
export interface DesiredSelection {
  readonly browsing: readonly string[];
  readonly monitoring: readonly string[];
}

/** The market-wide leads as the store keeps them. */
export interface LeadsState {
  readonly available: boolean;
  readonly live: boolean;
  readonly computedAt: number;
  readonly matches: number;
  readonly comparable: number;
  readonly floor: number;
  readonly freshMs: number;
  readonly leads: readonly import("../market/leads").Lead[];
  readonly error: string;
}

/** The time sources of one connection: monotonic ms and wall-clock Unix ms. */
export interface TimeSources {
  mono: () => number;
  wall: () => number;
}

/** The page's own clocks. */
export const defaultTime: TimeSources = { mono: () => performance.now(), wall: () => Date.now() };
