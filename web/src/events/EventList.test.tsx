import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { row as opportunityRow } from "../alerts/testRows";
import { NO_HIGHLIGHT } from "../alerts/highlight";
import type { BoardMatch } from "../market/board";
import type { DirectoryRow } from "../market/directory";
import type { OpportunityRow } from "../market/opportunities";
import { LEAGUE_SAVE_ERROR } from "../leagues/useLeagueFilter";
import { DEFAULT_PANEL_LAYOUT } from "../opportunities/panelLayout";
import type { PanelOpportunities } from "../opportunities/OpportunityPanel";
import {
  HOUR,
  NOW,
  eventRows,
  itemsOf,
  line,
  match,
  matchId,
  memoryStorage,
} from "../testing/market";
import {
  EVENTS_OPTION_ITEM,
  EventList,
  PAIRED_NOT_STORED_TEXT,
  type EventListProps,
} from "./EventList";

function panel(rows: readonly OpportunityRow[] = []): PanelOpportunities {
  return {
    rows,
    all: rows.length,
    monitored: 0,
    suffix: "",
    scope: "all",
    highlight: NO_HIGHLIGHT,
    onScope: () => undefined,
    message: null,
    empty: "暂时没有总水 ≥ 1.93、低水 ≥ 0.88 的组合",
  };
}

function setup(
  rows: readonly DirectoryRow[],
  patch: Partial<EventListProps> = {},
  stored: Record<string, string> = {},
) {
  const { storage, items, state } = memoryStorage(stored);
  const setMonitored = vi.fn();
  const props: EventListProps = {
    items: itemsOf(rows),
    platforms: ["crown", "ps3838"],
    now: NOW,
    matches: new Map(),
    boardLoaded: true,
    boardShown: true,
    monitored: new Set(),
    minTotal: 1.93,
    minLow: 0.88,
    storage,
    directoryReady: true,
    directoryLoaded: true,
    setMonitored,
    monitoredOnly: false,
    onAdd: () => undefined,
    layout: { ...DEFAULT_PANEL_LAYOUT, mode: "off" },
    onLayout: () => undefined,
    opportunities: panel(),
    ...patch,
  };
  const view = render(<EventList {...props} />);
  const rerender = (more: Partial<EventListProps>) =>
    view.rerender(<EventList {...props} {...more} />);
  return { setMonitored, items, state, rerender };
}

const bodyRows = () =>
  [...document.querySelectorAll("tbody tr:not([data-spacer])")] as HTMLElement[];
const indexes = () => bodyRows().map((tr) => Number(tr.querySelector(".odds-index")?.textContent));
const cellTexts = (tr: HTMLElement) => [...tr.querySelectorAll("td")].map((td) => td.textContent);
const matchesOf = (...list: BoardMatch[]) => new Map(list.map((m) => [m.id, m]));

