// The league filter dialog in headless Chromium, which, unlike jsdom, keeps the focus off inert
// elements: every way of closing the dialog gives the focus back to its trigger, and Tab goes on
// from there to the next control of the filter bar.
//   QUORVEL_DIST  the built page (default ../dist)
import assert from "node:assert/strict";
import { runScenarios } from "./harness.mjs";

const view = {
  user: { id: "u3", username: "carol", permissions: [], sources: ["crown", "ps3838"] },
  scopeId: "http://127.0.0.1:47846|u3",
  environment: "已授权行情服务",
  recorded: false,
};

/** Runs in the page before its scripts: a shell that restores a session and refuses the rest. */
function shellWithSession(session) {
  const answers = { auth_restore: session, auth_validate: session };
  window.__QUORVEL__ = {
    invoke: (command) =>
      command in answers
        ? Promise.resolve(answers[command])
        : Promise.reject(`Command ${command} not found`),
    listen: () => Promise.resolve(() => undefined),
  };
}

/** The signed-in workspace, with its league filter trigger, dialog and the control after it. */
async function openWorkspace(context, origin) {
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  await page.addInitScript(shellWithSession, view);
  await page.goto(`${origin}/index.html`);
  const trigger = page.getByRole("button", { name: /^赛事分类/ });
  await trigger.waitFor();
  return {
    page,
    errors,
    trigger,
    dialog: page.getByRole("dialog", { name: "选择赛事分类" }),
    next: page.getByRole("combobox", { name: "监控状态" }),
  };
}

const focusedIs = (locator) => locator.evaluate((el) => el === document.activeElement);

const ways = {
  Escape: ({ page }) => page.keyboard.press("Escape"),
  取消: ({ dialog }) => dialog.getByRole("button", { name: "取消" }).click(),
  "关闭 ×": ({ dialog }) =>
    dialog.getByRole("button", { name: "关闭赛事分类，不保存修改" }).click(),
  确认筛选: ({ dialog }) => dialog.getByRole("button", { name: "确认筛选" }).click(),
};

const scenarios = {
  "without the dialog, Tab goes from the trigger to the monitoring select": async (
    context,
    origin,
  ) => {
    const { page, errors, trigger, next } = await openWorkspace(context, origin);
    await trigger.focus();
    await page.keyboard.press("Tab");
    assert.equal(await focusedIs(next), true, "the monitoring select follows the trigger");
    assert.deepEqual(errors, []);
    await page.close();
  },
};
for (const [name, leave] of Object.entries(ways)) {
  scenarios[`${name} gives the focus back to the trigger`] = async (context, origin) => {
    const workspace = await openWorkspace(context, origin);
    const { page, errors, trigger, dialog, next } = workspace;
    await trigger.focus();
    await page.keyboard.press("Enter");
    await dialog.waitFor();
    assert.equal(await page.locator("#root").getAttribute("inert"), "");
    assert.equal(await focusedIs(dialog.getByRole("searchbox")), true);
    await leave(workspace);
    await dialog.waitFor({ state: "detached" });
    // The focus comes back among React's effects after the removal; wait for it a little, then
    // say where it is if it never came.
    await page
      .waitForFunction(
        () => document.activeElement?.classList.contains("ec-league-trigger"),
        undefined,
        { timeout: 2000 },
      )
      .catch(() => undefined);
    const focused = await page.evaluate(
      () => document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.tagName,
    );
    assert.equal(await focusedIs(trigger), true, `the focus is on ${focused}`);
    await page.keyboard.press("Tab");
    assert.equal(await focusedIs(next), true, "Tab goes on to the monitoring select");
    assert.deepEqual(errors, []);
    await page.close();
  };
}

await runScenarios(scenarios, { viewport: { width: 1180, height: 760 } });
