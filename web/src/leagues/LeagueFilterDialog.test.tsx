import { fireEvent, render, screen, within } from "@testing-library/react";
import { leagueChoices, type FilterEvent } from "./categories";
import { CategoryBox } from "./CategoryBox";
import { LeagueFilterDialog } from "./LeagueFilterDialog";
import {
  acceptsEvent,
  acceptsLeague,
  DEFAULT_LEAGUE_RECORD,
  type LeagueRecord,
} from "./leagueRecord";

function item(id: string, ...members: [source: string, league: string][]): FilterEvent {
  return {
    id,
    event: {
      league: members[0]![1],
      sourceIdentities: members.map(([source, league]) => ({ source, league })),
    },
  };
}

const events = [
  item("m1", ["皇冠", "英格兰超级联赛"], ["PS3838", "英格兰 - 超级联赛"]),
  item("m2", ["PS3838", "英格兰 - 超级联赛"]),
  item("m3", ["沙巴", "德国 - 德甲"]),
  item("m4", ["皇冠", "英格兰 U21 联赛"]),
  item("m5", ["皇冠", "女足U19联赛"]),
];

function setup(record: LeagueRecord = DEFAULT_LEAGUE_RECORD, offered = events) {
  const onConfirm = vi.fn<(r: LeagueRecord) => void>();
  const view = (r: LeagueRecord, on: FilterEvent[]) => (
    <LeagueFilterDialog record={r} choices={leagueChoices(on)} events={on} onConfirm={onConfirm} />
  );
  const { rerender } = render(view(record, offered));
  const trigger = screen.getByRole("button", { name: /赛事分类/ });
  const open = () => {
    fireEvent.click(trigger);
    return screen.getByRole("dialog");
  };
  const confirmed = () => onConfirm.mock.lastCall![0];
  /** The list built again with the record (and the events on offer that day). */
  const show = (r: LeagueRecord, on = offered) => rerender(view(r, on));
  return { onConfirm, trigger, open, confirmed, show };
}

const box = (dialog: HTMLElement, label: string) =>
  within(dialog).getByRole<HTMLInputElement>("checkbox", { name: new RegExp(`^${label}`) });
const footer = (dialog: HTMLElement) => dialog.querySelector(".ec-league-foot")!.textContent;

test("the trigger tells whether the filter accepts everything", () => {
  setup();
  expect(screen.getByRole("button", { name: /赛事分类/ }).className).toBe("ec-league-trigger");
  expect(screen.getByRole("button", { name: /赛事分类/ }).textContent).toBe("赛事分类 全部⌄");
});

test("one tick of 英超 selects both platforms' names; confirming hands over what the draft accepts", () => {
  const { open, confirmed } = setup();
  const dialog = open();
  expect(screen.getByRole("searchbox", { name: "搜索赛事分类" })).toBe(document.activeElement);
  fireEvent.click(within(dialog).getByRole("button", { name: "清空" }));
  expect(footer(dialog)).toContain("将显示 0 / 5 场赛事");
  fireEvent.click(box(dialog, "英超"));
  expect(box(dialog, "英超").checked).toBe(true);
  expect(footer(dialog)).toContain("将显示 2 / 5 场赛事");
  expect(footer(dialog)).toContain("已有监控继续更新；日期、平台条件仍生效");
  // The master box is now half-ticked.
  expect(box(dialog, "足球").indeterminate).toBe(true);
  fireEvent.click(within(dialog).getByRole("button", { name: "确认筛选" }));
  const record = confirmed();
  expect(acceptsLeague(record, "英格兰超级联赛")).toBe(true);
  expect(acceptsLeague(record, "英格兰 - 超级联赛")).toBe(true);
  expect(acceptsLeague(record, "德国 - 德甲")).toBe(false);
  expect(screen.queryByRole("dialog")).toBeNull();
});

