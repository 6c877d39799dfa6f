import { fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { NO_HIGHLIGHT } from "../alerts/highlight";
import { KICKOFF, row } from "../alerts/testRows";
import type { OpportunityRow } from "../market/opportunities";
import { memoryStorage } from "../testing/market";
import { PanelDock, PanelModeChoice, type PanelOpportunities } from "./OpportunityPanel";
import { PANEL_ITEM, PANEL_NOT_STORED_TEXT } from "./panelLayout";
import { usePanelLayout } from "./usePanelLayout";

const NOW = KICKOFF - 3_600_000;

// The shipped team table holds no crests; Cardiff stands for a team that has one in its league.
vi.mock("../teams/badges", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../teams/badges")>()),
  teamBadge: (name: string, league: string) =>
    name === "Cardiff" && league === "英格兰 - 冠军联赛" ? 43 : null,
}));

// jsdom has no PointerEvent: stand one in so pointer events carry their id and position.
class TestPointerEvent extends MouseEvent {
  readonly pointerId: number;
  constructor(type: string, init: PointerEventInit = {}) {
    super(type, init);
    this.pointerId = init.pointerId ?? 0;
  }
}
beforeAll(() => vi.stubGlobal("PointerEvent", TestPointerEvent));
afterAll(() => vi.unstubAllGlobals());

function opportunities(patch: Partial<PanelOpportunities> = {}): PanelOpportunities {
  return {
    rows: [],
    all: 0,
    monitored: 0,
    suffix: "",
    scope: "all",
    highlight: NO_HIGHLIGHT,
    onScope: () => undefined,
    message: null,
    empty: "暂时没有总水 ≥ 1.93、低水 ≥ 0.88 的组合",
    ...patch,
  };
}

/** The mode choice and the dock over the layout stored in `stored`. */
function setup(
  stored: Record<string, string> = {},
  patch: Partial<PanelOpportunities> = {},
  onLocate = vi.fn(),
) {
  const store = memoryStorage(stored);
  const notices: string[] = [];
  function Harness() {
    const [notify] = useState(() => (text: string) => void notices.push(text));
    const [layout, change] = usePanelLayout(store.storage, notify);
    return (
      <>
        <PanelModeChoice layout={layout} onLayout={change} />
        <PanelDock
          layout={layout}
          onLayout={change}
          opportunities={opportunities(patch)}
          now={NOW}
          onLocate={onLocate}
        >
          <p>列表</p>
        </PanelDock>
      </>
    );
  }
  render(<Harness />);
  const written = () => store.items.get(PANEL_ITEM);
  return { ...store, notices, written, onLocate };
}

const splitter = () => screen.getByRole("separator", { name: "调整盘口机会面板大小" });
const panelSize = () => Number(splitter().getAttribute("aria-valuenow"));
const boxStyle = () =>
  document.querySelector<HTMLElement>(".events-layout")?.style.getPropertyValue("--panel-size");

function drag(
  from: { x: number; y: number },
  moves: { x: number; y: number }[],
  end: "pointerUp" | "pointerCancel" = "pointerUp",
) {
  fireEvent.pointerDown(splitter(), { pointerId: 1, clientX: from.x, clientY: from.y });
  for (const to of moves)
    fireEvent.pointerMove(splitter(), { pointerId: 1, buttons: 1, clientX: to.x, clientY: to.y });
  fireEvent[end](splitter(), { pointerId: 1, clientX: 0, clientY: 0 });
}