describe("event rows", () => {
  test("odds cells mark the best, the paused and the missing values, and the total that qualifies", () => {
    const board = match(1, [
      line("crown", -2, 0.96, 0.9, { main: true }),
      line("ps3838", -2, 0.91, 0.98),
      line("saba", -2, 1.05, 1.1, { ok: false }),
    ]);
    setup(eventRows(1, { home: "阿森纳", away: "切尔西" }), {
      platforms: ["crown", "ps3838", "saba", "liji"],
      matches: matchesOf(board),
    });
    const [tr] = bodyRows();
    expect(cellTexts(tr!)).toEqual([
      "1",
      "英超",
      "12-1415:00",
      expect.stringContaining("阿森纳"),
      "0.5",
      "0.9600.980",
      "0.9600.900",
      "0.9100.980",
      "1.0501.100",
      "——",
      "1.94",
    ]);
    const [, , , , , , crown, ps, saba, liji, total] = [...tr!.querySelectorAll("td")];
    expect(crown!.querySelector(".best")?.textContent).toBe("0.960");
    expect(ps!.querySelector(".best")?.textContent).toBe("0.980");
    expect(saba!.querySelectorAll(".off")).toHaveLength(2);
    expect(saba!.querySelector(".off")?.getAttribute("title")).toBe("报价暂停或超过 3 分钟未更新");
    expect(liji!.querySelectorAll(".odds-empty")).toHaveLength(2);
    expect(total!.className).toBe("odds-total hit");
    // A negative line: the home side gives.
    expect(tr!.querySelector(".team.giving")?.textContent).toContain("阿森纳");
    expect(screen.getAllByRole("columnheader").map((th) => th.textContent)).toEqual([
      "",
      "联赛",
      "时间",
      "球队",
      "盘口",
      "最佳",
      "皇冠",
      "平博",
      "沙巴",
      "利记",
      "总水",
    ]);
  });

  test("equal highest odds mark neither; a total under the thresholds is not a hit", () => {
    setup(eventRows(1), {
      matches: matchesOf(match(1, [line("crown", 0, 0.9, 0.9), line("ps3838", 0, 0.9, 0.92)])),
    });
    const [tr] = bodyRows();
    expect(tr!.querySelectorAll(".best")).toHaveLength(1); // only ps away 0.920
    expect(tr!.querySelector(".odds-total")?.className).toBe("odds-total");
  });

  test("the shown line and the best marks compare odds in thousandths", () => {
    setup([...eventRows(1), ...eventRows(2)], {
      matches: matchesOf(
        // Balances of 0.95/0.90 and 0.90/0.85 are equal: the smaller line, 0.5, is shown.
        match(1, [
          line("crown", 4, 0.95, 0.9),
          line("crown", 2, 0.9, 0.85),
          line("ps3838", 4, 0.8, 1.1),
          line("ps3838", 2, 0.8, 1.1),
        ]),
        // 0.9504 and 0.9501 both show as 0.950: neither is the best.
        match(2, [line("crown", 0, 0.9504, 0.9), line("ps3838", 0, 0.9501, 0.92)]),
      ),
    });
    const [first, second] = bodyRows();
    expect(first!.querySelector(".odds-line")?.textContent).toBe("0.5");
    expect(second!.querySelector(".odds-best")?.textContent).toBe("0.9500.920");
    expect([...second!.querySelectorAll(".best")].map((el) => el.textContent)).toEqual(["0.920"]);
  });

  test.each<[string, DirectoryRow[], boolean, Map<string, BoardMatch>, string]>([
    ["single platform", eventRows(1, { sources: ["ps3838"] }), true, new Map(), "仅平博"],
    ["board still loading", eventRows(1), false, new Map(), "读取中…"],
    ["no quote", eventRows(1), true, new Map(), "暂无报价"],
    [
      "only one side quoted",
      eventRows(1),
      true,
      matchesOf(match(1, [line("crown", 0, 0.9, null)])),
      "暂无报价",
    ],
  ])("%s: one note spans the odds columns", (_name, rows, boardLoaded, matches, note) => {
    setup(rows, { boardLoaded, matches });
    const cell = bodyRows()[0]!.querySelector(".odds-note") as HTMLTableCellElement;
    expect(cell.textContent).toBe(note);
    expect(cell.colSpan).toBe(5);
  });

  test("the league button monitors what can be monitored and explains what cannot", () => {
    const rows = [
      ...eventRows(1, { home: "甲", away: "乙" }),
      ...eventRows(2, { sources: ["ps3838"], home: "单" }),
      ...eventRows(3, { kickoff: null, home: "未定" }),
    ];
    const { setMonitored, rerender } = setup(rows);
    const pick = (home: string) =>
      screen.getByRole("button", { name: new RegExp(`监控 ${home} 对`) });
    const [first, single, undated] = [pick("甲"), pick("单"), pick("未定")];
    expect(first.getAttribute("title")).toBe("点击联赛名称加入监控");
    expect((single as HTMLButtonElement).disabled).toBe(true);
    expect(single.getAttribute("title")).toBe("只有一个平台，无法比较水位，不能监控");
    expect(undated.getAttribute("title")).toBe("已开赛或开赛时间待定，不能监控");
    fireEvent.click(screen.getByRole("button", { name: "监控 甲 对 乙" }));
    expect(setMonitored).toHaveBeenCalledWith([matchId(1)], true);

    rerender({ monitored: new Set([matchId(1)]) });
    const monitored = screen.getByRole("button", { name: "取消监控 甲 对 乙" });
    expect(monitored.getAttribute("aria-pressed")).toBe("true");
    expect(monitored.closest("tr")?.className).toBe("monitored");
    fireEvent.click(monitored);
    expect(setMonitored).toHaveBeenLastCalledWith([matchId(1)], false);
  });
});

