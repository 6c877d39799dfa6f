import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { AccountContext, type Account } from "../auth/account";
import type { AuthView } from "../auth/authView";
import { MarketStore } from "../feed/store";
import { ScriptedTransport, WALL_START, manualTime, page } from "../feed/testFixtures";
import type { DirectoryRow } from "../market/directory";
import { MAX_DATE_MS, type JsonObject } from "../market/rules";
import { MONITOR_ITEM, SETTINGS_ITEM } from "../settings/settings";
import { MONITOR_LIMIT_TEXT } from "../settings/useMonitoredIds";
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
      <WorkspaceFrame feed={feed} restart={restart} refused="" />
    </AccountContext.Provider>,
  );
  const rerender = (next: WorkspaceMarket | null) =>
    view.rerender(
      <AccountContext.Provider value={account}>
        <WorkspaceFrame feed={next} restart={restart} refused="" />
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
  expect(menu().closest("aside")?.className).toBe("sidebar radar-sidebar");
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

test("while the directory loads the opportunity count carries + and says more is coming", () => {
  setup(market({ directoryLoaded: false }));
  expect(menuItem(/盘口机会/).textContent).toBe("盘口机会1+ 组");
  expect(menuItem(/盘口机会/).title).toBe("已加载的达标组合数，其余赛事仍在后台加载");
  expect(menuItem(/我的监控/).textContent).toBe("我的监控— 场");
});

test("while the board display is paused there are no opportunities; the panel shows the status", () => {
  setup(market({ boardDisplay: { paused: true } }));
  expect(sidebarStatus().textContent).toBe("赔率更新中断，正在重试");
  expect(menuItem(/盘口机会/).textContent).toBe("盘口机会0 组");
  const panel = screen.getByRole("region", { name: "盘口机会面板" });
  expect(panel.querySelector(".opp-row")).toBeNull();
  expect(panel.querySelector(".opp-empty")?.textContent).toBe("赔率更新中断，正在重试");
  expect(within(panel).getByRole("button", { name: /全市场/ }).textContent).toBe("全市场 — 组");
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

test("a monitoring change that would pass 5,000 ids is refused and the stored list kept", () => {
  const ids = Array.from({ length: 4_999 }, (_, i) => matchId(i + 100));
  const text = JSON.stringify({ version: 1, ids });
  const { items } = setup(market({ directoryLoaded: false }), { [MONITOR_ITEM]: text });
  fireEvent.click(screen.getByRole("button", { name: "监控筛选出的 2 场" }));
  expect(notice()).toBe(MONITOR_LIMIT_TEXT);
  expect(items.get(MONITOR_ITEM)).toBe(text);
  // One more still fits.
  fireEvent.click(screen.getByRole("button", { name: "监控 阿森纳 对 切尔西" }));
  expect(JSON.parse(items.get(MONITOR_ITEM) ?? "null").ids).toHaveLength(5_000);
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
  // The text has a box of its own, which the stylesheet cuts with an ellipsis.
  expect(pill.querySelector("span")?.textContent).toBe("全市场 2 场 · 行情已连接");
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

describe("time alone", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(NOW);
  });
  afterEach(() => vi.useRealTimers());

  /** The market of `market()` whose clock runs with the (fake) system time. */
  function runningMarket(kickoff: number): WorkspaceMarket {
    const feed = market({
      directory: [...eventRows(1, { kickoff }), ...eventRows(2)],
      board: loadedBoard([
        match(1, [line("crown", -2, 0.97, 0.9), line("ps3838", -2, 0.9, 0.99)], kickoff),
      ]),
    });
    Object.defineProperty(feed, "now", { get: () => Date.now() });
    return feed;
  }
  const radarCount = () => menuItem(/盘口机会/).textContent;

  test("a kickoff takes its opportunities away at once, not on the next round", () => {
    setup(runningMarket(NOW + 500));
    expect(radarCount()).toBe("盘口机会1 组");
    act(() => {
      vi.advanceTimersByTime(499);
    });
    expect(radarCount()).toBe("盘口机会1 组");
    act(() => {
      vi.advanceTimersByTime(10);
    });
    expect(radarCount()).toBe("盘口机会0 组");
  });

  test("a match entering the kickoff window brings its opportunities at once", () => {
    const settings = JSON.stringify({ version: 1, withinMinutes: 30 });
    setup(runningMarket(NOW + 30 * 60_000 + 700), { [SETTINGS_ITEM]: settings });
    expect(radarCount()).toBe("盘口机会0 组");
    act(() => {
      vi.advanceTimersByTime(710);
    });
    expect(radarCount()).toBe("盘口机会1 组");
  });
});

describe("kickoffs beyond what a date can show", () => {
  const BEYOND = MAX_DATE_MS + 1;

  /** The directory that a full read of one page of these rows keeps. */
  async function readDirectory(rows: readonly DirectoryRow[]): Promise<readonly DirectoryRow[]> {
    const events = rows as unknown as JsonObject[];
    const transport = new ScriptedTransport({ directory: () => page(events) });
    const store = new MarketStore(transport, () => {}, undefined, undefined, manualTime());
    store.clock.accept(WALL_START, 0);
    await store.loadDirectory();
    return store.directory;
  }

  test("a directory read keeps them; list and panel show 日期待定 and the rows work", async () => {
    const directory = await readDirectory([
      ...eventRows(1, { home: "远期甲", kickoff: Number.MAX_SAFE_INTEGER }),
      ...eventRows(2, { home: "未定", kickoff: null }),
      ...eventRows(3, { home: "远期乙", kickoff: BEYOND }),
    ]);
    expect(directory).toHaveLength(6);
    const pair = [line("crown", -2, 0.97, 0.9), line("ps3838", -2, 0.9, 0.99)];
    const { items } = setup(
      market({
        directory,
        board: loadedBoard([match(1, pair, Number.MAX_SAFE_INTEGER), match(3, pair, BEYOND)]),
      }),
    );
    const rows = () => [...document.querySelectorAll<HTMLElement>(".odds-table tbody tr")];
    const home = (tr: HTMLElement) => tr.querySelector(".team-name")?.textContent;
    // In kickoff order, the unknown one last.
    expect(rows().map(home)).toEqual(["远期乙", "远期甲", "未定"]);
    for (const tr of rows()) {
      expect(tr.querySelector(".odds-time")?.textContent).toBe("日期待定");
    }
    const panel = screen.getByRole("region", { name: "盘口机会面板" });
    const times = [...panel.querySelectorAll(".opp-time")].map((el) => el.textContent?.trim());
    expect(times).toEqual(["日期待定", "日期待定"]);

    fireEvent.click(screen.getByRole("button", { name: "今日" }));
    expect(rows().map(home)).toEqual([]);
    fireEvent.click(screen.getByRole("button", { name: "早盘" }));
    expect(rows().map(home)).toEqual(["远期乙", "远期甲", "未定"]);
    // A known kickoff still ahead: the event can be monitored.
    fireEvent.click(screen.getByRole("button", { name: "监控 远期甲 对 客队1" }));
    expect(JSON.parse(items.get(MONITOR_ITEM) ?? "null").ids).toEqual([matchId(1)]);
  });

  test("a kickoff past the safe integers still fails the read", async () => {
    await expect(readDirectory(eventRows(1, { kickoff: 2 ** 53 }))).rejects.toThrow(
      "赛事目录格式无效。",
    );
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

test("a refused platform list is shown as a failure with a way to reconnect", () => {
  const restart = vi.fn();
  const account: Account = {
    session: SESSION,
    storage: memoryStorage({}).storage,
    logout: vi.fn(),
  };
  render(
    <AccountContext.Provider value={account}>
      <WorkspaceFrame feed={null} restart={restart} refused="账号行情来源无效。" />
    </AccountContext.Provider>,
  );
  expect(sidebarStatus().textContent).toBe("账号行情来源无效。");
  expect(sidebarStatus().className).toContain("bad");
  fireEvent.click(screen.getByRole("button", { name: "重新连接" }));
  expect(restart).toHaveBeenCalledTimes(1);
});
