import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import {
  deferred,
  installFakeShell,
  removeFakeShell,
  type CommandHandler,
} from "../testing/fakeShell";
import { useAccount } from "./account";
import { AuthGate, OUTSIDE_SHELL_TEXT, SIGNED_OUT_TEXT, VALIDATION_INTERVAL_MS } from "./AuthGate";
import type { AuthView } from "./authView";

const HELP = "账号无法登录或忘记密码，请联系管理员。";

function view(id = "u-1", sources = ["crown", "ps3838"]): AuthView {
  return {
    user: { id, username: `user-${id}`, permissions: ["market:read"], sources },
    scopeId: `http://127.0.0.1:47846|${id}`,
    environment: "已授权行情服务",
    recorded: false,
  };
}

const unauthorized = { code: "unauthorized", message: "登录已失效，请重新登录。" };
const wrongPassword = { code: "unauthorized", message: "账号、密码不正确或账号不可用。" };
const network = {
  code: "network",
  message: "无法连接账户服务，已暂停当前工作区。请启动本地服务或检查网络后重试。",
};

/** Stands in for the workspace: shows the account it was given. */
function AccountProbe() {
  const { session, storage, logout } = useAccount();
  return (
    <div>
      <p data-testid="account">
        {session.user.username} {session.user.sources.join(",")} {storage.key("radar.v1")}
      </p>
      <button type="button" onClick={logout}>
        退出登录
      </button>
    </div>
  );
}

function renderGate(handlers: Record<string, CommandHandler>) {
  const fake = installFakeShell(handlers);
  const result = render(
    <AuthGate>
      <AccountProbe />
    </AuthGate>,
  );
  return { fake, ...result };
}

const nameField = () => screen.getByLabelText<HTMLInputElement>("Quorvel账号");
const passwordField = () => screen.getByLabelText<HTMLInputElement>("密码");
const rememberBox = () => screen.getByRole<HTMLInputElement>("checkbox", { name: "保存密码" });
const feedback = () => document.querySelector(".login-feedback")?.textContent;
const submitButton = () =>
  screen.getByRole<HTMLButtonElement>("button", { name: /^(登录|验证中…)$/ });
const signedOutScreen = () => screen.findByRole("heading", { name: "登录" });

async function settle() {
  await act(async () => {
    for (let i = 0; i < 10; i += 1) await Promise.resolve();
  });
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
});
afterEach(() => {
  vi.useRealTimers();
  removeFakeShell();
  window.localStorage.clear();
});

