import { useCallback, useEffect, useMemo, useState, type ReactNode } from "react";
import { errorMessage, isAuthFailure } from "../display/errors";
import { getShell } from "../shell";
import { AccountContext, type Account } from "./account";
import { accountStorage } from "./accountStorage";
import { readAuthView, readSavedLogin, sameAuthView, type AuthView } from "./authView";
import { SignInScreen, type LoginForm } from "./SignInScreen";

// The gate between the operator and the workspace. It restores the session the native side holds,
// else shows the sign-in screen filled from the saved login; it signs in and out and, while an
// account is signed in, validates the session every 15 s and whenever the window comes back.
//
// Every operation takes the next operation number and applies its results only while that number
// is still the latest, so a late answer of an older operation never overwrites a newer state.
// Leaving the page advances the number too.

export const OUTSIDE_SHELL_TEXT = "请使用 Windows 版登录Quorvel。浏览器仅供界面检查。";
export const SIGNED_OUT_TEXT = "已退出登录，当前账号的活动数据已清空。";
export const VALIDATION_INTERVAL_MS = 15_000;

const EMPTY_FORM: LoginForm = {
  username: "",
  password: "",
  remember: false,
  showPassword: false,
  savedName: null,
};

/** The form after the password was taken out of it: nothing typed or saved stays behind. */
function withoutPassword(form: LoginForm): LoginForm {
  return { ...form, password: "", showPassword: false, savedName: null };
}

/** Operation numbers: `begin` takes the next one; `isLatest` tells whether no operation has begun
 * since. The object is created once per gate, so callbacks may hold it. */
function useOperationNumbers() {
  const [numbers] = useState(() => {
    let latest = 0;
    return { begin: () => ++latest, isLatest: (n: number) => n === latest, latest: () => latest };
  });
  return numbers;
}

