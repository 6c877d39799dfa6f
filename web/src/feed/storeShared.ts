// Texts, limits and small rules shared by the market store and its parts.

import type { DirectoryRow } from "../market/directory";
import { isPlatformId, type PlatformId } from "../market/platforms";

export const TWO_PLATFORMS: readonly PlatformId[] = ["crown", "ps3838"];
export const MAX_DIRECTORY_ROWS = 100_000;
export const PRUNE_EVERY_MS = 60_000;
export const RETRY_MS = 3_000;
export const MULTI_DIRECTORY_EVERY_MS = 5_000;
export const BOARD_EVERY_MS = 2_000;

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

/** A paged directory read; kept across a network failure so the next attempt resumes it. */
export interface DirectoryRead {
  /** Revision the read continues from; empty for a full read. */
  since: string;
  /** Cursor of the next page; null for the first page. */
  after: string | null;
  more: boolean;
  origin: string | null;
  revision: string | null;
  rows: DirectoryRow[];
  seen: Set<string>;
}

export function isPlatformList(value: unknown): value is PlatformId[] {
  return Array.isArray(value) && value.every(isPlatformId) && new Set(value).size === value.length;
}

export const hasBoth = (sources: readonly PlatformId[]) =>
  sources.includes("crown") && sources.includes("ps3838");

export const greaterRevision = (a: string, b: string) => BigInt(a) > BigInt(b);

export function sameList(value: unknown, list: readonly string[]): boolean {
  return (
    Array.isArray(value) && value.length === list.length && value.every((v, i) => v === list[i])
  );
}

export const MAX_SNAPSHOTS_IN_FLIGHT = 4;