const many = (count: number) => Array.from({ length: count }, (_, i) => eventRows(i + 1)).flat();

describe("the list", () => {
  test("201 events make two pages; the second holds row 201", () => {
    setup(many(201));
    expect(screen.getByText("1 / 2 页")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "下一页" }));
    expect(bodyRows().map((tr) => tr.querySelector(".odds-index")?.textContent)).toEqual(["201"]);
    // A filter change goes back to the first page.
    fireEvent.change(screen.getByRole("searchbox", { name: "搜索球队或联赛" }), {
      target: { value: "主队2" },
    });
    expect(screen.getByText("筛选出13 场 · 已选监控 0 场")).toBeTruthy();
    expect(bodyRows()[0]!.querySelector(".odds-index")?.textContent).toBe("1");
  });

  test("a list that shrinks below the page and grows again stays on the last page it showed", () => {
    const { rerender } = setup(many(450));
    fireEvent.click(screen.getByRole("button", { name: "下一页" }));
    fireEvent.click(screen.getByRole("button", { name: "下一页" }));
    expect(screen.getByText("3 / 3 页")).toBeTruthy();
    rerender({ items: itemsOf(many(250)) });
    expect(screen.getByText("2 / 2 页")).toBeTruthy();
    rerender({ items: itemsOf(many(450)) });
    expect(screen.getByText("2 / 3 页")).toBeTruthy();
    expect(indexes()[0]).toBe(201);
  });

  test("the period changes the odds shown but keeps the page", () => {
    setup(many(450));
    fireEvent.click(screen.getByRole("button", { name: "下一页" }));
    fireEvent.click(screen.getByRole("button", { name: "让球 · 上半场" }));
    expect(screen.getByText("2 / 3 页")).toBeTruthy();
  });

  test("清空筛选 also stores paired only off and the default league record", () => {
    const leagues = { version: 1, selected: [], known: ["英格兰 - 超级联赛"], includeNew: true };
    const { items } = setup(
      many(2),
      {},
      {
        [EVENTS_OPTION_ITEM]: '{"version":1,"pairedOnly":true}',
        "radar.leagues.v1": JSON.stringify(leagues),
      },
    );
    expect(bodyRows()).toHaveLength(0);
    fireEvent.click(screen.getByRole("button", { name: "清空筛选" }));
    expect(bodyRows()).toHaveLength(2);
    expect(items.get(EVENTS_OPTION_ITEM)).toBe('{"version":1,"pairedOnly":false}');
    expect(JSON.parse(items.get("radar.leagues.v1") ?? "null")).toEqual({
      version: 1,
      selected: [],
      known: [],
      includeNew: true,
    });
  });

  test("清空筛选 stores the default league record even over one that accepts everything", () => {
    const names = ["英格兰 - 超级联赛", "旧联赛"];
    const stored = { version: 1, selected: names, known: names, includeNew: true };
    const { items, rerender } = setup(many(2), {}, { "radar.leagues.v1": JSON.stringify(stored) });
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: "主队1" } });
    fireEvent.click(screen.getByRole("button", { name: "清空筛选" }));
    expect(JSON.parse(items.get("radar.leagues.v1") ?? "null")).toEqual({
      version: 1,
      selected: [],
      known: [],
      includeNew: true,
    });
    // New leagues hidden from now on: 旧联赛, not on offer then, is new to the default and hidden.
    fireEvent.click(screen.getByRole("button", { name: /赛事分类/ }));
    const dialog = screen.getByRole("dialog");
    fireEvent.click(within(dialog).getByRole("checkbox", { name: "显示新开联赛" }));
    fireEvent.click(within(dialog).getByRole("button", { name: "确认筛选" }));
    rerender({ items: itemsOf([...many(2), ...eventRows(3, { league: "旧联赛" })]) });
    expect(bodyRows()).toHaveLength(2);
  });

  test("each filter's save notice stays until its own write succeeds, 清空筛选 included", () => {
    const { items, state } = setup(
      many(2),
      {},
      { [EVENTS_OPTION_ITEM]: '{"version":1,"pairedOnly":true}' },
    );
    const search = screen.getByRole("searchbox");
    const clear = () => {
      fireEvent.change(search, { target: { value: "主队1" } });
      fireEvent.click(screen.getByRole("button", { name: "清空筛选" }));
    };
    state.failing = true;
    fireEvent.click(screen.getByRole("checkbox", { name: "只看至少两平台都有" }));
    // Paired only is off already, but the stored text still says on: 清空筛选 writes it
    // again and the league filter's default too, and both writes fail.
    clear();
    expect(screen.getByText(PAIRED_NOT_STORED_TEXT)).toBeTruthy();
    expect(screen.getByText(LEAGUE_SAVE_ERROR)).toBeTruthy();
    expect(items.get(EVENTS_OPTION_ITEM)).toBe('{"version":1,"pairedOnly":true}');
    state.failing = false;
    clear();
    expect(screen.queryByText(PAIRED_NOT_STORED_TEXT)).toBeNull();
    expect(screen.queryByText(LEAGUE_SAVE_ERROR)).toBeNull();
    expect(items.get(EVENTS_OPTION_ITEM)).toBe('{"version":1,"pairedOnly":false}');
  });

  test("a stored league record that cannot be read is said under the filters and kept", () => {
    const { items } = setup(many(2), {}, { "radar.leagues.v1": "not json" });
    const error = screen.getByText("联赛筛选无法读取，已保留原记录；本次选择暂不保存。");
    expect(error.className).toBe("radar-error radar-inline-error");
    expect(bodyRows()).toHaveLength(2);
    expect(items.get("radar.leagues.v1")).toBe("not json");
  });

  test("day filter: today by the 04:00 UTC boundary, early with the undated events", () => {
    const dayEnd = Date.UTC(2026, 11, 15, 4, 0); // the service day of NOW ends here
    setup([
      ...eventRows(1, { home: "今晚", kickoff: dayEnd - 60_000 }),
      ...eventRows(2, { home: "明早", kickoff: dayEnd }),
      ...eventRows(3, { home: "待定", kickoff: null }),
    ]);
    const shown = () => bodyRows().map((tr) => tr.querySelector(".team-name")?.textContent);
    fireEvent.click(screen.getByRole("button", { name: "今日" }));
    expect(shown()).toEqual(["今晚"]);
    fireEvent.click(screen.getByRole("button", { name: "早盘" }));
    expect(shown()).toEqual(["明早", "待定"]);
  });

  test("search ignores case and width; an event whose kickoff passed leaves the list", () => {
    const rows = [
      ...eventRows(1, { home: "Arsenal" }),
      ...eventRows(2, { home: "Chelsea", kickoff: NOW + 2 * HOUR }),
    ];
    const { rerender } = setup(rows);
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: " ＡＲＳ " } });
    expect(bodyRows()).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: "清空筛选" }));
    expect(bodyRows()).toHaveLength(2);
    rerender({ now: NOW + HOUR });
    expect(bodyRows().map((tr) => tr.querySelector(".team-name")?.textContent)).toEqual([
      "Chelsea",
    ]);
  });

  test("bulk monitoring offers the filtered events that can be monitored", () => {
    const { setMonitored } = setup([...many(3), ...eventRows(9, { sources: ["crown"] })], {
      monitored: new Set([matchId(2)]),
    });
    fireEvent.click(screen.getByRole("button", { name: "监控筛选出的 2 场" }));
    expect(setMonitored).toHaveBeenCalledWith([matchId(1), matchId(3)], true);
    fireEvent.click(screen.getByRole("button", { name: "清空监控" }));
    expect(setMonitored).toHaveBeenLastCalledWith([matchId(2)], false);
  });

  test("clearing monitoring waits for the complete directory", () => {
    setup(many(2), { directoryLoaded: false, monitored: new Set([matchId(1)]) });
    const clear = screen.getByRole<HTMLButtonElement>("button", { name: "清空监控" });
    expect(clear.disabled).toBe(true);
    expect(clear.title).toBe("目录同步完成后可清空全部监控");
    expect(screen.getByText("已显示 2 场 · 其余赛事和监控数量后台加载中")).toBeTruthy();
    expect(screen.getByText("已显示 2 场 · 后台继续加载")).toBeTruthy();
  });

  test("paired only is read and stored on the events page; a failed write says so", () => {
    const rows = [...eventRows(1), ...eventRows(2, { sources: ["crown"] })];
    const { items, state } = setup(
      rows,
      {},
      { [EVENTS_OPTION_ITEM]: '{"version":1,"pairedOnly":true}' },
    );
    const box = screen.getByRole<HTMLInputElement>("checkbox", { name: "只看至少两平台都有" });
    expect(box.checked).toBe(true);
    expect(bodyRows()).toHaveLength(1);
    state.failing = true;
    fireEvent.click(box);
    expect(bodyRows()).toHaveLength(2);
    expect(screen.getByText(PAIRED_NOT_STORED_TEXT).className).toBe(
      "radar-error radar-inline-error",
    );
    state.failing = false;
    fireEvent.click(box);
    expect(items.get(EVENTS_OPTION_ITEM)).toBe('{"version":1,"pairedOnly":true}');
    expect(screen.queryByText(PAIRED_NOT_STORED_TEXT)).toBeNull();
  });

  test("the monitored page lists only monitored events and reads no stored filter", () => {
    setup(
      many(3),
      {
        monitoredOnly: true,
        monitored: new Set([matchId(3)]),
      },
      { [EVENTS_OPTION_ITEM]: '{"version":1,"pairedOnly":true}' },
    );
    expect(screen.getByRole("region", { name: "我的监控" })).toBeTruthy();
    expect(bodyRows()).toHaveLength(1);
    expect(screen.queryByRole("checkbox")).toBeNull();
    expect(screen.getByText("当前显示1 场 · 已选监控 1 场")).toBeTruthy();
  });

  test("a league filter that hides every match says how many and can show all leagues again", () => {
    const record = {
      version: 1,
      selected: ["德国 - 甲级联赛"],
      known: ["英格兰 - 超级联赛", "德国 - 甲级联赛"],
      includeNew: false,
    };
    const { items } = setup(
      [...many(2), ...eventRows(5, { sources: ["crown"] })],
      {},
      {
        "radar.leagues.v1": JSON.stringify(record),
      },
    );
    expect(screen.getByRole("heading", { name: "已选联赛里没有符合条件的赛事" })).toBeTruthy();
    expect(screen.getByText(/另有 3 场其他联赛的比赛/).textContent).toBe(
      "“赛事分类”当前只选了部分联赛；另有 3 场其他联赛的比赛符合其余条件，被联赛筛选隐藏。",
    );
    fireEvent.click(screen.getByRole("button", { name: "显示全部联赛" }));
    expect(bodyRows()).toHaveLength(3);
    expect(JSON.parse(items.get("radar.leagues.v1") ?? "{}").includeNew).toBe(true);
  });

  test.each<[string, Partial<EventListProps>, string]>([
    ["loading", { directoryLoaded: false, items: [] }, "正在读取赛事目录…"],
    ["nothing monitored", { monitoredOnly: true, monitored: new Set() }, "还没有选择监控的赛事"],
    ["no match for the filters", { items: [] }, "没有符合筛选条件的赛事"],
  ])("empty state: %s", (_name, patch, heading) => {
    setup(many(1), patch);
    expect(screen.getByRole("heading", { name: heading })).toBeTruthy();
  });
});