test("a league missing on the day 显示新开联赛 is turned off keeps the tick it had", () => {
  const bundesliga = item("m3", ["沙巴", "德国 - 德甲"]);
  const serieA = item("m6", ["皇冠", "意大利甲组联赛"]);
  // Day 1: 德甲 and 英超 on offer; 英超 unticked.
  const { open, confirmed, show } = setup(DEFAULT_LEAGUE_RECORD, [
    ...events.slice(0, 2),
    bundesliga,
  ]);
  let dialog = open();
  fireEvent.click(box(dialog, "英超"));
  fireEvent.click(within(dialog).getByRole("button", { name: "确认筛选" }));
  // Day 2: only 意甲 on offer; new leagues hidden from now on.
  show(confirmed(), [serieA]);
  dialog = open();
  fireEvent.click(within(dialog).getByRole("checkbox", { name: "显示新开联赛" }));
  fireEvent.click(within(dialog).getByRole("button", { name: "确认筛选" }));
  // Day 3: 德甲 and 英超 are back; 德甲 was never unticked.
  show(confirmed(), [...events.slice(0, 2), bundesliga]);
  dialog = open();
  expect(box(dialog, "德甲").checked).toBe(true);
  expect(box(dialog, "英超").checked).toBe(false);
  expect(footer(dialog)).toContain("将显示 1 / 3 场赛事");
  expect(acceptsLeague(confirmed(), "新开联赛")).toBe(false);
});

test("confirming hands over the draft settled over every choice and forgets no name", () => {
  const { open, confirmed } = setup({
    version: 1,
    selected: ["德国 - 德甲", "旧联赛1"],
    known: ["德国 - 德甲", "旧联赛1", "旧联赛2"],
    includeNew: false,
  });
  fireEvent.click(within(open()).getByRole("button", { name: "确认筛选" }));
  expect(confirmed()).toEqual({
    version: 1,
    selected: ["德国 - 德甲", "旧联赛1"],
    known: [
      "德国 - 德甲",
      "旧联赛1",
      "旧联赛2",
      ...leagueChoices(events)
        .map((c) => c.name)
        .filter((name) => name !== "德国 - 德甲"),
    ],
    includeNew: false,
  });
});

test("one tick of 英超 on a day with one platform's name also covers the other platform's", () => {
  const { open, confirmed } = setup(DEFAULT_LEAGUE_RECORD, [
    item("m1", ["皇冠", "英格兰超级联赛"]),
  ]);
  const dialog = open();
  fireEvent.click(within(dialog).getByRole("button", { name: "清空" }));
  fireEvent.click(box(dialog, "英超"));
  fireEvent.click(within(dialog).getByRole("button", { name: "确认筛选" }));
  expect(acceptsEvent(confirmed(), item("m9", ["PS3838", "英格兰 - 超级联赛"]).event)).toBe(true);
  expect(acceptsLeague(confirmed(), "德国 - 德甲")).toBe(false);
});

const premier = ["英格兰超级联赛", "英格兰 - 超级联赛", "英超"];
test.each([
  ["a selected league stays shown with new leagues hidden", true, premier, false],
  ["an unticked league stays hidden with new leagues shown", false, [], true],
])("%s, though not on offer when confirmed", (_, shown, selected, includeNew) => {
  const withoutPremier = events.filter((e) => !premier.includes(e.event.league));
  const { open, confirmed } = setup(
    { version: 1, selected, known: [...premier, "德国 - 德甲"], includeNew },
    withoutPremier,
  );
  fireEvent.click(within(open()).getByRole("button", { name: "确认筛选" }));
  for (const event of events.slice(0, 2)) {
    expect(acceptsEvent(confirmed(), event.event)).toBe(shown);
  }
  expect(acceptsLeague(confirmed(), "德国 - 德甲")).toBe(false);
  expect(acceptsLeague(confirmed(), "新开联赛")).toBe(includeNew);
});

test("清空 then 确认筛选 leaves nothing accepted and says so first", () => {
  const { open, confirmed } = setup();
  const dialog = open();
  fireEvent.click(within(dialog).getByRole("button", { name: "清空" }));
  expect(footer(dialog)).toContain("未选分类，确认后赛事列表将为空");
  fireEvent.click(within(dialog).getByRole("button", { name: "确认筛选" }));
  const record = confirmed();
  expect(events.some((e) => acceptsEvent(record, e.event))).toBe(false);
  expect(acceptsLeague(record, "later league")).toBe(false);
});