describe("start", () => {
  test("outside the shell the screen explains itself and refuses to sign in", async () => {
    render(
      <AuthGate>
        <AccountProbe />
      </AuthGate>,
    );
    await waitFor(() => expect(feedback()).toBe(OUTSIDE_SHELL_TEXT));
    fireEvent.change(nameField(), { target: { value: "alice" } });
    fireEvent.change(passwordField(), { target: { value: "pw" } });
    expect(submitButton().disabled).toBe(true);
    expect(
      screen.getByRole<HTMLButtonElement>("button", { name: "重试连接 / 恢复已保存的登录" })
        .disabled,
    ).toBe(true);
  });

  test("a remembered session opens the workspace without asking for the saved login", async () => {
    const { fake } = renderGate({ auth_restore: () => view(), auth_saved_login: () => null });
    expect(await screen.findByTestId("account")).toHaveProperty(
      "textContent",
      "user-u-1 crown,ps3838 quorvel.account.v1/http%3A%2F%2F127.0.0.1%3A47846%7Cu-1/radar.v1",
    );
    expect(document.querySelector(".account-workspace")).not.toBeNull();
    expect(fake.callsOf("auth_saved_login")).toHaveLength(0);
  });

  test("without a session the saved login fills the form; another user name drops the password", async () => {
    const restore = deferred();
    renderGate({
      auth_restore: () => restore.promise,
      auth_saved_login: () => ({ username: "alice", password: "s3cret" }),
    });
    expect(feedback()).toBe("正在验证账户服务…");
    expect(nameField().disabled).toBe(true);
    restore.resolve(null);
    await waitFor(() => expect(nameField().value).toBe("alice"));
    expect(passwordField().value).toBe("s3cret");
    expect(rememberBox().checked).toBe(true);
    expect(feedback()).toBe(HELP);

    fireEvent.change(nameField(), { target: { value: "alic" } });
    expect(passwordField().value).toBe("");
    // Typing back the saved name does not bring the password back.
    fireEvent.change(nameField(), { target: { value: "alice" } });
    expect(passwordField().value).toBe("");
  });

  test("a failed restore shows its error, still fills the saved login, and a failed fill keeps that error", async () => {
    renderGate({
      auth_restore: () => Promise.reject(network),
      auth_saved_login: () => ({ username: "bob", password: "pw" }),
    });
    await waitFor(() => expect(nameField().value).toBe("bob"));
    expect(feedback()).toBe(network.message);
    removeFakeShell();

    const second = renderGate({
      auth_restore: () => Promise.reject(network),
      auth_saved_login: () =>
        Promise.reject({
          code: "storage",
          message: "Windows 登录凭证无法安全保存，请检查本机权限后重试。",
        }),
    });
    await waitFor(() =>
      expect(second.container.querySelector(".login-feedback")?.textContent).toBe(network.message),
    );
  });

  test("a plain-text rejection shows the general text", async () => {
    renderGate({
      auth_restore: () => null,
      auth_saved_login: () => Promise.reject("invalid args"),
    });
    await waitFor(() => expect(feedback()).toBe("账户服务暂时不可用，请稍后重试。"));
  });
});

describe("sign-in", () => {
  test.each([
    ["a wrong password", () => Promise.reject(wrongPassword), wrongPassword.message],
    ["a malformed reply", () => ({ user: { id: "" } }), "账户服务暂时不可用，请稍后重试。"],
  ])("%s shows the message and leaves the password empty", async (_name, login, message) => {
    const { fake } = renderGate({
      auth_restore: () => null,
      auth_saved_login: () => null,
      auth_login: login,
    });
    await waitFor(() => expect(nameField().disabled).toBe(false));
    fireEvent.change(nameField(), { target: { value: "  alice " } });
    fireEvent.change(passwordField(), { target: { value: " pw with blanks " } });
    fireEvent.click(submitButton());
    expect(passwordField().value).toBe("");
    await waitFor(() => expect(feedback()).toBe(message));
    expect(fake.callsOf("auth_login")[0]?.args).toEqual({
      username: "alice",
      password: " pw with blanks ",
      remember: false,
    });
    expect(passwordField().value).toBe("");
  });

  test("success opens the workspace; the box is sent as remember", async () => {
    const login = deferred();
    const { fake } = renderGate({
      auth_restore: () => null,
      auth_saved_login: () => null,
      auth_login: () => login.promise,
    });
    await waitFor(() => expect(nameField().disabled).toBe(false));
    expect(submitButton().disabled).toBe(true);
    fireEvent.change(nameField(), { target: { value: "alice" } });
    fireEvent.change(passwordField(), { target: { value: "pw" } });
    fireEvent.click(rememberBox());
    fireEvent.click(submitButton());
    expect(submitButton().textContent).toBe("验证中…");
    // A second submit while busy is ignored.
    fireEvent.submit(submitButton());
    login.resolve(view());
    await screen.findByTestId("account");
    expect(fake.callsOf("auth_login")).toEqual([
      { command: "auth_login", args: { username: "alice", password: "pw", remember: true } },
    ]);
    expect(fake.callsOf("auth_forget_login")).toHaveLength(0);
  });

  test("the password can be shown while typing and is hidden again by a sign-in", async () => {
    renderGate({
      auth_restore: () => null,
      auth_saved_login: () => null,
      auth_login: () => Promise.reject(wrongPassword),
    });
    await waitFor(() => expect(nameField().disabled).toBe(false));
    fireEvent.change(nameField(), { target: { value: "alice" } });
    fireEvent.change(passwordField(), { target: { value: "pw" } });
    fireEvent.click(screen.getByRole("button", { name: "显示密码" }));
    expect(passwordField().type).toBe("text");
    expect(screen.getByRole("button", { name: "隐藏密码" }).getAttribute("aria-pressed")).toBe(
      "true",
    );
    fireEvent.click(submitButton());
    await waitFor(() => expect(feedback()).toBe(wrongPassword.message));
    expect(passwordField().type).toBe("password");
    expect(screen.getByRole("button", { name: "显示密码" }).getAttribute("aria-pressed")).toBe(
      "false",
    );
  });

  test("unticking 保存密码 forgets the login at once; a failure keeps the box ticked", async () => {
    const forget = deferred();
    const { fake } = renderGate({
      auth_restore: () => null,
      auth_saved_login: () => ({ username: "alice", password: "pw" }),
      auth_forget_login: () => forget.promise,
    });
    await waitFor(() => expect(rememberBox().checked).toBe(true));
    fireEvent.click(rememberBox());
    expect(fake.callsOf("auth_forget_login")).toHaveLength(1);
    expect(rememberBox().disabled).toBe(true);
    forget.reject({
      code: "storage",
      message: "Windows 登录凭证无法安全保存，请检查本机权限后重试。",
    });
    await waitFor(() =>
      expect(feedback()).toBe("Windows 登录凭证无法安全保存，请检查本机权限后重试。"),
    );
    expect(rememberBox().checked).toBe(true);

    fake.handle("auth_forget_login", () => null);
    fireEvent.click(rememberBox());
    await waitFor(() => expect(rememberBox().checked).toBe(false));
    expect(fake.callsOf("auth_forget_login")).toHaveLength(2);
  });
});

