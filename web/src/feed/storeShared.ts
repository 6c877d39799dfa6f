// Texts, limits and small rules shared by the market store and its parts.

import { isPlatformId, type PlatformId } from "../market/platforms";

export const TWO_PLATFORMS: readonly PlatformId[] = ["crown", "ps3838"];
export const MAX_DIRECTORY_ROWS = 100_000;
export const MAX_SNAPSHOTS_IN_FLIGHT = 4;
// Periods, in milliseconds. Due times are server-clock values, except the start's retry, which
// runs on the monotonic clock (a start may fail before the first clock sample).
/** Retry of a failed start, selection sync or snapshot. */
export const RETRY_MS = 3_000;
/** Pruning of the directory by kickoff time. */
export const PRUNE_EVERY_MS = 60_000;
/** The multi-platform directory is read again this long after each completed read. */
export const MULTI_DIRECTORY_EVERY_MS = 5_000;
/** A failed directory read is tried again after this long. */
export const DIRECTORY_RETRY_MS = 5_000;
/** A directory read asked for by a reset, a refused selection, a newer directory revision, or
 * a new push connection; also the selection sync after a new push connection. */
export const SOON_MS = 500;
/** The directory read after an event was closed. */
export const CLOSED_EVENT_READ_MS = 200;
/** The selection sync after a reset of the directory part: on the next tick. */
export const SYNC_AFTER_RESET_MS = 1;
/** The next board request after a successful one. */
export const BOARD_EVERY_MS = 2_000;
/** The next board request after the first failure in a row. */
export const BOARD_FIRST_RETRY_MS = 1_000;
/** The next board request after the second and later failures in a row. */
export const BOARD_LATER_RETRY_MS = 5_000;
/** The whole-board request after confirmations that could not be merged. */
export const BOARD_RESYNC_MS = 1_000;
/** The least time between two snapshot requests of one event. */
export const SNAPSHOT_SPACING_MS = 1_000;

export const TEXT = {
  badSources: "账号行情来源无效。",
  fallback: "行情服务暂时不可用，请重试。",
  healthInvalid: "来源状态格式无效。",
  directoryIncomplete: "赛事目录尚未完成，正在重新同步。",
  directoryOrigin: "赛事目录来源发生变化，请重新连接。",
  originChanged: "行情来源发生变化，请退出后重新登录。",
  viewInvalid: "目录权限视图无效。",
  viewChanged: "来源权限已变化，正在重新读取目录。",
  twoPlatformMode: "服务已切换为两平台模式，正在重新读取目录。",
  protocolUnsupported: "目录协议不支持。",
  directoryTooLarge: "赛事目录超过本机展示上限，请联系管理员缩小授权范围。",
  messageInvalid: "行情消息校验失败，重新同步中。",
  sourceRefused: "来源状态订阅被拒绝，暂停提醒。",
  sourceInvalid: "来源状态无效。",
  leadsLost: "全市场线索订阅已失效，重新同步中。",
  leadsUnavailable: "全市场线索暂时不可用。",
  generationMismatch: "订阅代次不一致。",
  eventRefused: "部分赛事授权已变化，重新同步中。",
  boardUnavailable: "全市场赔率表暂时不可用。",
  boardUnsupported: "服务版本不支持多平台赔率表，请更新服务或使用旧版客户端。",
} as const;

export function isPlatformList(value: unknown): value is PlatformId[] {
  return Array.isArray(value) && value.every(isPlatformId) && new Set(value).size === value.length;
}

export const hasBoth = (sources: readonly PlatformId[]) =>
  sources.includes("crown") && sources.includes("ps3838");

/** Compares two decimal-text revisions as integers. */
export const greaterRevision = (a: string, b: string) => BigInt(a) > BigInt(b);

export function sameList(value: unknown, list: readonly string[]): boolean {
  return (
    Array.isArray(value) && value.length === list.length && value.every((v, i) => v === list[i])
  );
}
