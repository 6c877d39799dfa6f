// The built page in headless Chromium, served with the window's content security policy, with a
// scripted stand-in for the native shell injected before the page's own scripts.
//   QUORVEL_DIST        the built page (default ../dist)
//   QUORVEL_SCREENSHOT  where to save the sign-in screen at 1180 x 760 (optional)
import assert from "node:assert/strict";
import { mkdir, readdir, readFile } from "node:fs/promises";
import path from "node:path";
import { dist, runScenarios } from "./harness.mjs";
const screenshotPath = process.env.QUORVEL_SCREENSHOT;

const OUTSIDE_SHELL_TEXT = "请使用 Windows 版登录Quorvel。浏览器仅供界面检查。";
const WRONG_PASSWORD = { code: "unauthorized", message: "账号、密码不正确或账号不可用。" };

/** Runs in the page before any page script: records policy violations and, given a script,
 * installs a shell that answers each command from it ({ok: value} or {err: value}). */
function prepare(script) {
  window.__violations = [];
  document.addEventListener("securitypolicyviolation", (event) => {
    window.__violations.push(`${event.violatedDirective} ${event.blockedURI}`);
  });
  if (!script) return;
  window.__calls = [];
  window.__QUORVEL__ = {
    invoke(command, args = {}) {
      window.__calls.push({ command, args });
      const answer = script[command];
      if (!answer) return Promise.reject(`Command ${command} not found`);
      return "err" in answer ? Promise.reject(answer.err) : Promise.resolve(answer.ok);
    },
    listen() {
      return Promise.resolve(() => undefined);
    },
  };
}

async function openPage(context, origin, script) {
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  page.on("console", (message) => {
    if (message.type() === "error") errors.push(message.text());
  });
  await page.addInitScript(prepare, script ?? null);
  await page.goto(`${origin}/index.html`);
  await page.getByRole("heading", { name: "登录" }).waitFor();
  return { page, errors };
}

async function expectClean(page, errors) {
  assert.deepEqual(await page.evaluate(() => window.__violations), []);
  assert.deepEqual(errors, []);
}

