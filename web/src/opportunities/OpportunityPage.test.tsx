import { fireEvent, render, screen, within } from "@testing-library/react";
import { NO_HIGHLIGHT, type Highlight } from "../alerts/highlight";
import { KICKOFF, row } from "../alerts/testRows";
import { scopeOpportunities, type OpportunityRow } from "../market/opportunities";
import { DEFAULT_SETTINGS, type RadarSettings } from "../settings/settings";
import { OpportunityPage, type OpportunityPageProps } from "./OpportunityPage";

const NOW = KICKOFF - 3_600_000;
const OK = { tone: "ok", text: "全市场 3 场 · 行情已连接" } as const;

function setup(
  rows: readonly OpportunityRow[],
  patch: Partial<OpportunityPageProps> = {},
  settings: Partial<RadarSettings> = {},
) {
  const all = { ...DEFAULT_SETTINGS, ...settings };
  const monitoredIds = new Set(rows.slice(0, 1).map((r) => r.matchId));
  const props: OpportunityPageProps = {
    scoped: scopeOpportunities(rows, all, monitoredIds, NOW),
    settings: all,
    highlight: NO_HIGHLIGHT,
    ready: true,
    complete: true,
    monitoredCount: monitoredIds.size,
    status: OK,
    platforms: ["crown", "ps3838"],
    now: NOW,
    onScope: vi.fn(),
    onOpen: vi.fn(),
    ...patch,
  };
  render(<OpportunityPage {...props} />);
  return props;
}

const scopeButtons = () =>
  within(screen.getByRole("group", { name: "机会范围" })).getAllByRole("button");
const footer = () => document.querySelector(".radar-footer span")?.textContent;

const ROWS = [
  row("a", 0.96, 0.98, {
    homeSide: { source: "皇冠", odds: 0.96, changedAt: NOW - 5_000 },
    awaySide: { source: "PS3838", odds: 0.98, changedAt: NOW - 65_000 },
  }),
  row("b", 1.0, 1.0, { line: 0, league: "德国 - 甲级联赛" }),
  row("c", 0.97, 0.97, { line: 3 }),
];

test("rows are listed by best total, with odds, platforms, line and age", () => {
  setup(ROWS);
  const trs = screen.getAllByRole("row").slice(1);
  expect(trs.map((tr) => tr.querySelector(".radar-total")?.textContent)).toEqual([
    "2.00",
    "1.94",
    "1.94",
  ]);
  const a = trs.find((tr) => tr.textContent?.includes("主a")) as HTMLElement;
  expect(a.querySelector(".radar-line")?.textContent).toBe("全场0.5");
  expect([...a.querySelectorAll(".radar-source")].map((s) => [s.textContent, s.className])).toEqual(
    [
      ["皇冠", "radar-source crown"],
      ["平博", "radar-source ps"],
    ],
  );
  expect(a.querySelector(".radar-age")?.textContent).toBe("5 秒前");
  expect(a.querySelector(".team.giving")?.textContent).toContain("主a");
  // A line of 0 marks nobody as giving.
  const b = trs[0] as HTMLElement;
  expect(b.querySelector(".giving")).toBeNull();
  expect(b.querySelector(".match-meta")?.textContent).toBe("德甲12-14 20:00");
});

test("a new row shows the badge and the tint until its highlight entry goes", () => {
  const highlight: Highlight = new Map([["c", NOW]]);
  setup(ROWS, { highlight });
  const fresh = screen.getAllByRole("row").filter((tr) => tr.className === "radar-new");
  expect(fresh).toHaveLength(1);
  expect(fresh[0]!.querySelector(".radar-badge")?.textContent).toBe("新");
  expect(fresh[0]!.textContent).toContain("主c");
});

test("while the directory loads the counts carry + and the footer says more is coming", () => {
  setup(ROWS, { complete: false });
  expect(scopeButtons().map((b) => b.textContent)).toEqual([
    "全市场达标 3+ 组",
    "监控内达标 1+ 组",
  ]);
  expect(footer()).toBe(
    "已显示达标 3 场 · 共 3 组 · 后台继续加载 · 皇冠 × 平博 · 让球全场、上半场，全部盘口",
  );
  expect(screen.getByRole("button", { name: /查看已监控/ }).textContent).toBe("查看已监控 — 场 →");
});

