// The market feed as the screens use it.
//
// The workspace calls `useMarketFeed(session)` once, provides the result with MarketFeedContext
// and runs `useBoardFreshnessCheck(feed)`. Screens read the store's fields while they render
// (`directory`, `directoryReady`, `board`, `boardDisplay.paused`, `health`, `sources`, `live`,
// `error`, `leads`, `now`); the store re-renders them, at most every 50 ms, when they change.
// `restart` is the workspace's "重新连接".

export { useMarketFeed, MarketFeedContext, useMarketFeedContext } from "./useMarketFeed";
export type { MarketFeed, MarketFeedOptions } from "./useMarketFeed";
export { useBoardFreshnessCheck } from "./useBoardFreshnessCheck";
export type { MarketStore, StreamEntry } from "./store";
export type { FeedSession } from "./feedConnection";
export type { Channel, LeadsState, LiveStatus, Selection, SelectionEvent } from "./types";
