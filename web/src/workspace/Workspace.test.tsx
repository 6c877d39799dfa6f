import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { AccountContext, type Account } from "../auth/account";
import type { AuthView } from "../auth/authView";
import { MONITOR_ITEM, SETTINGS_ITEM } from "../settings/settings";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import {
  NOW,
  eventRows,
  fakeMarket,
  line,
  loadedBoard,
  match,
  matchId,
  memoryStorage,
} from "../testing/market";
import type { WorkspaceMarket } from "./market";
import { SIDEBAR_ITEM, SIDEBAR_NOT_STORED_TEXT } from "./sidebarFlag";
import { WorkspaceFrame } from "./Workspace";

const SESSION: AuthView = {
  user: { id: "u1", username: "alice", permissions: [], sources: ["crown", "ps3838"] },
  scopeId: "http://127.0.0.1:47846|u1",
  environment: "已授权行情服务",
  recorded: false,
};

function setup(feed: WorkspaceMarket | null, stored: Record<string, string> = {}) {
  const store = memoryStorage(stored);
  const restart = vi.fn();
  const account: Account = { session: SESSION, storage: store.storage, logout: vi.fn() };
  const view = render(
    <AccountContext.Provider value={account}>
      <WorkspaceFrame feed={feed} restart={restart} />
    </AccountContext.Provider>,
  );
  const rerender = (next: WorkspaceMarket | null) =>
    view.rerender(
      <AccountContext.Provider value={account}>
        <WorkspaceFrame feed={next} restart={restart} />
      </AccountContext.Provider>,
    );
  return { ...store, restart, account, rerender };
}

const menu = () => screen.getByRole("navigation", { name: "主菜单" });
const menuItem = (name: RegExp) => within(menu()).getByRole("button", { name });
const sidebarStatus = () => document.querySelector(".sidebar-status") as HTMLElement;
const notice = () => document.querySelector(".notice span")?.textContent;

/** Two matches with a qualifying pair on the first, and a single-platform event. */
function market(patch: Partial<WorkspaceMarket> = {}): WorkspaceMarket {
  return fakeMarket({
    directory: [
      ...eventRows(1, { home: "阿森纳", away: "切尔西" }),
      ...eventRows(2, { home: "利物浦", away: "埃弗顿" }),
      ...eventRows(3, { sources: ["crown"] }),
    ],
    board: loadedBoard([
      match(1, [line("crown", -2, 0.97, 0.9, { main: true }), line("ps3838", -2, 0.9, 0.99)]),
      match(2, [line("crown", 0, 0.9, 0.9), line("ps3838", 0, 0.9, 0.9)]),
    ]),
    ...patch,
  });
}

test("before the first store: waiting, and both menu counts read —", () => {
  setup(null);
  expect(sidebarStatus().textContent).toBe("正在连接行情服务…");
  expect(sidebarStatus().className).toBe("sidebar-status wait");
  expect(menuItem(/盘口机会/).textContent).toBe("盘口机会— 组");
  expect(menuItem(/我的监控/).textContent).toBe("我的监控— 场");
  expect(screen.getByText("正在读取赛事目录…", { selector: "h2" })).toBeTruthy();
});

test("the menu switches pages and marks the current one", () => {
  setup(market());
  expect(menuItem(/赛事行情/).getAttribute("aria-current")).toBe("page");
  expect(screen.getByRole("region", { name: "赛事行情" })).toBeTruthy();

  fireEvent.click(menuItem(/盘口机会/));
  expect(menuItem(/盘口机会/).getAttribute("aria-current")).toBe("page");
  expect(document.querySelector(".titlebar-context")?.textContent).toBe("盘口机会");
  expect(screen.getByRole("region", { name: "盘口机会" })).toBeTruthy();

  fireEvent.click(screen.getByRole("button", { name: "条件与提醒" }));
  expect(document.querySelector(".titlebar-context")?.textContent).toBe("条件与提醒");

  fireEvent.click(menuItem(/我的监控/));
  expect(screen.getByRole("region", { name: "我的监控" })).toBeTruthy();
  fireEvent.click(screen.getAllByRole("button", { name: "添加监控赛事" })[0]!);
  expect(screen.getByRole("region", { name: "赛事行情" })).toBeTruthy();
});

