// The signed-in workspace in headless Chromium with a scripted market: a stand-in shell answers
// the market commands with a four-platform directory and odds board and delivers "market-feed"
// messages on demand. Checks what only a laid-out page shows (column positions and widths, what
// the columns show whole, the sidebar's items, what a notice covers, styles) and keeps
// screenshots of the workspace, the league dialog and the settings page with a notice at
// 1180 x 760 and 900 x 600.
//   QUORVEL_DIST       the built page (default ../dist)
//   QUORVEL_ARTIFACTS  where to save the screenshots (optional)
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { runScenarios } from "./harness.mjs";
const artifacts = process.env.QUORVEL_ARTIFACTS;

const SIZES = [
  { width: 1180, height: 760 },
  { width: 900, height: 600 },
];

/** Runs in the page before any page script: a shell with a signed-in account and a market of
 * `count` upcoming matches on four platforms. `window.__health(source, status)` sends a
 * platform's status on its channel, as one "market-feed" message. */
function marketShell({ count, opportunities }) {
  const SOURCES = ["crown", "ps3838", "saba", "liji"];
  const scopeId = "http://127.0.0.1:47846|u7";
  const context = "ctx-1";
  const view = {
    user: { id: "u7", username: "carol", permissions: [], sources: SOURCES },
    scopeId,
    environment: "已授权行情服务",
    recorded: false,
  };
  const start = Date.now();
  const hex = (n, width) => n.toString(16).padStart(width, "0");
  const eventId = (n, p) => hex(n * 16 + p + 1, 64);
  const matchId = (n) => `${hex(n + 1, 8)}-0000-4000-8000-${hex(n + 1, 12)}`;
  const LEAGUES = ["英格兰 - 超级联赛", "西班牙 - 西甲", "德国 - 德甲", "意大利 - 甲级联赛"];
  // Names, lines and totals get longer down the list, and some later matches have no kickoff
  // time ("日期待定"), so that rows built later are wider than the first. The first matches'
  // teams have five-character names, which the list shows whole.
  const HOME = ["曼彻斯特联", "纽卡斯尔联", "阿斯顿维拉", "诺丁汉森林"];
  const AWAY = ["布伦特福德", "沃尔夫斯堡", "拜仁慕尼黑", "多特蒙德队"];
  const name = (n, side) =>
    n < 12
      ? (side === "主" ? HOME : AWAY)[n % 4]
      : `${side === "主" ? "北方联合" : "南部竞技"}足球俱乐部青年${n}队`;
  const matches = [];
  for (let n = 0; n < count; n += 1) {
    const league = n < 12 ? LEAGUES[n % 4] : `亚洲冠军联赛资格赛第${n}轮附加赛`;
    const members = SOURCES.map((source, p) => ({ source, event_id: eventId(n, p) }));
    const kickoff = start + 3_600_000 + n * 600_000;
    const rows = members.map(({ source, event_id }) => ({
      id: event_id,
      source,
      source_event_id: `${source}-${n}`,
      home: name(n, "主"),
      away: name(n, "客"),
      league,
      kickoff_at_ms: n >= 12 && n % 4 === 1 ? null : kickoff,
      mapping: { match_id: matchId(n), members },
    }));
    // Every match has one line on each platform; only the matches in `opportunities` reach the
    // thresholds: match 1 (short names, the home side gives) and match 40 (long names, the away
    // side gives).
    // The first matches' lines read "0" and "0.5" and their totals 1.81, the later ones' "1.5/2"
    // and 1.815.
    const lines = members.map(({ source, event_id }, p) => ({
      source,
      event_key: event_id,
      period: "FT",
      line: n < 12 ? (n % 2) * -2 : 7,
      home:
        opportunities.includes(n) && p === 0
          ? "0.990"
          : ((n < 12 ? 0.85 : 0.855) + p * 0.02).toFixed(4),
      away: opportunities.includes(n) && p === 1 ? "0.970" : (0.9 - p * 0.02).toFixed(3),
      ok: true,
      main: true,
      changed_at_ms: start - 20_000,
      home_confirmed_at_ms: start - 5_000,
      away_confirmed_at_ms: start - 5_000,
    }));
    const boardMembers = members.map((m) => ({ source: m.source, event_key: m.event_id }));
    matches.push({
      rows,
      board: { id: matchId(n), kickoff_at_ms: kickoff, members: boardMembers, lines },
    });
  }

  let healthRevision = 1;
  const healthRows = (source, status) =>
    ["today", "early"].map((scope) => ({
      source,
      scope,
      status,
      checked_at_ms: Date.now() - 1_000,
      revision: String(healthRevision),
    }));
  const handlers = {
    auth_restore: () => view,
    auth_validate: () => view,
    market_start: () => {
      deliver({ type: "connected", serverTime: Date.now(), roundTripMs: 0 });
      return context;
    },
    market_stop: () => null,
    market_ack: () => null,
    market_channels: () => null,
    market_diagnostic: () => null,
    market_request: ({ operation, input }) => {
      switch (operation) {
        case "directory":
          return {
            protocol: 2,
            view: "v1",
            full: !input?.since,
            sources: SOURCES,
            origin: "fixture",
            events: input?.since ? [] : matches.flatMap((m) => m.rows),
            directory_revision: "1",
            next_after: null,
          };
        case "selection":
          return { version: "1", limit: 100, events: [] };
        case "health":
          return { sources: SOURCES.flatMap((source) => healthRows(source, "ok")) };
        case "board_multi":
          return {
            protocol: 1,
            type: "board-multi",
            origin: "fixture",
            ready: true,
            board: "00000001-0000-4000-8000-000000000001",
            revision: 1,
            computed_at_ms: Date.now() - 500,
            server_time_ms: Date.now(),
            full: !input,
            sources: SOURCES,
            matches: input ? [] : matches.map((m) => m.board),
            removed: [],
          };
        default:
          throw { code: "network", message: "行情服务暂时不可达。" };
      }
    },
  };

  const listeners = new Set();
  let sequence = 0;
  function deliver(data) {
    sequence += 1;
    const payload = { scopeId, context, sequence, data };
    for (const handler of listeners) handler(payload);
  }
  window.__health = (source, status) => {
    healthRevision += 1;
    deliver({
      type: "publication",
      channel: `source:${source}`,
      publication: {
        data: {
          origin: "fixture",
          type: "source.status",
          source,
          health: healthRows(source, status),
        },
      },
    });
  };
  window.__QUORVEL__ = {
    invoke(command, args = {}) {
      const handler = handlers[command];
      if (!handler) return Promise.reject(`Command ${command} not found`);
      try {
        return Promise.resolve(handler(args));
      } catch (error) {
        return Promise.reject(error);
      }
    },
    listen(event, handler) {
      if (event === "market-feed") listeners.add(handler);
      return Promise.resolve(() => listeners.delete(handler));
    },
  };
}

