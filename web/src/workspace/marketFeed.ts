// The market feed of the signed-in account. Until the feed client is connected here the
// workspace runs without a store: it shows "正在连接行情服务…" and empty lists.

import type { AuthView } from "../auth/authView";
import type { MarketFeed } from "./market";

const NO_FEED: MarketFeed = { feed: null, restart: () => undefined };

export function useMarketFeed(_session: AuthView): MarketFeed {
  return NO_FEED;
}
