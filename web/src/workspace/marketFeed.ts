// The market feed of the signed-in account: the feed client's hook.
export { useMarketFeed } from "../feed/useMarketFeed";