const MARKET = { count: 60, opportunities: [1, 40] };

/** Makes every write of the account's settings fail, as a full storage does. */
function settingsCannotBeStored() {
  const setItem = Storage.prototype.setItem;
  Storage.prototype.setItem = function (name, value) {
    if (name.endsWith("/radar.v1")) throw new DOMException("full", "QuotaExceededError");
    return setItem.call(this, name, value);
  };
}

async function openWorkspace(context, origin, size, ...initScripts) {
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  await page.setViewportSize(size);
  for (const script of [marketShell, ...initScripts]) await page.addInitScript(script, MARKET);
  await page.goto(`${origin}/index.html`);
  await page.locator(".sidebar-status.ok").waitFor();
  await page.locator(".odds-table tbody tr:not([data-spacer])").first().waitFor();
  return { page, errors };
}

const box = (locator) => locator.evaluate((el) => el.getBoundingClientRect().toJSON());

/** The odds table's header cells' widths beside the widths its colgroup sets: each column's
 * width as the stylesheet sets it for the col's class (measured on a probe of that class), the
 * teams column (no class) what the table has left. Widths in tenths of a px. */
const columnWidths = (page) =>
  page.locator(".odds-table").evaluate((table) => {
    const tenths = (px) => Math.round(px * 10) / 10;
    const set = [...table.querySelectorAll("colgroup col")].map((col) => {
      if (!col.className) return null;
      const probe = document.createElement("div");
      probe.className = col.className;
      probe.style.position = "absolute";
      document.body.append(probe);
      const width = probe.getBoundingClientRect().width;
      probe.remove();
      return width;
    });
    const rest = table.getBoundingClientRect().width - set.reduce((sum, w) => sum + (w ?? 0), 0);
    return {
      headers: [...table.querySelectorAll("thead th")].map((th) =>
        tenths(th.getBoundingClientRect().width),
      ),
      set: set.map((width) => tenths(width ?? rest)),
    };
  });

