import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { AgeTicker, WorkspaceClockContext, tickerRunning } from "./AgeTicker";
import { Icon } from "./Icon";
import { LeagueTag } from "./LeagueTag";
import { Segmented } from "./Segmented";

describe("AgeTicker", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  test("all tickers share one interval that stops with the last one", () => {
    const setIntervalSpy = vi.spyOn(globalThis, "setInterval");
    let now = 1_000_000;
    const clock = { renderedAt: now, now: () => now };
    const { rerender, unmount } = render(
      <WorkspaceClockContext.Provider value={clock}>
        <span data-testid="a">
          <AgeTicker seconds={5} />
        </span>
        <span data-testid="b">
          <AgeTicker seconds={58} />
        </span>
      </WorkspaceClockContext.Provider>,
    );
    expect(setIntervalSpy).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId("a").textContent).toBe("5 秒");

    now += 3000;
    act(() => {
      vi.advanceTimersByTime(3000);
    });
    expect(screen.getByTestId("a").textContent).toBe("8 秒");
    expect(screen.getByTestId("b").textContent).toBe("1 分 1 秒");

    // A clock that ran backwards never makes an age smaller.
    rerender(
      <WorkspaceClockContext.Provider value={{ renderedAt: now + 5000, now: () => now }}>
        <span data-testid="a">
          <AgeTicker seconds={5} />
        </span>
      </WorkspaceClockContext.Provider>,
    );
    expect(screen.getByTestId("a").textContent).toBe("5 秒");
    expect(tickerRunning()).toBe(true);
    unmount();
    expect(tickerRunning()).toBe(false);
    expect(setIntervalSpy).toHaveBeenCalledTimes(1);
    setIntervalSpy.mockRestore();
  });

  test("without a workspace clock the given age is shown", () => {
    render(<AgeTicker seconds={Number.NaN} />);
    expect(document.body.textContent).toBe("0 秒");
  });
});

test("Segmented marks the current value and reports clicks", () => {
  function Harness() {
    const [value, setValue] = useState<"FT" | "1H">("FT");
    return (
      <Segmented
        label="时期"
        value={value}
        options={[
          { value: "FT", content: "让球 · 全场" },
          { value: "1H", content: "让球 · 上半场" },
        ]}
        onChange={setValue}
      />
    );
  }
  render(<Harness />);
  expect(screen.getByRole("group", { name: "时期" })).toBeTruthy();
  const full = screen.getByRole("button", { name: "让球 · 全场" });
  const half = screen.getByRole("button", { name: "让球 · 上半场" });
  expect(full.getAttribute("aria-pressed")).toBe("true");
  expect(full.className).toBe("active");
  fireEvent.click(half);
  expect(half.getAttribute("aria-pressed")).toBe("true");
  expect(full.getAttribute("aria-pressed")).toBe("false");
});

test("LeagueTag shows the short label with the full name as tooltip", () => {
  const { rerender } = render(<LeagueTag name="英格兰 - 超级联赛" />);
  const tag = document.querySelector(".league-tag");
  expect(tag?.textContent).toBe("英超");
  expect(tag?.getAttribute("title")).toBe("英格兰 - 超级联赛");
  rerender(<LeagueTag name="某地区联赛" />);
  expect(document.querySelector(".league-tag")?.textContent).toBe("某地区联赛");
});

test("Icon is a hidden line drawing of the requested size", () => {
  render(<Icon name="close" size={17} />);
  const svg = document.querySelector("svg");
  expect(svg?.getAttribute("aria-hidden")).toBe("true");
  expect(svg?.getAttribute("width")).toBe("17");
  expect(svg?.getAttribute("stroke-width")).toBe("1.6");
  expect(svg?.querySelector("path")?.getAttribute("d")).toBe("M6 6l12 12M18 6 6 18");
});