const scenarios = {
  async "the start page loads one script and one stylesheet"() {
    const assets = (await readdir(path.join(dist, "assets"))).sort();
    assert.equal(assets.length, 2, `assets: ${assets}`);
    const [script, stylesheet] = [
      assets.find((f) => f.endsWith(".js")),
      assets.find((f) => f.endsWith(".css")),
    ];
    assert.ok(script && stylesheet, `assets: ${assets}`);
    const html = await readFile(path.join(dist, "index.html"), "utf8");
    assert.match(
      html,
      new RegExp(`<script type="module" crossorigin src="\\./assets/${script}"></script>`),
    );
    assert.match(
      html,
      new RegExp(`<link rel="stylesheet" crossorigin href="\\./assets/${stylesheet}">`),
    );
    assert.match(html, /<body>\s*<div id="root"><\/div>\s*<\/body>/);
  },

  async "outside the shell the page explains itself"(context, origin) {
    const { page, errors } = await openPage(context, origin);
    await page.getByText(OUTSIDE_SHELL_TEXT).waitFor();
    await page.getByLabel("Quorvel账号").fill("alice");
    await page.getByLabel("密码", { exact: true }).fill("pw");
    assert.equal(await page.getByRole("button", { name: "登录", exact: true }).isDisabled(), true);
    assert.equal(
      await page.getByRole("button", { name: "重试连接 / 恢复已保存的登录" }).isDisabled(),
      true,
    );
    await expectClean(page, errors);
  },

  async "the saved login fills the form"(context, origin) {
    const { page, errors } = await openPage(context, origin, {
      auth_restore: { ok: null },
      auth_saved_login: { ok: { username: "alice", password: "s3cret" } },
    });
    const name = page.getByLabel("Quorvel账号");
    await page.waitForFunction(() => document.querySelector("#account-name")?.value === "alice");
    assert.equal(await page.getByLabel("密码", { exact: true }).inputValue(), "s3cret");
    assert.equal(await page.getByRole("checkbox", { name: "保存密码" }).isChecked(), true);
    assert.equal(await name.evaluate((input) => input === document.activeElement), true);
    assert.equal(await page.title(), "Quorvel · 盘口机会");
    // The stylesheet came through the policy: the card has its fixed width.
    assert.equal(
      await page.locator(".login-card").evaluate((card) => card.getBoundingClientRect().width),
      420,
    );
    await expectClean(page, errors);
    if (screenshotPath) {
      await mkdir(path.dirname(screenshotPath), { recursive: true });
      await page.screenshot({ path: screenshotPath });
      console.log(`screenshot: ${screenshotPath}`);
    }
  },

  async "a failed sign-in shows the service's message and empties the password"(context, origin) {
    const { page, errors } = await openPage(context, origin, {
      auth_restore: { ok: null },
      auth_saved_login: { ok: null },
      auth_login: { err: WRONG_PASSWORD },
    });
    const password = page.getByLabel("密码", { exact: true });
    await page.getByLabel("Quorvel账号").fill(" alice ");
    await password.fill("wrong");
    await page.getByRole("button", { name: "登录", exact: true }).click();
    await page.locator(".login-feedback", { hasText: WRONG_PASSWORD.message }).waitFor();
    assert.equal(await password.inputValue(), "");
    const calls = await page.evaluate(() =>
      window.__calls.filter((call) => call.command === "auth_login"),
    );
    assert.deepEqual(calls, [
      { command: "auth_login", args: { username: "alice", password: "wrong", remember: false } },
    ]);
    await expectClean(page, errors);
  },

  async "a restored session opens the workspace with its docked opportunity panel"(
    context,
    origin,
  ) {
    const view = {
      user: { id: "u1", username: "alice", permissions: [], sources: ["crown", "ps3838"] },
      scopeId: "http://127.0.0.1:47846|u1",
      environment: "已授权行情服务",
      recorded: false,
    };
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(String(error)));
    page.on("console", (message) => {
      if (message.type() === "error") errors.push(message.text());
    });
    await page.addInitScript(prepare, { auth_restore: { ok: view }, auth_validate: { ok: view } });
    await page.goto(`${origin}/index.html`);
    await page.getByRole("navigation", { name: "主菜单" }).waitFor();
    assert.equal(await page.locator(".account-identity").innerText(), "alice\n退出登录");
    const size = (selector) => page.locator(selector).evaluate((el) => el.getBoundingClientRect());
    // On top the panel keeps its stored height while the list keeps at least 260 px.
    const topBox = await size(".events-layout");
    const topPanel = await size(".opp-panel");
    assert.equal(topPanel.height, Math.min(230, topBox.height - 260));
    // Beside the list it gives way to a list at least 760 px wide.
    await page.getByRole("button", { name: "左右" }).click();
    const sideBox = await size(".events-layout");
    const sidePanel = await size(".opp-panel");
    assert.equal(Math.round(sidePanel.width), Math.round(Math.min(460, sideBox.width - 760)));
    await page.getByRole("button", { name: "关闭", exact: true }).click();
    assert.equal(await page.locator(".opp-panel").count(), 0);
    await expectClean(page, errors);
    await page.close();
  },

  async "the status pill ends a long text with an ellipsis; the notice stays above the bottom"(
    context,
    origin,
  ) {
    const view = {
      user: { id: "u2", username: "bob", permissions: [], sources: ["crown", "ps3838"] },
      scopeId: "http://127.0.0.1:47846|u2",
      environment: "已授权行情服务",
      recorded: false,
    };
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(String(error)));
    // The sidebar starts hidden, and its flag cannot be stored, so each toggle shows a notice.
    await page.addInitScript(
      ([scopeId]) => {
        const key = `quorvel.account.v1/${encodeURIComponent(scopeId)}/radar.sidebar.v1`;
        localStorage.setItem(key, JSON.stringify({ version: 1, hidden: true }));
        const setItem = Storage.prototype.setItem;
        Storage.prototype.setItem = function (name, value) {
          if (name === key) throw new DOMException("full", "QuotaExceededError");
          return setItem.call(this, name, value);
        };
      },
      [view.scopeId],
    );
    await page.addInitScript(prepare, { auth_restore: { ok: view }, auth_validate: { ok: view } });
    await page.goto(`${origin}/index.html`);
    await page.locator(".titlebar-status").click();
    await page.getByRole("button", { name: "条件与提醒" }).click();
    await page.getByRole("button", { name: "隐藏左栏" }).click();
    const notice = page.locator(".notice");
    await notice.waitFor();

    // The notice floats 48 px above the content's bottom, also once the page has scrolled (a
    // low window makes the settings page scroll).
    const box = (selector) => page.locator(selector).evaluate((el) => el.getBoundingClientRect());
    await page.setViewportSize({ width: 1180, height: 480 });
    const content = await box(".radar-content");
    assert.equal(Math.round((await box(".notice")).bottom), Math.round(content.bottom - 48));
    const scrolled = await page
      .locator(".radar-scroll")
      .evaluate((el) => ((el.scrollTop = el.scrollHeight), el.scrollTop));
    assert.ok(scrolled > 0, "the settings page scrolls at this height");
    assert.equal(Math.round((await box(".notice")).bottom), Math.round(content.bottom - 48));
    await page.setViewportSize({ width: 1180, height: 760 });

    // A status too long for the pill is cut with an ellipsis inside its 420 px.
    const long = "后台加载重试中：" + "行情服务暂时不可用，请重试。".repeat(6);
    const pill = await page.locator(".titlebar-status span").evaluate((span, text) => {
      span.textContent = text;
      return {
        width: span.parentElement.getBoundingClientRect().width,
        cut: span.scrollWidth > span.clientWidth,
        overflow: getComputedStyle(span).textOverflow,
      };
    }, long);
    assert.ok(pill.width <= 420, `pill width ${pill.width}`);
    assert.deepEqual([pill.cut, pill.overflow], [true, "ellipsis"]);
    assert.deepEqual(errors, []);
    if (screenshotPath) {
      const shot = screenshotPath.replace(/[^/]*$/, "workspace-pill-notice-1180x760.png");
      await page.screenshot({ path: shot });
      console.log(`screenshot: ${shot}`);
    }
    await page.close();
  },

  async "the policy is enforced, so a clean run means something"(context, origin) {
    const { page } = await openPage(context, origin);
    await page.evaluate(() => fetch("/index.html").catch(() => undefined));
    await page.waitForFunction(() => window.__violations.length > 0);
    const [violation] = await page.evaluate(() => window.__violations);
    assert.match(violation, /^connect-src /);
  },
};

await runScenarios(scenarios, { viewport: { width: 1180, height: 760 } });
