import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { App } from "./App";
import { DRAG_REGION_ATTRIBUTE } from "./shell";
import { installFakeShell, removeFakeShell } from "./testing/fakeShell";

afterEach(removeFakeShell);

const account = {
  user: { id: "7", username: "alice", permissions: [], sources: ["crown", "ps3838"] },
  scopeId: "http://127.0.0.1:47846|7",
  environment: "已授权行情服务",
  recorded: false,
};

function expectDragRegion(titlebar: Element) {
  for (const element of [titlebar, ...titlebar.querySelectorAll("*")]) {
    const insideButton = element.closest("button") !== null;
    expect(element.hasAttribute(DRAG_REGION_ATTRIBUTE)).toBe(!insideButton);
  }
}

test("a restored account gets the workspace, whose title bar drives the window and signs out", async () => {
  const fake = installFakeShell({
    auth_restore: () => account,
    auth_saved_login: () => null,
    auth_logout: () => null,
    "plugin:window|minimize": () => null,
    "plugin:window|toggle_maximize": () => null,
    "plugin:window|close": () => null,
  });
  render(<App />);
  await screen.findByText("alice");
  const titlebar = document.querySelector(".radar-shell .titlebar");
  expect(titlebar?.textContent).toContain("v0.7.11");
  expect(titlebar?.textContent).toContain("赛事行情");
  expectDragRegion(titlebar!);

  for (const name of ["最小化", "最大化或还原", "关闭窗口"])
    fireEvent.click(screen.getByRole("button", { name }));
  expect(
    fake.calls.map((call) => call.command).filter((command) => command.startsWith("plugin:")),
  ).toEqual(["plugin:window|minimize", "plugin:window|toggle_maximize", "plugin:window|close"]);

  fireEvent.click(screen.getByRole("button", { name: "退出登录" }));
  await screen.findByRole("heading", { name: "登录" });
  expect(document.querySelector(".radar-shell")).toBeNull();
  expectDragRegion(document.querySelector(".login-shell .titlebar")!);
  await waitFor(() => expect(fake.callsOf("auth_logout")).toHaveLength(1));
});
