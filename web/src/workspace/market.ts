// What the workspace reads of the market store of the current connection. The store is a plain
// mutable object: the workspace reads these fields while it renders and re-renders when the feed
// reports a change.

import type { BoardState } from "../market/board";
import type { DirectoryRow } from "../market/directory";
import type { HealthRow } from "../market/health";

export interface WorkspaceMarket {
  /** The server-clock estimate, Unix ms. */
  readonly now: number;
  /** The account's platform ids as the directory reports them. */
  readonly sources: readonly string[];
  readonly directory: readonly DirectoryRow[];
  readonly directoryReady: boolean;
  readonly directoryLoaded: boolean;
  readonly board: BoardState;
  readonly boardDisplay: { readonly paused: boolean };
  readonly live: { readonly status: "connecting" | "connected" | "error"; readonly error: string };
  /** The most recent error text, or "". */
  readonly error: string;
  readonly health: ReadonlyMap<string, HealthRow>;
  checkBoardDisplay(): void;
}

/** What `useMarketFeed` gives the workspace. */
export interface MarketFeed {
  /** The store of the current connection; null until the first connection, and while the
   * account's platform list is refused. */
  readonly feed: WorkspaceMarket | null;
  /** Stops the connection and starts a new one. */
  readonly restart: () => void;
  /** "账号行情来源无效。" when the account's platform list was refused, else "". */
  readonly refused: string;
}
