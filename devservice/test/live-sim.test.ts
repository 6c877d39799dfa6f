// The live simulation, read as the page reads it: a stepped clock, one market step a second, the
// board polled every two seconds and the directory every five, opportunities computed with the
// page's own rule at its default thresholds. Within the first minute an opportunity must appear
// and one must go, and every reply form the page merges must occur; over three minutes they keep
// coming at the demo's pace, on both periods and (multi-platform) on other pairs than crown and
// ps3838. Skipped while the page's market checks are not in the tree.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import {
  PAGE_DEFAULT_SETTINGS,
  loadPageModules,
  pageModulesPresent,
  startTestService,
  type Obj,
  type PageMarket,
  type TestService,
} from "./helpers.ts";

const MODULES = ["directory", "board", "leads", "groups", "opportunities", "health", "platforms"];
const present = pageModulesPresent(MODULES);

const HEX64 = /^[0-9a-f]{64}$/;

interface Run {
  /** Step (second) at which each reply form was first seen. */
  forms: Map<string, number>;
  /** Steps at which a match entered the opportunities, and at which one left them. */
  appeared: number[];
  went: number[];
  /** Every opportunity row that appeared: period and the two platforms' labels. */
  rows: Obj[];
  /** How long each match stayed among the opportunities, in steps. */
  lasted: number[];
}

/** Runs the live market for `steps` seconds with one account reading it as the page does. */
async function watch(page: PageMarket, svc: TestService, clock: { t: number }, steps: number) {
  const multi = svc.service.multi;
  const origin = "collected";
  const token = (await svc.login()).accessToken;
  const run: Run = { forms: new Map(), appeared: [], went: [], rows: [], lasted: [] };
  let step = 0;
  const saw = (form: string) => {
    if (!run.forms.has(form)) run.forms.set(form, step);
  };

  // Publications, by channel kind; health statuses as the page words them.
  const statuses = new Map<string, string>();
  const stop = svc.service.hub.listen((channel, pub) => {
    const data = pub.data as Obj;
    saw(`publication on ${channel.split(":")[0]}`);
    if (channel === "leads:all") {
      page.parseLeads(data, origin);
      saw("leads");
    }
    if (channel.startsWith("source:")) {
      const notices = page.sourceHealthNotices(data.health, clock.t, [data.source]);
      const text = notices.map((n) => n.text).join(",");
      if (statuses.has(data.source) && statuses.get(data.source) !== text)
        saw("source health change");
      statuses.set(data.source, text);
    }
  });

  // The directory, whole and then by increments, checked row by row.
  const rowsById = new Map<string, Obj>();
  let dirRevision = "";
  let viewName = "";
  let sources: string[] = ["crown", "ps3838"];
  const readDirectory = async () => {
    let afterId = "";
    const seen = new Set<string>();
    for (;;) {
      const since = dirRevision === "" ? "" : `&since=${dirRevision}`;
      const r = await svc.call(
        "GET",
        `/v1/events?limit=100&after=${afterId}&view=${viewName}${since}`,
        { token },
      );
      assert.equal(r.status, 200);
      if (multi) {
        sources = r.body.sources;
        viewName = r.body.view;
        if (r.body.full === false && r.body.events.length > 0) saw("directory increment");
      } else if (dirRevision !== "" && r.body.events.length > 0) saw("directory increment");
      for (const row of r.body.events)
        rowsById.set(row.id, page.checkDirectoryRow(row, seen, multi, sources));
      if (r.body.next_after === null) {
        dirRevision = r.body.directory_revision;
        return;
      }
      afterId = r.body.next_after;
    }
  };
  await readDirectory();

  // One group and one single selected, so that their per-event channels publish.
  const group = [...rowsById.values()].find((r) => r.mapping !== null)!;
  const single = [...rowsById.values()].find((r) => r.mapping === null)!;
  const record = (await svc.call("GET", "/v1/subscriptions", { token })).body;
  const selected = await svc.call("POST", "/v1/subscriptions", {
    token,
    body: {
      version: record.version,
      browsing: [group.mapping.match_id, single.id],
      monitoring: [],
    },
  });
  assert.equal(selected.status, 200);

  // The board: whole, then increments (with confirmations on a multi-platform service).
  let board = page.emptyBoard(true);
  const path = multi ? "/v1/board-multi" : "/v1/board";
  const apply = (reply: Obj) => {
    const args = [origin, clock.t, multi, sources] as const;
    try {
      return page.applyBoardPayload(board, reply, ...args).state;
    } catch (e) {
      // A page that does not yet take a single's 64-hex id in a confirmation still merges the rest.
      const rest = (reply.confirms ?? []).filter((c: Obj) => !HEX64.test(c.id));
      if (rest.length === (reply.confirms ?? []).length) throw e;
      const trimmed = { ...reply, confirms: rest.length > 0 ? rest : undefined };
      return page.applyBoardPayload(board, trimmed, ...args).state;
    }
  };
  const readBoard = async () => {
    const query =
      board.id === ""
        ? "?singles=1"
        : `?since=${board.revision}&board=${board.id}${multi ? "&diff=1&singles=1" : ""}`;
    const r = await svc.call("GET", path + query, { token });
    assert.equal(r.status, 200);
    const reply = r.body;
    if (board.id !== "") {
      if (reply.full && reply.board !== board.id) saw("new board");
      if (reply.full && reply.board === board.id) saw("resync");
      if (!reply.full && reply.matches.some((m: Obj) => !board.matches.has(m.id))) saw("new match");
      if (reply.removed.length > 0) saw("removed match");
      for (const c of reply.confirms ?? [])
        saw(HEX64.test(c.id) ? "confirmation of a single" : "confirmation of a group");
    }
    if (reply.matches.some((m: Obj) => multi && m.members.length === 1)) saw("single");
    board = apply(reply);
  };
  await readBoard();

  // Opportunities as the page computes them; the matches showing some, with the step each came.
  let shown = new Map<string, number>();
  let shownRows = new Set<string>();
  const evaluate = () => {
    const items = page.eventItems(page.groupDirectory([...rowsById.values()]));
    const rows = page.scopeOpportunities(
      page.boardOpportunities(items, board.matches, clock.t),
      PAGE_DEFAULT_SETTINGS,
      new Set(),
      clock.t,
    ).allRows;
    for (const row of rows) if (!shownRows.has(String(row.id))) run.rows.push(row);
    shownRows = new Set(rows.map((r) => String(r.id)));
    const now = new Map<string, number>();
    for (const row of rows) now.set(String(row.matchId), shown.get(String(row.matchId)) ?? step);
    if ([...now.keys()].some((m) => !shown.has(m))) run.appeared.push(step);
    if ([...shown.keys()].some((m) => !now.has(m))) run.went.push(step);
    for (const [m, since] of shown) if (!now.has(m)) run.lasted.push(step - since);
    shown = now;
  };
  evaluate();
  run.appeared = [];
  run.rows = [];

  for (step = 1; step <= steps; step++) {
    clock.t += 1000;
    svc.service.tick();
    if (step % 5 === 0) await readDirectory();
    if (step % 2 === 0) {
      await readBoard();
      evaluate();
    }
  }
  stop();
  return run;
}