describe("splitter", () => {
  test("a drag resizes at each move and stores only when released", () => {
    const { written } = setup();
    fireEvent.pointerDown(splitter(), { pointerId: 1, clientX: 0, clientY: 300 });
    fireEvent.pointerMove(splitter(), { pointerId: 1, buttons: 1, clientX: 0, clientY: 800 });
    expect(panelSize()).toBe(730);
    expect(boxStyle()).toBe("730px");
    expect(written()).toBeUndefined();
    fireEvent.pointerUp(splitter(), { pointerId: 1, clientX: 0, clientY: 800 });
    expect(written()).toBe('{"version":1,"mode":"top","top":730,"side":460}');
  });

  test.each([
    [
      "the pointer capture is lost",
      (el: HTMLElement) => fireEvent.lostPointerCapture(el, { pointerId: 1 }),
    ],
    [
      "a move comes with no button held",
      (el: HTMLElement) => fireEvent.pointerMove(el, { pointerId: 1, buttons: 0, clientY: 900 }),
    ],
  ])("a drag ends and is stored when %s", (_name, end) => {
    const { written } = setup();
    fireEvent.pointerDown(splitter(), { pointerId: 1, clientX: 0, clientY: 300 });
    fireEvent.pointerMove(splitter(), { pointerId: 1, buttons: 1, clientX: 0, clientY: 400 });
    end(splitter());
    expect(written()).toBe('{"version":1,"mode":"top","top":330,"side":460}');
    // Later moves no longer resize.
    fireEvent.pointerMove(splitter(), { pointerId: 1, buttons: 1, clientX: 0, clientY: 700 });
    expect(panelSize()).toBe(330);
  });

  test.each([
    ["far down", 1_200, 1200],
    ["up past the limit", -500, 120],
  ])("dragging %s clamps (top mode)", (_name, dy, size) => {
    const { written } = setup();
    drag(
      { x: 0, y: 1000 },
      [
        { x: 0, y: 1000 + dy / 2 },
        { x: 0, y: 1000 + dy },
      ],
      "pointerCancel",
    );
    expect(panelSize()).toBe(size);
    expect(JSON.parse(written() ?? "{}").top).toBe(size);
  });

  test("in side mode a drag to the left widens the panel", () => {
    setup({ [PANEL_ITEM]: '{"version":1,"mode":"side","top":230,"side":460}' });
    drag({ x: 900, y: 0 }, [{ x: 700, y: 0 }]);
    expect(panelSize()).toBe(660);
    expect(splitter().getAttribute("aria-orientation")).toBe("vertical");
    expect(splitter().getAttribute("aria-valuemin")).toBe("340");
  });

  test("arrow keys step 20 px in the mode's direction, other keys do nothing", () => {
    const { written } = setup({ [PANEL_ITEM]: '{"version":1,"mode":"top","top":130,"side":460}' });
    fireEvent.keyDown(splitter(), { key: "ArrowDown" });
    expect(panelSize()).toBe(150);
    fireEvent.keyDown(splitter(), { key: "ArrowUp" });
    fireEvent.keyDown(splitter(), { key: "ArrowUp" });
    expect(panelSize()).toBe(120);
    fireEvent.keyDown(splitter(), { key: "ArrowLeft" });
    expect(panelSize()).toBe(120);
    expect(JSON.parse(written() ?? "{}").top).toBe(120);
  });

  test("a refused write keeps the new size and says it was not stored", () => {
    const { state, notices } = setup();
    state.failing = true;
    fireEvent.keyDown(splitter(), { key: "ArrowDown" });
    expect(panelSize()).toBe(250);
    expect(notices).toEqual([PANEL_NOT_STORED_TEXT]);
  });
});

test("closing removes panel and splitter; docking on top again restores the last height", () => {
  const { written } = setup({ [PANEL_ITEM]: '{"version":1,"mode":"top","top":400,"side":460}' });
  const modes = screen.getByRole("group", { name: "盘口机会面板位置" });
  fireEvent.click(within(modes).getByRole("button", { name: "关闭" }));
  expect(screen.queryByRole("separator")).toBeNull();
  expect(screen.queryByRole("region", { name: "盘口机会面板" })).toBeNull();
  expect(screen.getByText("列表")).toBeTruthy();
  expect(written()).toBe('{"version":1,"mode":"off","top":400,"side":460}');
  fireEvent.click(within(modes).getByRole("button", { name: "上下" }));
  expect(panelSize()).toBe(400);
  expect(document.querySelector(".events-layout")?.className).toBe("events-layout panel-top");
  fireEvent.click(within(modes).getByRole("button", { name: "左右" }));
  expect(document.querySelector(".events-layout")?.className).toBe("events-layout panel-side");
  // The list stands left of the splitter and the panel at the right.
  const order = [...(document.querySelector(".events-layout")?.children ?? [])].map(
    (el) => el.className || el.tagName,
  );
  expect(order).toEqual(["P", "opp-splitter", "opp-panel"]);
});