test("status, counts and the docked panel follow the market", () => {
  setup(market());
  expect(sidebarStatus().textContent).toBe("全市场 2 场 · 行情已连接");
  expect(menuItem(/盘口机会/).textContent).toBe("盘口机会1 组");
  expect(menuItem(/盘口机会/).title).toBe("全市场达标组合数，同一赛事可有多组");
  const panel = screen.getByRole("region", { name: "盘口机会面板" });
  expect(
    within(panel).getByRole("button", { name: "阿森纳 对 切尔西，总水 1.96，在列表中定位" }),
  ).toBeTruthy();
  expect(screen.getByText("皇冠 × 平博", { selector: ".brand span" })).toBeTruthy();
});

test("monitoring from the list is stored for the account and counted", () => {
  const { items } = setup(market());
  fireEvent.click(screen.getByRole("button", { name: "监控筛选出的 2 场" }));
  expect(JSON.parse(items.get(MONITOR_ITEM) ?? "null")).toEqual({
    version: 1,
    ids: [matchId(1), matchId(2)],
  });
  expect(menuItem(/我的监控/).textContent).toBe("我的监控2 场");
  expect(notice()).toBe("已加入监控，当前共 2 场。");
  fireEvent.click(screen.getByRole("button", { name: "关闭提示" }));
  expect(notice()).toBeUndefined();

  // A single removal that leaves something monitored says nothing.
  fireEvent.click(screen.getByRole("button", { name: "取消监控 阿森纳 对 切尔西" }));
  expect(JSON.parse(items.get(MONITOR_ITEM) ?? "null").ids).toEqual([matchId(2)]);
  expect(notice()).toBeUndefined();

  fireEvent.click(menuItem(/我的监控/));
  expect(document.querySelectorAll(".odds-table tbody tr")).toHaveLength(1);
  fireEvent.click(screen.getByRole("button", { name: "清空监控" }));
  expect(notice()).toBe("已清空监控。");
  expect(JSON.parse(items.get(MONITOR_ITEM) ?? "null")).toEqual({ version: 1, ids: [] });
});

test("a monitoring change that cannot be stored applies and keeps its failure notice", () => {
  const { state } = setup(market());
  state.failing = true;
  fireEvent.click(screen.getByRole("button", { name: "监控筛选出的 2 场" }));
  expect(menuItem(/我的监控/).textContent).toBe("我的监控2 场");
  expect(notice()).toBe("监控选择已生效，但未能保存到本机，下次打开需要重新选择。");
});

test("once the directory is complete, stored ids of events no longer listed are dropped", () => {
  const stored = { [MONITOR_ITEM]: JSON.stringify({ version: 1, ids: [matchId(1), matchId(9)] }) };
  const { items, rerender } = setup(market({ directoryLoaded: false }), stored);
  expect(JSON.parse(items.get(MONITOR_ITEM) ?? "null").ids).toHaveLength(2);
  rerender(market());
  expect(JSON.parse(items.get(MONITOR_ITEM) ?? "null").ids).toEqual([matchId(1)]);
});

test("hiding the sidebar shows the status pill; the pill brings it back; the flag is stored", () => {
  const { items, state } = setup(market());
  fireEvent.click(screen.getByRole("button", { name: "隐藏左栏" }));
  expect(screen.queryByRole("navigation", { name: "主菜单" })).toBeNull();
  expect(items.get(SIDEBAR_ITEM)).toBe('{"version":1,"hidden":true}');
  const pill = screen.getByRole("status");
  expect(pill.className).toBe("titlebar-status ok");
  expect(pill.title).toBe("显示左栏查看菜单和详情");
  expect(screen.getByRole("button", { name: "显示左栏" }).getAttribute("aria-pressed")).toBe(
    "true",
  );

  state.failing = true;
  fireEvent.click(pill);
  expect(menu()).toBeTruthy();
  expect(notice()).toBe(SIDEBAR_NOT_STORED_TEXT);
  expect(items.get(SIDEBAR_ITEM)).toBe('{"version":1,"hidden":true}');
});