test("the dialog is modal: the page behind is inert, Tab goes round, Escape works anywhere", () => {
  const { open, trigger } = setup();
  const page = trigger.closest("body > div") as HTMLElement;
  const dialog = open();
  expect(page.hasAttribute("inert")).toBe(true);
  expect(dialog.closest("body > div")?.hasAttribute("inert")).toBe(false);

  const close = within(dialog).getByRole("button", { name: "关闭赛事分类，不保存修改" });
  const confirm = within(dialog).getByRole("button", { name: "确认筛选" });
  confirm.focus();
  fireEvent.keyDown(confirm, { key: "Tab" });
  expect(document.activeElement).toBe(close);
  fireEvent.keyDown(close, { key: "Tab", shiftKey: true });
  expect(document.activeElement).toBe(confirm);

  // Escape with the focus outside the dialog (on the page's body) still closes it.
  (document.activeElement as HTMLElement).blur();
  fireEvent.keyDown(document.body, { key: "Escape" });
  expect(screen.queryByRole("dialog")).toBeNull();
  expect(page.hasAttribute("inert")).toBe(false);
  expect(document.activeElement).toBe(trigger);
});

test("Escape, 取消 and 关闭 × drop the draft and give the focus back to the trigger", () => {
  const { open, onConfirm, trigger } = setup();
  for (const leave of [
    (d: HTMLElement) => fireEvent.keyDown(d, { key: "Escape" }),
    (d: HTMLElement) => fireEvent.click(within(d).getByRole("button", { name: "取消" })),
    (d: HTMLElement) =>
      fireEvent.click(within(d).getByRole("button", { name: "关闭赛事分类，不保存修改" })),
  ]) {
    const dialog = open();
    fireEvent.click(within(dialog).getByRole("button", { name: "清空" }));
    leave(dialog);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(trigger);
  }
  expect(onConfirm).not.toHaveBeenCalled();
});

test("显示新开联赛 decides about leagues first seen after confirmation", () => {
  const { open, confirmed, show } = setup();
  let dialog = open();
  const newBox = within(dialog).getByRole("checkbox", { name: "显示新开联赛" });
  fireEvent.click(newBox);
  fireEvent.click(within(dialog).getByRole("button", { name: "确认筛选" }));
  expect(acceptsLeague(confirmed(), "新开联赛")).toBe(false);
  expect(acceptsLeague(confirmed(), "德国 - 德甲")).toBe(true);

  show(confirmed());
  dialog = open();
  expect(
    within(dialog).getByRole<HTMLInputElement>("checkbox", { name: "显示新开联赛" }).checked,
  ).toBe(false);
  fireEvent.click(within(dialog).getByRole("checkbox", { name: "显示新开联赛" }));
  fireEvent.click(within(dialog).getByRole("button", { name: "确认筛选" }));
  expect(acceptsLeague(confirmed(), "新开联赛")).toBe(true);
});

describe("a league that arrives while the dialog is open", () => {
  const newcomer = item("m6", ["皇冠", "新开联赛"]);

  test("confirming makes it known, so a later 显示新开联赛 off keeps it shown", () => {
    const { open, confirmed, show } = setup();
    open();
    show(DEFAULT_LEAGUE_RECORD, [...events, newcomer]);
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "确认筛选" }));
    expect(confirmed().known).toContain("新开联赛");
    // Another day without it on offer: new leagues hidden from now on.
    show(confirmed(), events);
    const dialog = open();
    fireEvent.click(within(dialog).getByRole("checkbox", { name: "显示新开联赛" }));
    fireEvent.click(within(dialog).getByRole("button", { name: "确认筛选" }));
    expect(acceptsLeague(confirmed(), "新开联赛")).toBe(true);
  });

  test.each([
    ["shown, stays shown when new leagues are hidden", false, "6 / 6"],
    ["hidden, stays hidden when new leagues are shown", true, "5 / 6"],
  ])("%s", (_, hideFirst, count) => {
    const { open, show } = setup();
    const dialog = open();
    const newBox = () => within(dialog).getByRole("checkbox", { name: "显示新开联赛" });
    if (hideFirst) fireEvent.click(newBox());
    show(DEFAULT_LEAGUE_RECORD, [...events, newcomer]);
    expect(footer(dialog)).toContain(`将显示 ${count} 场赛事`);
    fireEvent.click(newBox());
    expect(footer(dialog)).toContain(`将显示 ${count} 场赛事`);
  });
});