/** What of the odds table's built rows does not show whole, cut at its end or wrapped onto a
 * second line: five-character team names, two-character league labels, and the texts of the
 * index, time, line, odds and total cells; and whether the list scrolls sideways. */
const cutOff = (page) =>
  page.locator(".odds-region").evaluate((region) => {
    const wraps = (el) => {
      const range = document.createRange();
      range.selectNodeContents(el);
      const tops = [...range.getClientRects()].map((rect) => rect.top);
      return Math.max(...tops) - Math.min(...tops) > parseFloat(getComputedStyle(el).fontSize) / 2;
    };
    const cut = (selector, keep = () => true) =>
      [...region.querySelectorAll(selector)]
        .filter((el) => keep([...el.textContent].length))
        .filter((el) => el.scrollWidth > el.clientWidth || wraps(el))
        .map((el) => el.textContent);
    return {
      sideways: region.scrollWidth > region.clientWidth,
      teams: cut(".team-name", (length) => length === 5),
      leagues: cut(".league-tag", (length) => length <= 2),
      cells: cut(
        ".odds-index, .odds-time span, .odds-line, .odds-best span, .odds-platform span, .odds-total",
      ),
    };
  });
const NOTHING_CUT = { sideways: false, teams: [], leagues: [], cells: [] };

/** The header cells' widths at 1180 x 760 with the panel above the list and beside it: index,
 * league, time, teams, line, best, four platforms, total. */
const WIDE_COLUMNS = {
  上下: [44, 104, 66, 342, 58, 54, 54, 54, 54, 54, 58],
  左右: [44, 104, 66, 146, 58, 54, 54, 54, 54, 54, 58],
};

async function screenshot(page, name) {
  if (!artifacts) return;
  await mkdir(artifacts, { recursive: true });
  const file = path.join(artifacts, name);
  await page.screenshot({ path: file });
  console.log(`screenshot: ${file}`);
}

/** Per panel row: its team names' crests or discs (visible, laid out, inside the teams cell and
 * not covered), and each name's text, whether it is cut and with what, whether its box stays
 * inside the teams cell and on one line, its colour and whether it is the giving side. */
const panelTeams = (page) =>
  page.locator(".opp-panel .opp-row").evaluateAll((rows) =>
    rows.map((row) => {
      const cell = row.querySelector(".opp-teams").getBoundingClientRect();
      const inside = (r) =>
        r.left >= cell.left - 0.5 &&
        r.right <= cell.right + 0.5 &&
        r.top >= cell.top - 0.5 &&
        r.bottom <= cell.bottom + 0.5;
      const marks = [...row.querySelectorAll(".opp-teams .team-crest, .opp-teams .team-badge")].map(
        (mark) => {
          const r = mark.getBoundingClientRect();
          const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          return {
            visible: mark.checkVisibility({ opacityProperty: true, visibilityProperty: true }),
            size: [Math.round(r.width), Math.round(r.height)],
            inside: inside(r),
            uncovered: mark.contains(top),
          };
        },
      );
      const names = [...row.querySelectorAll(".opp-teams .team-name")].map((name) => {
        const r = name.getBoundingClientRect();
        const style = getComputedStyle(name);
        return {
          text: name.textContent,
          cut: name.scrollWidth > name.clientWidth,
          textOverflow: style.textOverflow,
          inside: inside(r),
          oneLine: r.height < 2 * parseFloat(style.fontSize),
          color: style.color,
          giving: name.closest(".team").classList.contains("giving"),
        };
      });
      return { marks, names, overflows: row.querySelector(".opp-teams").scrollWidth > cell.width };
    }),
  );