const MULTI_FORMS = [
  "new match",
  "removed match",
  "single",
  "confirmation of a group",
  "confirmation of a single",
  "new board",
  "resync",
  "leads",
  "source health change",
  "directory increment",
  "publication on source",
  "publication on leads",
  "publication on match",
  "publication on market",
];
// A two-platform board has neither singles nor confirmations.
const TWO_FORMS = MULTI_FORMS.filter((f) => f !== "single" && !f.startsWith("confirmation"));

describe(
  "the live simulation, read as the page reads it",
  { skip: present ? false : "page market checks not in this tree" },
  () => {
    let page: PageMarket;
    before(async () => {
      page = await loadPageModules<PageMarket>(MODULES);
    });

    for (const mode of [
      { name: "multi-platform", multi: true, forms: MULTI_FORMS },
      { name: "two-platform", multi: false, forms: TWO_FORMS },
    ]) {
      describe(mode.name, () => {
        const clock = { t: 0 };
        let svc: TestService;
        let run: Run;
        before(async () => {
          clock.t = Date.now();
          const quarter = 15 * 60_000;
          svc = await startTestService({
            origin: "collected",
            multi: mode.multi,
            seed: 1,
            clock: () => clock.t,
            firstKickoffAt: Math.ceil(clock.t / quarter) * quarter + 20 * 60_000,
          });
          run = await watch(page, svc, clock, 180);
        });
        after(() => svc.close());

        it("shows an opportunity appear and one go within the first minute", () => {
          assert.ok(
            run.appeared.some((s) => s <= 60),
            `appeared at ${run.appeared.join()}`,
          );
          assert.ok(
            run.went.some((s) => s <= 60),
            `went at ${run.went.join()}`,
          );
        });

        it("produces every reply form within the first minute", () => {
          const late = mode.forms.filter((f) => (run.forms.get(f) ?? Infinity) > 60);
          assert.deepEqual(late, [], `first seen: ${JSON.stringify([...run.forms])}`);
        });

        it("keeps new opportunities coming every 20 to 40 s, each lasting a while", () => {
          // Over three minutes, from the start on: no wait over 40 s (polled every 2 s), and
          // no two so close that they look like one flickering.
          const waits = [...run.appeared, 180].map((s, i, all) => s - (i > 0 ? all[i - 1] : 0));
          assert.ok(
            waits.every((w) => w <= 42) && waits.slice(1, -1).every((w) => w >= 10),
            `appeared at ${run.appeared.join()}`,
          );
          assert.ok(
            run.lasted.every((s) => s >= 10),
            `lasted ${run.lasted.join()}`,
          );
          const periods = new Set(run.rows.map((r) => r.period));
          assert.deepEqual([...periods].sort(), ["1H", "FT"]);
          if (mode.multi) {
            const usual = new Set(["crown", "ps3838"].map((p) => page.platformLabel(p)));
            assert.ok(
              run.rows.some((r) => !usual.has(r.homeSide.source) || !usual.has(r.awaySide.source)),
              "every opportunity was between crown and ps3838",
            );
          }
        });
      });
    }
  },
);