test("before the board is loaded the counts read — and the footer waits", () => {
  setup([], {
    ready: false,
    complete: false,
    status: { tone: "wait", text: "正在读取全市场赔率…" },
  });
  expect(scopeButtons().map((b) => b.textContent)).toEqual(["全市场达标 — 组", "监控内达标 — 组"]);
  expect(footer()).toBe("正在读取行情…");
  expect(screen.getByRole("heading", { name: "正在读取全市场赔率…" })).toBeTruthy();
});

test("scope and navigation buttons report their choice", () => {
  const props = setup(ROWS);
  fireEvent.click(scopeButtons()[1]!);
  expect(props.onScope).toHaveBeenCalledWith("monitored");
  fireEvent.click(screen.getByRole("button", { name: "修改条件" }));
  fireEvent.click(screen.getByRole("button", { name: /查看已监控 1 场/ }));
  expect(vi.mocked(props.onOpen).mock.calls).toEqual([["settings"], ["monitor"]]);
});

test.each<[string, Partial<OpportunityPageProps>, Partial<RadarSettings>, string, string]>([
  [
    "nothing monitored",
    { monitoredCount: 0 },
    { scope: "monitored" },
    "还没有选择监控的赛事",
    "到赛事行情点击联赛名称加入监控，或切换到“全市场达标”查看全部机会。",
  ],
  [
    "status not ok",
    { status: { tone: "bad", text: "赔率更新中断，正在重试" } },
    {},
    "赔率更新中断，正在重试",
    "恢复后自动显示盘口机会。",
  ],
  [
    "all quiet",
    {},
    {},
    "全市场暂时没有符合条件的组合",
    "不同平台同场同盘口出现总水 ≥ 1.93、低水 ≥ 0.88 的组合时会自动列出并提醒。",
  ],
  [
    "monitored, alerts off",
    { monitoredCount: 2 },
    { scope: "monitored", alert: false },
    "监控内暂时没有符合条件的组合",
    "不同平台同场同盘口出现总水 ≥ 1.93、低水 ≥ 0.88 的组合时会自动列出。全部已选赛事仍可在“我的监控”中查看。",
  ],
])("without rows: %s", (_name, patch, settings, heading, text) => {
  setup([], patch, settings);
  const empty = document.querySelector(".radar-empty") as HTMLElement;
  expect(within(empty).getByRole("heading").textContent).toBe(heading);
  expect(empty.querySelector("p")?.textContent).toBe(text);
});

test("the main region dims while the status is bad", () => {
  setup(ROWS, { status: { tone: "bad", text: "x" } });
  expect(screen.getByRole("region", { name: "盘口机会" }).className).toBe("radar-main paused");
});

test("of a long table only the rows in view are built, and a scroll brings the next ones", () => {
  // jsdom lays nothing out: the table's scroll box is given a height and an offset here.
  let scrollTop = 0;
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(580);
  vi.spyOn(HTMLElement.prototype, "scrollTop", "get").mockImplementation(() => scrollTop);
  try {
    const many = Array.from({ length: 1_000 }, (_, i) =>
      row(`r${String(i).padStart(4, "0")}`, 0.97, 0.97),
    );
    setup(many);
    const built = () =>
      [...document.querySelectorAll(".radar-table tbody tr:not([data-spacer])")].map(
        (tr) => tr.querySelector(".team-name")?.textContent,
      );
    // 580 px of 58 px rows is 10 rows, and 6 more below.
    expect(built()).toHaveLength(16);
    expect(built()[0]).toBe("主r0000");
    scrollTop = 58 * 500;
    fireEvent.scroll(screen.getByRole("region", { name: "盘口机会" }));
    expect(built()).toHaveLength(22);
    expect(built()[0]).toBe("主r0494");
  } finally {
    vi.restoreAllMocks();
  }
});