describe("sign-out", () => {
  test.each([
    ["success", () => null, SIGNED_OUT_TEXT],
    [
      "a pending revocation",
      () =>
        Promise.reject({
          code: "logout_pending",
          message: "已退出本机工作区；服务暂时不可达，撤销请求已加密保存，下次连接先补交。",
        }),
      "已退出本机工作区；服务暂时不可达，撤销请求已加密保存，下次连接先补交。",
    ],
  ])("%s returns to the filled sign-in screen", async (_name, logout, message) => {
    const { fake } = renderGate({
      auth_restore: () => view(),
      auth_saved_login: () => ({ username: "alice", password: "pw" }),
      auth_logout: logout,
    });
    fireEvent.click(await screen.findByRole("button", { name: "退出登录" }));
    await signedOutScreen();
    await waitFor(() => expect(feedback()).toBe(message));
    expect(nameField().value).toBe("alice");
    expect(fake.callsOf("auth_logout")).toHaveLength(1);
  });
});

describe("validation", () => {
  async function signedIn(validate: CommandHandler) {
    const gate = renderGate({
      auth_restore: () => view(),
      auth_saved_login: () => ({ username: "alice", password: "pw" }),
      auth_validate: validate,
      auth_logout: () => null,
    });
    await screen.findByTestId("account");
    return gate;
  }

  test("checks every 15 s and when the window comes back, never twice at once", async () => {
    let pending = deferred();
    const { fake } = await signedIn(() => pending.promise);
    expect(fake.callsOf("auth_validate")).toHaveLength(0);

    act(() => {
      vi.advanceTimersByTime(VALIDATION_INTERVAL_MS);
    });
    expect(fake.callsOf("auth_validate")).toHaveLength(1);
    act(() => {
      window.dispatchEvent(new Event("focus"));
      document.dispatchEvent(new Event("visibilitychange"));
      vi.advanceTimersByTime(VALIDATION_INTERVAL_MS);
    });
    expect(fake.callsOf("auth_validate")).toHaveLength(1);

    // The answer reaches the workspace (changed sources), then the next event checks again.
    pending.resolve(view("u-1", ["crown", "saba"]));
    await waitFor(() => expect(screen.getByTestId("account").textContent).toContain("crown,saba"));
    pending = deferred();
    act(() => {
      window.dispatchEvent(new Event("focus"));
    });
    expect(fake.callsOf("auth_validate")).toHaveLength(2);
  });

  test("a hidden document is not checked", async () => {
    const { fake } = await signedIn(() => view());
    const visibility = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    act(() => {
      document.dispatchEvent(new Event("visibilitychange"));
      vi.advanceTimersByTime(VALIDATION_INTERVAL_MS);
    });
    expect(fake.callsOf("auth_validate")).toHaveLength(0);
    visibility.mockRestore();
    act(() => {
      document.dispatchEvent(new Event("visibilitychange"));
    });
    expect(fake.callsOf("auth_validate")).toHaveLength(1);
  });

  test("unauthorized signs out in the page only and fills the saved login", async () => {
    const { fake } = await signedIn(() => Promise.reject(unauthorized));
    act(() => {
      window.dispatchEvent(new Event("focus"));
    });
    await signedOutScreen();
    await waitFor(() => expect(nameField().value).toBe("alice"));
    expect(feedback()).toBe("登录已失效，请重新登录。");
    expect(passwordField().value).toBe("pw");
    expect(fake.callsOf("auth_logout")).toHaveLength(0);

    // The loop has ended with the session.
    act(() => {
      vi.advanceTimersByTime(3 * VALIDATION_INTERVAL_MS);
    });
    expect(fake.callsOf("auth_validate")).toHaveLength(1);
  });

  test.each([
    ["network", () => Promise.reject(network)],
    ["a plain-text failure", () => Promise.reject("internal")],
    ["a malformed reply", () => ({ scopeId: "" })],
  ])("%s changes nothing and the next check runs", async (_name, failure) => {
    const { fake } = await signedIn(failure);
    act(() => {
      vi.advanceTimersByTime(VALIDATION_INTERVAL_MS);
    });
    await settle();
    expect(screen.getByTestId("account").textContent).toContain("user-u-1");
    act(() => {
      vi.advanceTimersByTime(VALIDATION_INTERVAL_MS);
    });
    expect(fake.callsOf("auth_validate")).toHaveLength(2);
  });

  test.each([
    ["a success", (pending: ReturnType<typeof deferred>) => pending.resolve(view())],
    [
      "an unauthorized answer",
      (pending: ReturnType<typeof deferred>) => pending.reject(unauthorized),
    ],
  ])("%s that arrives after sign-out is dropped", async (_name, settleCheck) => {
    const pending = deferred();
    await signedIn(() => pending.promise);
    act(() => {
      window.dispatchEvent(new Event("focus"));
    });
    fireEvent.click(screen.getByRole("button", { name: "退出登录" }));
    await waitFor(() => expect(feedback()).toBe(SIGNED_OUT_TEXT));

    settleCheck(pending);
    await settle();
    expect(screen.queryByTestId("account")).toBeNull();
    expect(feedback()).toBe(SIGNED_OUT_TEXT);
  });

  test("leaving the page stops the loop", async () => {
    const { fake, unmount } = await signedIn(() => view());
    unmount();
    act(() => {
      vi.advanceTimersByTime(2 * VALIDATION_INTERVAL_MS);
      window.dispatchEvent(new Event("focus"));
    });
    expect(fake.callsOf("auth_validate")).toHaveLength(0);
  });
});

test("useAccount outside the gate fails", () => {
  const spy = vi.spyOn(console, "error").mockImplementation(() => undefined);
  expect(() => render(<AccountProbe />)).toThrow("工作区需要有效账号。");
  spy.mockRestore();
});
