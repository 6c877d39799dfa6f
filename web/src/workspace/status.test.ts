import { healthStatus, workspaceStatus, type StatusInputs } from "./status";

const full: StatusInputs = {
  hasStore: true,
  connecting: false,
  directoryReady: true,
  directoryLoaded: true,
  boardAvailable: true,
  boardLoaded: true,
  boardPaused: false,
  boardError: "",
  storeError: "",
  visiblePlatforms: 2,
  matchCount: 12,
  health: null,
};

test.each<[string, Partial<StatusInputs>, string, string]>([
  ["no store", { hasStore: false }, "wait", "正在连接行情服务…"],
  [
    "connecting before the directory",
    { connecting: true, directoryReady: false },
    "wait",
    "正在连接行情服务…",
  ],
  ["all in", {}, "ok", "全市场 12 场 · 行情已连接"],
  ["health notice", { health: { tone: "wait", text: "皇冠平台维护中" } }, "wait", "皇冠平台维护中"],
  [
    "one platform left",
    { visiblePlatforms: 1 },
    "bad",
    "平台选择少于两个，无法比较盘口，请在“条件与提醒”中勾选",
  ],
  [
    "paused display",
    { boardPaused: true, boardError: "超时" },
    "bad",
    "赔率更新中断，正在重试：超时",
  ],
  ["paused without error", { boardPaused: true }, "bad", "赔率更新中断，正在重试"],
  [
    "directory still loading",
    { directoryLoaded: false },
    "wait",
    "行情陆续显示 · 其余赛事后台加载中",
  ],
  [
    "directory retry",
    { directoryLoaded: false, storeError: "目录读取失败。" },
    "bad",
    "后台加载重试中：目录读取失败。",
  ],
  ["board not loaded", { boardLoaded: false }, "wait", "正在读取全市场赔率…"],
  [
    "board failed",
    { boardLoaded: false, boardError: "赔率表格式无效。" },
    "bad",
    "赔率表格式无效。",
  ],
  [
    "board unavailable",
    { boardAvailable: false },
    "bad",
    "至少需要两个平台的行情权限，当前账号无法比较盘口",
  ],
  ["directory not ready", { directoryReady: false }, "wait", "正在读取赛事目录…"],
  ["directory failed", { directoryReady: false, storeError: "无法读取。" }, "bad", "无法读取。"],
])("%s", (_name, patch, tone, text) => {
  expect(workspaceStatus({ ...full, ...patch })).toEqual({ tone, text });
});

test("health notices join; only maintenance and planned pauses are a calm wait", () => {
  expect(healthStatus([])).toBeNull();
  const calm = [
    { kind: "maintenance", text: "皇冠平台维护中" },
    { kind: "paused", text: "平博计划停采中" },
  ];
  expect(healthStatus(calm)).toEqual({ tone: "wait", text: "皇冠平台维护中；平博计划停采中" });
  expect(healthStatus([...calm, { kind: "stale", text: "x" }])?.tone).toBe("bad");
});
