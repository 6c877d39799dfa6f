// Platform ids and their two labels, the page titles and the version text shared by every screen.

export const PLATFORM_IDS = ["crown", "ps3838", "saba", "liji"] as const;
export type PlatformId = (typeof PLATFORM_IDS)[number];

const PLATFORM_LABELS: Record<PlatformId, string> = {
  crown: "皇冠",
  ps3838: "PS3838",
  saba: "沙巴",
  liji: "利记",
};

export function isPlatformId(value: unknown): value is PlatformId {
  return platformRankOf(value) >= 0;
}

/** Position of a platform in the fixed order (used to sort members). */
export function platformRank(id: PlatformId): number {
  return platformRankOf(id);
}

/**
 * Position of a platform id in PLATFORM_IDS, or -1 for any other value. A switch rather than a
 * search of the list: it is asked for every line of every board reply.
 */
export function platformRankOf(value: unknown): number {
  switch (value) {
    case "crown":
      return 0;
    case "ps3838":
      return 1;
    case "saba":
      return 2;
    case "liji":
      return 3;
    default:
      return -1;
  }
}

/** The list label of a platform id; any other id is an error. */
export function platformLabel(id: string): string {
  if (!isPlatformId(id)) throw new Error("未知行情来源。");
  return PLATFORM_LABELS[id];
}

/** The display name: "平博" for ps3838 (by id or by its list label), the list label for the other
 * ids, any other text unchanged. */
export function platformName(text: string): string {
  if (text === "ps3838" || text === "PS3838") return "平博";
  return isPlatformId(text) ? PLATFORM_LABELS[text] : text;
}

export const PAGE_TITLES = {
  events: "赛事行情",
  radar: "盘口机会",
  monitor: "我的监控",
  settings: "条件与提醒",
} as const;
export type PageId = keyof typeof PAGE_TITLES;

export const APP_VERSION = "0.7.11";
export const VERSION_TEXT = `v${APP_VERSION}`;
export const VERSION_TOOLTIP = "客户端版本";