describe("panel content", () => {
  const scopeTexts = () =>
    within(screen.getByRole("group", { name: "机会范围" }))
      .getAllByRole("button")
      .map((b) => b.textContent);

  test("with no rows and no message the thresholds text shows", () => {
    setup();
    expect(document.querySelector(".opp-empty")?.textContent).toBe(
      "暂时没有总水 ≥ 1.93、低水 ≥ 0.88 的组合",
    );
    expect(scopeTexts()).toEqual(["全市场 0 组", "监控内 0 组"]);
  });

  test("a message replaces the rows; only a zero count beside it reads —", () => {
    setup({}, { message: "正在读取全市场赔率…", all: 3, monitored: 0, suffix: "+" });
    expect(document.querySelector(".opp-empty")?.textContent).toBe("正在读取全市场赔率…");
    expect(scopeTexts()).toEqual(["全市场 3+ 组", "监控内 — 组"]);
  });

  test("rows show match, line, sides and total; a click locates the match", () => {
    const rows: OpportunityRow[] = [
      row("x", 0.99, 0.96, { home: "拜仁", away: "多特", line: 5, period: "1H" }),
      row("y", 0.95, 0.98),
    ];
    const { onLocate } = setup({}, { rows, highlight: new Map([["x", NOW]]), all: 2 });
    const first = screen.getByRole("button", { name: "拜仁 对 多特，总水 1.95，在列表中定位" });
    expect(first.className).toBe("opp-row top fresh");
    expect(first.querySelector(".opp-line")?.textContent).toBe("半场 1/1.5");
    expect(first.querySelector(".opp-teams .giving .team-name")?.textContent).toBe("多特");
    expect(first.querySelector(".radar-badge")?.textContent).toBe("新");
    expect(first.querySelector(".opp-total")?.textContent).toBe("1.95");
    fireEvent.click(first);
    expect(onLocate).toHaveBeenCalledWith("m-x");
    expect(screen.getAllByRole("button", { name: /在列表中定位/ })[1]!.className).toBe(
      "opp-row top",
    );
  });

  test.each([
    [
      "the away side gives, the row is new",
      { home: "拜仁", away: "多特", line: 5 },
      true,
      ["team: 拜 拜仁", "对", "team giving: 多 多特", "新"],
    ],
    [
      "the home side gives, with its crest",
      { home: "Cardiff", away: "Swansea", line: -2, league: "英格兰 - 冠军联赛" },
      false,
      ["team giving: crest 43 Cardiff", "对", "team: S Swansea"],
    ],
    [
      "a line of 0: nobody gives",
      { home: "主a", away: "客a", line: 0 },
      false,
      ["team: 主 主a", "对", "team: 客 客a"],
    ],
  ])("the names show as in the lists, a crest or disc each: %s", (_name, patch, fresh, parts) => {
    const rows = [row("x", 0.99, 0.96, patch)];
    setup({}, { rows, highlight: fresh ? new Map([["x", NOW]]) : NO_HIGHLIGHT });
    const teams = document.querySelector(".opp-row .opp-teams")!;
    const part = (el: Element) => {
      if (!el.classList.contains("team")) return el.textContent;
      const crest = el.querySelector("img.team-crest")?.getAttribute("src");
      const mark = crest
        ? `crest ${/(\d+)\.png$/.exec(crest)?.[1]}`
        : el.querySelector(".team-badge")?.textContent;
      return `${el.className}: ${mark} ${el.querySelector(".team-name")?.textContent}`;
    };
    expect([...teams.children].map(part)).toEqual(parts);
  });
});
