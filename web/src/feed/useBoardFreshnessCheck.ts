// Runs the store's board freshness check once as soon as a store exists and then every 2 s,
// for as long as the workspace shows that store.

import { useEffect } from "react";
import type { MarketStore } from "./store";

export const BOARD_CHECK_EVERY_MS = 2_000;

export function useBoardFreshnessCheck(feed: MarketStore | null): void {
  useEffect(() => {
    if (!feed) return;
    feed.checkBoardDisplay();
    const timer = setInterval(() => feed.checkBoardDisplay(), BOARD_CHECK_EVERY_MS);
    return () => clearInterval(timer);
  }, [feed]);
}