/** Whether the element's centre is its own (not under the notice or anything else). */
const reachable = (locator) =>
  locator.evaluate((el) => {
    const r = el.getBoundingClientRect();
    const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return el.contains(top);
  });

const scenarios = {
  async "the odds table's columns stay put while the list scrolls and locates a row"(
    context,
    origin,
  ) {
    const { page, errors } = await openWorkspace(context, origin, SIZES[0]);
    const headers = () =>
      page
        .locator(".odds-table thead th")
        .evaluateAll((cells) => cells.map((th) => Math.round(th.getBoundingClientRect().left)));
    const region = page.locator(".odds-region");
    const atTop = await headers();
    const widths = await columnWidths(page);
    assert.deepEqual(widths.headers, widths.set, "the columns take their set widths");

    await region.evaluate((el) => (el.scrollTop = el.scrollHeight));
    await page.locator(".odds-index", { hasText: new RegExp(`^${MARKET.count}$`) }).waitFor();
    assert.deepEqual(await headers(), atTop, "after scrolling to the end");

    await region.evaluate((el) => (el.scrollTop = 0));
    await page.locator(".opp-row").first().click();
    await page.locator(".odds-table tr.located").waitFor();
    assert.deepEqual(await headers(), atTop, "after locating a row");
    await screenshot(page, "workspace-located-1180x760.png");
    assert.deepEqual(errors, []);
    await page.close();
  },

  async "the teams and odds show whole in the columns' set widths, with the panel above or beside"(
    context,
    origin,
  ) {
    for (const size of SIZES) {
      const { page, errors } = await openWorkspace(context, origin, size);
      const region = page.locator(".odds-region");
      for (const [mode, panel] of [
        ["左右", "panel-side"],
        ["上下", "panel-top"],
      ]) {
        const where = `${size.width}x${size.height}, ${mode}`;
        await page.getByRole("group", { name: "盘口机会面板位置" }).getByText(mode).click();
        await page.locator(`.events-layout.${panel}`).waitFor();
        const widths = await columnWidths(page);
        assert.deepEqual(widths.headers, widths.set, where);
        if (size === SIZES[0]) assert.deepEqual(widths.headers, WIDE_COLUMNS[mode], where);

        // The first rows hold the five-character names, the last ones the undated kickoffs.
        assert.ok(await region.locator(".team-name", { hasText: /^.{5}$/ }).count(), where);
        assert.deepEqual(await cutOff(page), NOTHING_CUT, `${where}, first rows`);
        await region.evaluate((el) => (el.scrollTop = el.scrollHeight));
        await page.locator(".odds-index", { hasText: new RegExp(`^${MARKET.count}$`) }).waitFor();
        assert.ok(await region.locator(".odds-time", { hasText: "日期待定" }).count(), where);
        assert.deepEqual(await cutOff(page), NOTHING_CUT, `${where}, last rows`);
        await region.evaluate((el) => (el.scrollTop = 0));
        await page.locator(".odds-index", { hasText: /^1$/ }).waitFor();
        if (mode === "左右") {
          await screenshot(page, `workspace-panel-side-${size.width}x${size.height}.png`);
        }
      }
      // The panel is back above the list, where the other scenarios expect it.
      assert.deepEqual(errors, []);
      await page.close();
    }
  },

  async "each panel row shows both teams' crests or discs and cuts long names, above or beside"(
    context,
    origin,
  ) {
    const { page, errors } = await openWorkspace(context, origin, SIZES[0]);
    const red = await page.locator(".radar-shell").evaluate((el) => {
      const probe = document.createElement("span");
      probe.style.color = "var(--red)";
      el.append(probe);
      const color = getComputedStyle(probe).color;
      probe.remove();
      return color;
    });
    for (const [mode, panel] of [
      ["上下", "top"],
      ["左右", "side"],
    ]) {
      await page.getByRole("group", { name: "盘口机会面板位置" }).getByText(mode).click();
      await page.locator(`.events-layout.panel-${panel}`).waitFor();
      await page
        .locator(".opp-row")
        .nth(MARKET.opportunities.length - 1)
        .waitFor();
      await screenshot(page, `opportunity-panel-${panel}-1180x760.png`);
      if (panel === "side") {
        // Beside the list at this size the panel is narrower than its rows (the list keeps
        // 760 px) and scrolls sideways: bring the teams into view.
        await page.locator(".opp-list").evaluate((list) => {
          const teams = list.querySelector(".opp-teams").getBoundingClientRect();
          list.scrollLeft += teams.left - list.getBoundingClientRect().left;
        });
        await screenshot(page, "opportunity-panel-side-scrolled-1180x760.png");
      }
      const rows = await panelTeams(page);
      assert.equal(rows.length, MARKET.opportunities.length, mode);
      for (const [i, row] of rows.entries()) {
        const where = `${mode}, row ${i + 1}`;
        assert.deepEqual(
          row.marks,
          [0, 1].map(() => ({ visible: true, size: [20, 20], inside: true, uncovered: true })),
          where,
        );
        assert.equal(row.names.length, 2, where);
        assert.equal(row.overflows, false, `${where}: the teams overflow their cell`);
        for (const name of row.names) {
          assert.ok(name.inside && name.oneLine, `${where}: ${name.text} leaves its cell`);
          if (name.cut) assert.equal(name.textOverflow, "ellipsis", `${where}: ${name.text}`);
        }
        // One side gives in each row (lines "-0.5" and "+1.5/2"), and only its name is red.
        assert.deepEqual(
          row.names.map((n) => n.giving),
          i === 0 ? [true, false] : [false, true],
          where,
        );
        for (const name of row.names) assert.equal(name.color === red, name.giving, where);
      }
      // The long names of the second row do not fit: they end in an ellipsis.
      assert.ok(
        rows[1].names.every((n) => n.cut),
        `${mode}: the long names are not cut: ${JSON.stringify(rows[1].names)}`,
      );
    }
    await page.getByRole("group", { name: "盘口机会面板位置" }).getByText("上下").click();
    assert.deepEqual(errors, []);
    await page.close();
  },

  async "the sidebar's bottom items keep their places when the status flips"(context, origin) {
    // As in the live service: platforms are rate limited for a while, then collect again.
    const steps = [
      { statuses: { saba: "rate_limited" }, text: "沙巴请求受限，稍后自动重试" },
      { statuses: { saba: "ok" }, text: "全市场 60 场 · 行情已连接" },
      {
        statuses: { saba: "rate_limited", liji: "rate_limited" },
        text: "沙巴请求受限，稍后自动重试；利记请求受限，稍后自动重试",
      },
      { statuses: { saba: "ok", liji: "ok" }, text: "全市场 60 场 · 行情已连接" },
    ];
    for (const size of SIZES) {
      const { page, errors } = await openWorkspace(context, origin, size);
      const status = page.locator(".sidebar-status");
      const places = () =>
        Promise.all(
          [page.locator(".sidebar-bottom .nav-item", { hasText: "条件与提醒" }), status].map(
            async (item) => Math.round((await box(item)).top),
          ),
        );
      const alertSwitch = async () => Math.round((await box(page.locator(".sidebar-alert"))).top);
      const first = { places: await places(), alertSwitch: await alertSwitch() };
      const heights = new Set();
      for (const { statuses, text } of steps) {
        await page.evaluate((list) => {
          for (const [source, value] of Object.entries(list)) window.__health(source, value);
        }, statuses);
        await page.locator(".sidebar-status", { hasText: text }).waitFor();
        const bad = text.includes("受限");
        assert.equal(await page.getByRole("button", { name: "重新连接" }).count(), bad ? 1 : 0);
        heights.add(Math.round((await box(status)).height));
        const where = `${size.width}x${size.height}, ${text}`;
        assert.deepEqual(await places(), first.places, where);
        assert.equal(await alertSwitch(), first.alertSwitch, where);
        if (bad && size === SIZES[0]) await screenshot(page, "workspace-status-bad-1180x760.png");
      }
      // The texts differ in height, so the status box's own place is tried as well.
      assert.ok(heights.size > 1, `status heights ${[...heights]}`);
      assert.deepEqual(errors, []);
      await page.close();
    }
  },

  async "the list draws odds and counts in the page's own look"(context, origin) {
    const { page, errors } = await openWorkspace(context, origin, SIZES[0]);
    const style = (selector, ...properties) =>
      page
        .locator(selector)
        .first()
        .evaluate((el, names) => {
          const computed = getComputedStyle(el);
          return Object.fromEntries(names.map((n) => [n, computed.getPropertyValue(n)]));
        }, properties);
    const token = (name) =>
      page.locator(".radar-shell").evaluate((el, n) => {
        // The token's colour as the browser writes a computed colour.
        const probe = document.createElement("span");
        probe.style.color = `var(${n})`;
        el.append(probe);
        const color = getComputedStyle(probe).color;
        probe.remove();
        return color;
      }, name);

    assert.equal((await style(".odds-platform .best", "color")).color, await token("--blue-deep"));
    for (const cell of [
      ".odds-index",
      ".odds-time",
      ".odds-line",
      ".odds-platform",
      ".odds-total",
    ]) {
      assert.match((await style(cell, "font-family"))["font-family"], /^Consolas/, cell);
    }
    // The monitoring select is drawn like the search field beside it.
    const look = ["background-color", "border-top-color", "border-top-left-radius", "height"];
    const select = await style('select[aria-label="监控状态"]', ...look, "appearance");
    const search = await style(".radar-search", ...look);
    assert.equal(select.appearance, "none");
    for (const property of look) assert.equal(select[property], search[property], property);

    // The sidebar toggle's focus ring is drawn whole inside the title bar.
    await page.keyboard.press("Tab");
    const toggle = page.locator(".titlebar-toggle");
    await toggle.focus();
    const ring = await toggle.evaluate((el) => {
      const r = el.getBoundingClientRect();
      const s = getComputedStyle(el);
      const reach = parseFloat(s.outlineOffset) + parseFloat(s.outlineWidth);
      const bar = el.parentElement.getBoundingClientRect();
      return {
        top: r.top - reach >= bar.top,
        bottom: r.bottom + reach <= bar.bottom - 1,
        left: r.left - reach >= 0,
        style: s.outlineStyle,
      };
    });
    assert.deepEqual(ring, { top: true, bottom: true, left: true, style: "solid" });
    assert.deepEqual(errors, []);
    await page.close();
  },

  async "at both sizes: the workspace, the league dialog, and the settings page under a notice"(
    context,
    origin,
  ) {
    for (const size of SIZES) {
      const tag = `${size.width}x${size.height}`;
      const { page, errors } = await openWorkspace(context, origin, size, settingsCannotBeStored);
      await screenshot(page, `workspace-${tag}.png`);

      await page.getByRole("button", { name: /^赛事分类/ }).click();
      await page.getByRole("dialog").waitFor();
      await screenshot(page, `league-dialog-${tag}.png`);
      await page.keyboard.press("Escape");
      await page.getByRole("dialog").waitFor({ state: "detached" });

      await page.locator(".sidebar-bottom .nav-item", { hasText: "条件与提醒" }).click();
      // The settings card keeps a margin from the title bar and the window's right edge.
      const card = await box(page.getByRole("main", { name: "条件与提醒" }));
      const content = await box(page.locator(".radar-content"));
      assert.ok(card.top - content.top >= 12, `top margin at ${tag}: ${card.top - content.top}`);
      assert.ok(content.right - card.right >= 12, `right margin at ${tag}`);

      await page.getByLabel("总水 ≥").fill("1.95");
      await page.getByRole("button", { name: "保存" }).click();
      // The longest notice of the page: the settings apply but could not be stored.
      await page.locator(".notice", { hasText: "设置已生效，但未能保存到本机" }).waitFor();
      // An edit enables both actions again; neither may lie under the notice.
      await page.getByLabel("总水 ≥").fill("1.96");
      for (const name of ["还原", "保存"]) {
        const button = page.getByRole("button", { name, exact: true });
        assert.equal(await reachable(button), true, `${name} at ${tag}`);
      }
      await screenshot(page, `settings-notice-${tag}.png`);

      await page.getByRole("button", { name: "还原", exact: true }).click();
      assert.equal(await page.getByLabel("总水 ≥").inputValue(), "1.95");
      assert.deepEqual(errors, []);
      await page.close();
    }
  },
};

await runScenarios(scenarios);
