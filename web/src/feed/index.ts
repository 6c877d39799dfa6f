// The market feed as the screens use it.
//
// The workspace calls `useMarketFeed(session)` once and runs the store's `checkBoardDisplay`
// every 2 s. Screens see the store only as WorkspaceMarket (web/src/workspace/market.ts) and
// read its fields while they render (`directory`, `directoryReady`, `directoryLoaded`, `board`,
// `boardDisplay.paused`, `health`, `sources`, `live`, `error`, `now`); the feed re-renders
// them, at most every 50 ms, when they change. `restart` is the workspace's "重新连接";
// `refused` tells that the account's platform list was refused.

export { useMarketFeed } from "./useMarketFeed";
export type { MarketFeedOptions } from "./useMarketFeed";
export type { MarketStore } from "./store";
export type { StreamEntry } from "./storeStreams";
export type { FeedSession } from "./feedConnection";
export type { Channel, LeadsState, LiveStatus, Selection, SelectionEvent } from "./types";
