// The workspace's connection status: one tone and one text, from the first rule that holds.

export type Tone = "ok" | "wait" | "bad";

export interface Status {
  readonly tone: Tone;
  readonly text: string;
}

export interface StatusInputs {
  /** False until the first market store exists. */
  readonly hasStore: boolean;
  readonly connecting: boolean;
  readonly directoryReady: boolean;
  readonly directoryLoaded: boolean;
  readonly boardAvailable: boolean;
  readonly boardLoaded: boolean;
  readonly boardPaused: boolean;
  readonly boardError: string;
  readonly storeError: string;
  readonly visiblePlatforms: number;
  /** Board matches after the hidden-platform filter. */
  readonly matchCount: number;
  readonly health: Status | null;
}

export const CONNECTING_TEXT = "正在连接行情服务…";

export function workspaceStatus(s: StatusInputs): Status {
  if (!s.hasStore || (s.connecting && !s.directoryReady))
    return { tone: "wait", text: CONNECTING_TEXT };
  if (s.directoryReady && s.boardAvailable) {
    if (s.visiblePlatforms < 2) {
      return { tone: "bad", text: "平台选择少于两个，无法比较盘口，请在“条件与提醒”中勾选" };
    }
    if (s.boardLoaded && s.boardPaused) {
      return {
        tone: "bad",
        text: "赔率更新中断，正在重试" + (s.boardError ? "：" + s.boardError : ""),
      };
    }
    if (s.boardLoaded && s.directoryLoaded) {
      return s.health ?? { tone: "ok", text: `全市场 ${s.matchCount} 场 · 行情已连接` };
    }
    if (s.boardLoaded) {
      return s.storeError
        ? { tone: "bad", text: "后台加载重试中：" + s.storeError }
        : { tone: "wait", text: "行情陆续显示 · 其余赛事后台加载中" };
    }
    return s.boardError
      ? { tone: "bad", text: s.boardError }
      : { tone: "wait", text: "正在读取全市场赔率…" };
  }
  if (s.directoryReady)
    return { tone: "bad", text: "至少需要两个平台的行情权限，当前账号无法比较盘口" };
  return s.storeError
    ? { tone: "bad", text: s.storeError }
    : { tone: "wait", text: "正在读取赛事目录…" };
}

/** The health notices as one status: "wait" when every one is maintenance or a planned pause. */
export function healthStatus(notices: readonly { kind: string; text: string }[]): Status | null {
  const text = notices.map((n) => n.text).join("；");
  if (!text) return null;
  const calm = notices.every((n) => n.kind === "maintenance" || n.kind === "paused");
  return { tone: calm ? "wait" : "bad", text };
}