describe("rows in view", () => {
  // jsdom lays nothing out: the list's scroll box is given a height and an offset here.
  let scrollTop = 0;
  beforeEach(() => {
    scrollTop = 0;
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(500);
    vi.spyOn(HTMLElement.prototype, "scrollTop", "get").mockImplementation(() => scrollTop);
    vi.spyOn(HTMLElement.prototype, "scrollTop", "set").mockImplementation((v) => {
      scrollTop = v;
    });
  });
  afterEach(() => vi.restoreAllMocks());

  const spacers = () =>
    [...document.querySelectorAll("tbody tr[data-spacer] td")].map(
      (td) => (td as HTMLElement).style.height,
    );

  test("only the rows in view and a few beyond are built; a scroll builds the next ones", () => {
    setup(many(200));
    // 500 px of 50 px rows is 10 rows, and 6 more below.
    expect(indexes()).toEqual(Array.from({ length: 16 }, (_, i) => i + 1));
    expect(spacers()).toEqual([`${184 * 50}px`]);

    scrollTop = 4000;
    fireEvent.scroll(screen.getByRole("region", { name: "赛事行情" }));
    expect(indexes()).toEqual(Array.from({ length: 22 }, (_, i) => i + 75));
    expect(spacers()).toEqual([`${74 * 50}px`, `${104 * 50}px`]);
  });

  test("locating a row far down its page scrolls it into the middle and builds it", () => {
    const target = opportunityRow("o150", 0.97, 0.97, { matchId: matchId(150), home: "主队150" });
    setup(many(200), { layout: DEFAULT_PANEL_LAYOUT, opportunities: panel([target]) });
    expect(document.getElementById(`ev-${matchId(150)}`)).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: /主队150 对/ }));
    expect(scrollTop).toBe(149 * 50 - 225);
    expect(document.getElementById(`ev-${matchId(150)}`)?.className).toBe("located");
  });
});

