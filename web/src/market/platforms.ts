// Platform ids and their labels as the market data layer needs them.
// Order matters: every list of platforms is kept in this order.

export const PLATFORM_IDS = ["crown", "ps3838", "saba", "liji"] as const;
export type PlatformId = (typeof PLATFORM_IDS)[number];

const LIST_LABELS: Readonly<Record<PlatformId, string>> = {
  crown: "皇冠",
  ps3838: "PS3838",
  saba: "沙巴",
  liji: "利记",
};

export function isPlatformId(value: unknown): value is PlatformId {
  return typeof value === "string" && (PLATFORM_IDS as readonly string[]).includes(value);
}

/** Position of a platform in the fixed order (used to sort members). */
export function platformRank(id: PlatformId): number {
  return PLATFORM_IDS.indexOf(id);
}

/** The label of event lists and opportunity rows: "皇冠", "PS3838", "沙巴", "利记". */
export function platformLabel(id: PlatformId): string {
  return LIST_LABELS[id];
}

/** The display name of notices: the list label, except "平博" for "ps3838". */
export function platformName(id: PlatformId): string {
  return id === "ps3838" ? "平博" : LIST_LABELS[id];
}