test.each([
  ['{"version":1,"hidden":true}', true],
  ['{"hidden":"true"}', false],
  ["not json", false],
])("stored sidebar flag %s hides it: %s", (text, hidden) => {
  setup(market(), { [SIDEBAR_ITEM]: text });
  expect(screen.queryByRole("navigation", { name: "主菜单" }) === null).toBe(hidden);
});

test("an account whose platforms cannot make a board is told so and may reconnect", () => {
  const { restart } = setup(
    market({ board: { ...loadedBoard([]), available: false, loaded: false } }),
  );
  expect(sidebarStatus().textContent).toBe("至少需要两个平台的行情权限，当前账号无法比较盘口");
  fireEvent.click(screen.getByRole("button", { name: "重新连接" }));
  expect(restart).toHaveBeenCalledTimes(1);
});

test("hiding platforms until one is left stops the comparison", () => {
  const settings = JSON.stringify({ version: 1, hiddenSources: ["ps3838"] });
  setup(market(), { [SETTINGS_ITEM]: settings });
  expect(sidebarStatus().textContent).toBe(
    "平台选择少于两个，无法比较盘口，请在“条件与提醒”中勾选",
  );
  expect(screen.getByRole("button", { name: "重新连接" })).toBeTruthy();
  // The hidden platform's column and its opportunities are gone.
  expect(screen.queryByRole("columnheader", { name: "平博" })).toBeNull();
  expect(menuItem(/盘口机会/).textContent).toBe("盘口机会0 组");
});

test("the alert switch and the scope choice write the settings", () => {
  const { items } = setup(market());
  fireEvent.click(screen.getByRole("button", { name: "新组合提醒：开" }));
  expect(JSON.parse(items.get(SETTINGS_ITEM) ?? "{}").alert).toBe(false);
  const panel = screen.getByRole("region", { name: "盘口机会面板" });
  fireEvent.click(within(panel).getByRole("button", { name: /监控内/ }));
  expect(JSON.parse(items.get(SETTINGS_ITEM) ?? "{}").scope).toBe("monitored");
  expect(within(panel).getByText(/还没有选择监控的赛事/).textContent).toBe(
    "还没有选择监控的赛事，可在列表中点击联赛名称加入，或切换到“全市场”。",
  );
});

describe("the 2 s round", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  test("checks the board display and turns health rows into the status", () => {
    const feed = market();
    const check = vi.fn();
    feed.checkBoardDisplay = check;
    setup(feed);
    expect(check).toHaveBeenCalledTimes(1);
    (feed as { health: WorkspaceMarket["health"] }).health = new Map(
      ["today", "early"].map((scope) => [
        `crown/${scope}`,
        { source: "crown", scope, status: "maintenance", checked_at_ms: NOW - 1000, revision: "1" },
      ]),
    );
    act(() => {
      vi.advanceTimersByTime(2_000);
    });
    expect(check).toHaveBeenCalledTimes(2);
    // Platforms without health rows are still to be confirmed, so the tone is bad.
    expect(sidebarStatus().textContent).toBe("皇冠平台维护中；平博行情状态待确认");
    expect(sidebarStatus().className).toBe("sidebar-status bad");
  });
});

test("a qualifying pair that appears after the first data is marked new and raises one alert", () => {
  const fake = installFakeShell({ alert_signal: () => null });
  try {
    const first = market();
    const { rerender } = setup(first);
    expect(fake.callsOf("alert_signal")).toEqual([]);
    expect(document.querySelector(".opp-row.fresh")).toBeNull();

    const board = loadedBoard([
      ...first.board.matches.values(),
      match(2, [line("crown", 0, 0.99, 0.9), line("ps3838", 0, 0.9, 0.98)]),
    ]);
    rerender({ ...first, board });
    const fresh = document.querySelector(".opp-row.fresh") as HTMLElement;
    expect(fresh.getAttribute("aria-label")).toBe("利物浦 对 埃弗顿，总水 1.97，在列表中定位");
    expect(fresh.querySelector(".radar-badge")?.textContent).toBe("新");
    expect(fake.callsOf("alert_signal").map((call) => call.args.body)).toEqual([
      "利物浦 对 埃弗顿 · 全场 0 · 总水 1.97",
    ]);
  } finally {
    removeFakeShell();
  }
});