describe("locating from the panel", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const target = (n: number, home = `主队${n}`) =>
    opportunityRow(`o${n}`, 0.97, 0.97, { matchId: matchId(n), home, away: `客队${n}` });

  test("an event on another page switches to it and flashes its row for 2 s", () => {
    const rows = many(450);
    setup(rows, { layout: DEFAULT_PANEL_LAYOUT, opportunities: panel([target(420)]) });
    const panelRegion = screen.getByRole("region", { name: "盘口机会面板" });
    fireEvent.click(within(panelRegion).getByRole("button", { name: /主队420 对 客队420/ }));
    expect(screen.getByText("3 / 3 页")).toBeTruthy();
    const row = document.getElementById(`ev-${matchId(420)}`);
    expect(row?.className).toBe("located");
    act(() => {
      vi.advanceTimersByTime(2_000);
    });
    expect(row?.className).toBe("");
  });

  test("locating the same event again within 2 s starts its 2 s flash again", () => {
    setup(many(3), { layout: DEFAULT_PANEL_LAYOUT, opportunities: panel([target(2)]) });
    const panelRegion = screen.getByRole("region", { name: "盘口机会面板" });
    const pick = () =>
      fireEvent.click(within(panelRegion).getByRole("button", { name: /主队2 对 客队2/ }));
    const row = () => document.getElementById(`ev-${matchId(2)}`);
    pick();
    act(() => {
      vi.advanceTimersByTime(1_500);
    });
    pick();
    act(() => {
      vi.advanceTimersByTime(1_000);
    });
    expect(row()?.className).toBe("located");
    act(() => {
      vi.advanceTimersByTime(1_000);
    });
    expect(row()?.className).toBe("");
  });

  test("an event hidden by the filters is reported; clearing them locates it", () => {
    setup(many(3), { layout: DEFAULT_PANEL_LAYOUT, opportunities: panel([target(2)]) });
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: "主队1" } });
    fireEvent.click(screen.getByRole("button", { name: /主队2 对 客队2/ }));
    expect(screen.getByText("这场比赛被当前筛选条件隐藏。")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "清空筛选并定位" }));
    expect(screen.queryByText("这场比赛被当前筛选条件隐藏。")).toBeNull();
    expect(document.getElementById(`ev-${matchId(2)}`)?.className).toBe("located");
  });

  test("on the monitored page an unmonitored event is sent to the events page", () => {
    setup(many(2), {
      monitoredOnly: true,
      monitored: new Set([matchId(1)]),
      layout: DEFAULT_PANEL_LAYOUT,
      opportunities: panel([target(2)]),
    });
    fireEvent.click(screen.getByRole("button", { name: /主队2 对 客队2/ }));
    expect(screen.getByText("这场比赛不在我的监控里，可到“赛事行情”中查看。")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "清空筛选并定位" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "知道了" }));
    expect(screen.queryByText(/不在我的监控里/)).toBeNull();
  });
});
