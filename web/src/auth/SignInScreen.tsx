import { useEffect, useRef, type FormEvent } from "react";
import { TitleBrand, WindowControls, dragRegion } from "../components/TitleBar";

// The sign-in screen: title bar, the card with the form, the restore button, a closing note and
// the footer. It only draws the gate's state and reports the user's actions.

export interface LoginForm {
  username: string;
  password: string;
  remember: boolean;
  showPassword: boolean;
  /** The user name whose saved password is in the password field, or null. */
  savedName: string | null;
}

interface SignInScreenProps {
  form: LoginForm;
  busy: boolean;
  feedback: string;
  inShell: boolean;
  onUsername(text: string): void;
  onPassword(text: string): void;
  onShowPassword(on: boolean): void;
  onRemember(checked: boolean): void;
  onSubmit(): void;
  onRestore: () => void;
}

const HELP_TEXT = "账号无法登录或忘记密码，请联系管理员。";

export function SignInScreen(props: SignInScreenProps) {
  const { form, busy, feedback, inShell } = props;
  const canSubmit = !busy && inShell && form.username.trim() !== "" && form.password !== "";
  // The fields are disabled while the first operation runs, so the user name takes the focus
  // once they are enabled, not at mount.
  const nameInput = useRef<HTMLInputElement>(null);
  const focusedOnce = useRef(false);
  useEffect(() => {
    if (busy || focusedOnce.current) return;
    focusedOnce.current = true;
    nameInput.current?.focus();
  }, [busy]);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (canSubmit) props.onSubmit();
  };

  return (
    <div className="login-shell">
      <header className="titlebar" {...dragRegion}>
        <TitleBrand context="账户登录" />
        <WindowControls look="glyphs" />
      </header>

      <main className="login-main">
        <section className="login-card" aria-labelledby="login-heading">
          <div className="login-brand">
            <img src="./brand/quorvel-mark.svg" alt="Quorvel" width={40} height={40} />
            <div>
              <strong>Quorvel</strong>
              <span>盘口机会</span>
            </div>
          </div>
          <h1 id="login-heading">登录</h1>
          <p className="login-description">
            使用管理员提供的Quorvel账号。条件、提醒和监控选择按账号保存在本机。
          </p>

          <form className="login-form" aria-busy={busy} onSubmit={submit} noValidate>
            <label htmlFor="account-name">Quorvel账号</label>
            <input
              id="account-name"
              name="account-name"
              autoComplete="username"
              autoCapitalize="none"
              spellCheck={false}
              maxLength={64}
              placeholder="输入账号"
              ref={nameInput}
              disabled={busy}
              value={form.username}
              onChange={(event) => props.onUsername(event.target.value)}
            />

            <label htmlFor="account-password">密码</label>
            <div className="password-field">
              <input
                id="account-password"
                name="account-password"
                type={form.showPassword ? "text" : "password"}
                autoComplete="current-password"
                maxLength={256}
                placeholder="输入密码"
                disabled={busy}
                value={form.password}
                onChange={(event) => props.onPassword(event.target.value)}
              />
              <button
                type="button"
                className="text-button password-toggle"
                aria-label={form.showPassword ? "隐藏密码" : "显示密码"}
                aria-pressed={form.showPassword}
                disabled={busy}
                onClick={() => props.onShowPassword(!form.showPassword)}
              >
                {form.showPassword ? "隐藏" : "显示"}
              </button>
            </div>

            <label className="remember-login">
              <input
                type="checkbox"
                checked={form.remember}
                disabled={busy}
                onChange={(event) => props.onRemember(event.target.checked)}
              />
              保存密码
            </label>

            <p className="login-feedback" role="status" aria-live="polite">
              {busy ? "正在验证账户服务…" : feedback || HELP_TEXT}
            </p>

            <button type="submit" className="primary-button login-submit" disabled={!canSubmit}>
              {busy ? "验证中…" : "登录"}
            </button>
          </form>

          <button
            type="button"
            className="text-button login-restore"
            disabled={busy || !inShell}
            onClick={props.onRestore}
          >
            重试连接 / 恢复已保存的登录
          </button>
        </section>

        <div className="login-stage">
          <span className="chip">Windows · 盘口机会</span>
          <p>登录后显示已授权平台同场同盘口的高水位组合，新组合出现时提醒。</p>
        </div>
      </main>

      <footer className="login-footer">仅 Windows 客户端 · 不提供自动投注</footer>
    </div>
  );
}