export function AuthGate({ children }: { children: ReactNode }) {
  const [shell] = useState(getShell);
  const [session, setSession] = useState<AuthView | null>(null);
  const [busy, setBusy] = useState(true);
  const [feedback, setFeedback] = useState("");
  const [form, setForm] = useState<LoginForm>(EMPTY_FORM);
  const { begin, isLatest, latest } = useOperationNumbers();

  const fillSavedLogin = useCallback(
    async (n: number) => {
      if (!shell) return;
      try {
        const saved = readSavedLogin(await shell.invoke("auth_saved_login", {}));
        if (!isLatest(n)) return;
        setForm((form) => ({
          ...form,
          username: saved?.username ?? "",
          password: saved?.password ?? "",
          remember: saved !== null,
          showPassword: false,
          savedName: saved?.username ?? null,
        }));
      } catch (error) {
        if (isLatest(n)) setFeedback((shown) => shown || errorMessage(error));
      }
    },
    [shell, isLatest],
  );

  const restore = useCallback(async () => {
    const n = begin();
    setBusy(true);
    setFeedback("");
    if (!shell) {
      setBusy(false);
      setFeedback(OUTSIDE_SHELL_TEXT);
      return;
    }
    let restored = false;
    try {
      const answer = await shell.invoke("auth_restore", {});
      if (!isLatest(n)) return;
      const view = answer === null ? null : readAuthView(answer);
      setSession(view);
      if (view) {
        restored = true;
        setForm(withoutPassword);
      }
    } catch (error) {
      if (!isLatest(n)) return;
      setSession(null);
      setFeedback(errorMessage(error));
    }
    if (!restored) await fillSavedLogin(n);
    if (isLatest(n)) setBusy(false);
  }, [shell, begin, isLatest, fillSavedLogin]);

  const signIn = async () => {
    if (busy || !shell) return;
    const n = begin();
    setBusy(true);
    setFeedback("");
    const username = form.username.trim();
    const { password, remember } = form;
    setForm(withoutPassword);
    try {
      const view = readAuthView(await shell.invoke("auth_login", { username, password, remember }));
      if (isLatest(n)) setSession(view);
    } catch (error) {
      if (isLatest(n)) setFeedback(errorMessage(error));
    } finally {
      if (isLatest(n)) setBusy(false);
    }
  };

  const changeUsername = (text: string) =>
    setForm((form) =>
      form.savedName !== null && text !== form.savedName
        ? { ...withoutPassword(form), username: text }
        : { ...form, username: text },
    );

  const changeRemember = async (checked: boolean) => {
    if (busy) return;
    if (checked || !shell) {
      setForm((form) => ({ ...form, remember: checked }));
      return;
    }
    const n = begin();
    setBusy(true);
    setFeedback("");
    try {
      await shell.invoke("auth_forget_login", {});
      if (isLatest(n)) setForm((form) => ({ ...form, remember: false }));
    } catch (error) {
      if (isLatest(n)) setFeedback(errorMessage(error));
    } finally {
      if (isLatest(n)) setBusy(false);
    }
  };

  const logout = useCallback(async () => {
    const n = begin();
    setSession(null);
    setForm((form) => ({ ...form, password: "", showPassword: false }));
    setBusy(true);
    setFeedback("");
    try {
      await shell?.invoke("auth_logout", {});
      if (isLatest(n)) setFeedback(SIGNED_OUT_TEXT);
    } catch (error) {
      if (isLatest(n)) setFeedback(errorMessage(error));
    }
    if (!isLatest(n)) return;
    await fillSavedLogin(n);
    if (isLatest(n)) setBusy(false);
  }, [shell, begin, isLatest, fillSavedLogin]);

  // The service ended the session: sign out here only; the native side already knows.
  const endSession = useCallback(
    async (error: unknown) => {
      const n = begin();
      setSession(null);
      setForm((form) => ({ ...form, password: "", showPassword: false }));
      setBusy(true);
      setFeedback(errorMessage(error));
      await fillSavedLogin(n);
      if (isLatest(n)) setBusy(false);
    },
    [begin, isLatest, fillSavedLogin],
  );

  useEffect(() => {
    void restore();
    // Leaving the page drops every late result.
    return () => void begin();
  }, [restore, begin]);

  // Validation loop: one per signed-in scope; checks never overlap and stop counting once any
  // other operation has started.
  const scopeId = session?.scopeId ?? "";
  useEffect(() => {
    if (!shell || !scopeId) return;
    const loopOperation = latest();
    let ended = false;
    let inFlight = false;
    const current = () => !ended && isLatest(loopOperation);

    const check = async () => {
      if (ended || inFlight || document.visibilityState !== "visible") return;
      inFlight = true;
      try {
        const view = readAuthView(await shell.invoke("auth_validate", {}));
        if (current()) setSession((shown) => (sameAuthView(shown, view) ? shown : view));
      } catch (error) {
        // Only a refused session signs out; network and other failures wait for the next check.
        if (current() && isAuthFailure(error)) void endSession(error);
      } finally {
        inFlight = false;
      }
    };
    const onEvent = () => void check();

    const timer = setInterval(onEvent, VALIDATION_INTERVAL_MS);
    window.addEventListener("focus", onEvent);
    document.addEventListener("visibilitychange", onEvent);
    return () => {
      ended = true;
      clearInterval(timer);
      window.removeEventListener("focus", onEvent);
      document.removeEventListener("visibilitychange", onEvent);
    };
  }, [shell, scopeId, isLatest, latest, endSession]);

  // The storage stays the same object while the scope does, whatever validation brings.
  const storage = useMemo(
    () => (scopeId ? accountStorage(window.localStorage, scopeId) : null),
    [scopeId],
  );
  const account = useMemo<Account | null>(
    () => (session && storage ? { session, storage, logout: () => void logout() } : null),
    [session, storage, logout],
  );

  if (account) {
    return (
      <AccountContext.Provider value={account}>
        <div className="account-workspace" key={account.session.scopeId}>
          {children}
        </div>
      </AccountContext.Provider>
    );
  }
  return (
    <SignInScreen
      form={form}
      busy={busy}
      feedback={feedback}
      inShell={shell !== null}
      onUsername={changeUsername}
      onPassword={(password) => setForm((form) => ({ ...form, password }))}
      onShowPassword={(showPassword) => setForm((form) => ({ ...form, showPassword }))}
      onRemember={(checked) => void changeRemember(checked)}
      onSubmit={() => void signIn()}
      onRestore={() => void restore()}
    />
  );
}
