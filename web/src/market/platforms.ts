// The market data layer uses the page's one set of platform ids and labels.
export {
  PLATFORM_IDS,
  type PlatformId,
  isPlatformId,
  platformRank,
  platformRankOf,
  platformLabel,
  platformName,
} from "../display/labels";
