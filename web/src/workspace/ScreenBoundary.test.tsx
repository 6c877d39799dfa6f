import { fireEvent, render, screen, within } from "@testing-library/react";
import { AccountContext, type Account } from "../auth/account";
import type { AuthView } from "../auth/authView";
import { fakeMarket, memoryStorage } from "../testing/market";
import { SCREEN_ERROR_TEXT } from "./ScreenBoundary";
import { WorkspaceFrame } from "./Workspace";

// The opportunity page fails to render until told otherwise.
const failing = vi.hoisted(() => ({ on: true }));
vi.mock("../opportunities/OpportunityPage", () => ({
  OpportunityPage: () => {
    if (failing.on) throw new RangeError("Invalid time value");
    return <p>盘口机会页</p>;
  },
}));

const SESSION: AuthView = {
  user: { id: "u1", username: "alice", permissions: [], sources: ["crown", "ps3838"] },
  scopeId: "http://127.0.0.1:47846|u1",
  environment: "已授权行情服务",
  recorded: false,
};

test("a page that fails to render keeps the frame, says so and can be drawn again", () => {
  const quiet = vi.spyOn(console, "error").mockImplementation(() => undefined);
  try {
    const account: Account = {
      session: SESSION,
      storage: memoryStorage().storage,
      logout: vi.fn(),
    };
    render(
      <AccountContext.Provider value={account}>
        <WorkspaceFrame feed={fakeMarket()} restart={() => undefined} refused="" />
      </AccountContext.Provider>,
    );
    const menu = screen.getByRole("navigation", { name: "主菜单" });
    fireEvent.click(within(menu).getByRole("button", { name: /盘口机会/ }));

    expect(screen.getByRole("alert").querySelector("h2")?.textContent).toBe("此页面暂时无法显示");
    expect(document.querySelector(".notice span")?.textContent).toBe(SCREEN_ERROR_TEXT);
    expect(document.querySelector(".titlebar-context")?.textContent).toBe("盘口机会");
    expect(screen.getByRole("navigation", { name: "主菜单" })).toBeTruthy();

    failing.on = false;
    fireEvent.click(screen.getByRole("button", { name: "重新显示" }));
    expect(screen.getByText("盘口机会页")).toBeTruthy();

    // Another page is built afresh, and coming back tries the failed page again.
    failing.on = true;
    fireEvent.click(within(menu).getByRole("button", { name: /赛事行情/ }));
    expect(screen.getByRole("region", { name: "赛事行情" })).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  } finally {
    quiet.mockRestore();
  }
});