test("the further sections group leagues outside the table and open in detail", () => {
  const { open } = setup();
  const dialog = open();
  expect(within(dialog).getByText("常用联赛 · 2 类")).toBeTruthy();
  expect(box(dialog, "青年赛事")).toBeTruthy();
  expect(box(dialog, "女足赛事")).toBeTruthy();
  fireEvent.click(within(dialog).getByRole("button", { name: "展开青年赛事" }));
  expect(within(dialog).getByText("详细列表")).toBeTruthy();
  expect(within(dialog).getByText("1 个联赛")).toBeTruthy();
  expect(
    within(dialog).getByRole<HTMLSelectElement>("combobox", { name: "详细联赛分组" }).value,
  ).toBe("youth");
});

test("search finds categories by platform display name and selects the results", () => {
  const { open, confirmed } = setup();
  const dialog = open();
  fireEvent.click(within(dialog).getByRole("button", { name: "清空" }));
  fireEvent.change(within(dialog).getByRole("searchbox"), { target: { value: "平博" } });
  expect(within(dialog).getByText("搜索结果")).toBeTruthy();
  expect(within(dialog).getByText("英格兰 - 超级联赛 / 英格兰超级联赛")).toBeTruthy();
  fireEvent.click(within(dialog).getByRole("button", { name: "选中搜索结果" }));
  fireEvent.change(within(dialog).getByRole("searchbox"), { target: { value: "不存在" } });
  expect(within(dialog).getByText("没有符合条件的联赛")).toBeTruthy();
  expect(
    within(dialog).getByRole<HTMLButtonElement>("button", { name: "选中搜索结果" }).disabled,
  ).toBe(true);
  fireEvent.click(within(dialog).getByRole("button", { name: "确认筛选" }));
  expect(acceptsLeague(confirmed(), "英格兰超级联赛")).toBe(true);
  expect(acceptsLeague(confirmed(), "德国 - 德甲")).toBe(false);
});

test("只看已选 hides unselected categories", () => {
  const { open } = setup();
  const dialog = open();
  fireEvent.click(within(dialog).getByRole("button", { name: "清空" }));
  fireEvent.click(within(dialog).getByRole("checkbox", { name: "只看已选" }));
  expect(within(dialog).getByText("当前没有已选分类，取消“只看已选”后可重新选择。")).toBeTruthy();
});

test("a filtered record marks the trigger", () => {
  setup({ version: 1, selected: [], known: ["德国 - 德甲"], includeNew: true });
  const trigger = screen.getByRole("button", { name: /赛事分类/ });
  expect(trigger.className).toBe("ec-league-trigger is-filtered");
  expect(trigger.textContent).toContain("已筛选");
});

test("全选 and the master box select everything; a partial category says 部分已选", () => {
  const { open } = setup();
  const dialog = open();
  const master = () => box(dialog, "足球");
  fireEvent.click(within(dialog).getByRole("button", { name: "清空" }));
  fireEvent.click(within(dialog).getByRole("button", { name: "全选" }));
  expect(footer(dialog)).toContain("将显示 5 / 5 场赛事");
  expect(master().checked).toBe(true);

  // Unticking the master box does what 清空 does; ticking it selects every category again.
  fireEvent.click(master());
  expect(footer(dialog)).toContain("将显示 0 / 5 场赛事");
  expect(footer(dialog)).toContain("未选分类，确认后赛事列表将为空");
  fireEvent.click(master());
  expect(footer(dialog)).toContain("将显示 5 / 5 场赛事");

  fireEvent.click(box(dialog, "英超"));
  expect(master().indeterminate).toBe(true);
  expect(master().closest("label")?.textContent).toBe("足球部分已选");
  expect(box(dialog, "英超").closest("label")?.textContent).toBe("英超");
});

test("a category's tooltip lists up to six names, else points to the detailed list", () => {
  const { open } = setup();
  const label = box(open(), "英超").closest("label") as HTMLElement;
  expect(label.title.split("\n").sort()).toEqual(["英格兰 - 超级联赛", "英格兰超级联赛"]);

  const names = Array.from({ length: 7 }, (_, i) => `联赛${i}`);
  render(<CategoryBox label="七个" names={names} state="none" onToggle={() => undefined} />);
  expect(screen.getByText("七个").closest("label")?.title).toBe("七个，可在详细列表中单独选择");
  render(
    <CategoryBox label="六个" names={names.slice(0, 6)} state="none" onToggle={() => undefined} />,
  );
  expect(screen.getByText("六个").closest("label")?.title).toBe(names.slice(0, 6).join("\n"));
});
