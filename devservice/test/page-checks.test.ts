// Feeds the service's replies through the page's own checks of service data, so that a reply the
// page would refuse fails here first. Skipped while the page's market checks are not in the tree.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import {
  PAGE_DEFAULT_SETTINGS,
  loadPageModules,
  pageModulesPresent,
  startTestService,
  type Obj,
  type PageBoardState,
  type PageMarket,
  type TestService,
} from "./helpers.ts";

const MODULES = ["directory", "board", "leads", "groups", "opportunities", "health"] as const;
const present = pageModulesPresent(MODULES);

describe(
  "replies pass the page's checks",
  { skip: present ? false : "page market checks not in this tree" },
  () => {
    let svc: TestService;
    let token: string;
    let page: PageMarket;
    before(async () => {
      page = await loadPageModules<PageMarket>(MODULES);
      svc = await startTestService({ matches: 40 });
      token = (await svc.login()).accessToken;
    });
    after(() => svc.close());

    async function directory(
      multi: boolean,
      since = "",
      view = "",
    ): Promise<{ rows: Obj[]; sources: string[]; view: string }> {
      const seen = new Set<string>();
      const rows: Obj[] = [];
      let after = "";
      let sources: string[] = ["crown", "ps3838"];
      let name = "";
      for (;;) {
        const r = await svc.call(
          "GET",
          `/v1/events?limit=100&after=${after}&view=${view}${since === "" ? "" : `&since=${since}`}`,
          { token },
        );
        assert.equal(r.status, 200);
        if (multi) {
          sources = r.body.sources;
          name = r.body.view;
        }
        for (const row of r.body.events)
          rows.push(page.checkDirectoryRow(row, seen, multi, sources));
        if (r.body.next_after === null) break;
        after = r.body.next_after;
      }
      return { rows, sources, view: name };
    }

    it("multi-platform: directory, board increments, confirmations and opportunities", async () => {
      const dir = await directory(true);
      const rowsById = new Map(dir.rows.map((r) => [r.id, r]));
      const apply = (state: PageBoardState, reply: unknown) =>
        page.applyBoardPayload(state, reply, "fixture", Date.now(), true, dir.sources).state;
      const full = (await svc.call("GET", "/v1/board-multi?singles=1", { token })).body;
      assert.deepEqual(full.sources, dir.sources);
      let state = apply(page.emptyBoard(true), full);
      let seen = 0;
      let appeared = false;
      let previous = new Set<string>();
      for (let round = 0; round < 25; round++) {
        await svc.ctl("POST", "/control/tick", { steps: 4 });
        const inc = (
          await svc.call(
            "GET",
            `/v1/board-multi?since=${state.revision}&board=${full.board}&diff=1&singles=1`,
            { token },
          )
        ).body;
        state = apply(state, inc);
        // New matches come with new directory rows: read them as the page does, by revision.
        const fresh = await directory(true);
        for (const r of fresh.rows) rowsById.set(r.id, r);
        const items = page.eventItems(page.groupDirectory([...rowsById.values()]));
        const now = Date.now();
        const rows = page.scopeOpportunities(
          page.boardOpportunities(items, state.matches, now),
          PAGE_DEFAULT_SETTINGS,
          new Set(),
          now,
        ).allRows;
        const ids = new Set(rows.map((r) => String(r.id)));
        seen += ids.size;
        if (round > 0 && [...ids].some((id) => !previous.has(id))) appeared = true;
        previous = ids;
        // Every matched group of the board is an event item of the directory.
        const itemIds = new Set(items.map((i) => i.id));
        for (const [id, m] of state.matches)
          if ((m.members as unknown[]).length > 1) assert.ok(itemIds.has(id), id);
      }
      assert.ok(seen > 0, "no opportunity in 100 steps");
      assert.ok(appeared, "no new opportunity appeared");
      const whole = apply(
        page.emptyBoard(true),
        (await svc.call("GET", "/v1/board-multi?singles=1", { token })).body,
      );
      // Compared by what they hold: a board's map keeps recent changes apart from a shared base.
      assert.deepEqual(new Map(state.matches), new Map(whole.matches));
    });

    it("two-platform: directory rows keep their partner mappings and the board applies", async () => {
      await svc.ctl("POST", "/control/market", { multi: false });
      try {
        const dir = await directory(false);
        assert.ok(
          dir.rows.some((r) => r.mapping !== null),
          "every pair mapping was dropped",
        );
        const items = page.eventItems(page.groupDirectory(dir.rows));
        const allowed = ["crown", "ps3838"];
        let state = page.applyBoardPayload(
          page.emptyBoard(true),
          (await svc.call("GET", "/v1/board", { token })).body,
          "fixture",
          Date.now(),
          false,
          allowed,
        ).state;
        for (let i = 0; i < 5; i++) {
          await svc.ctl("POST", "/control/tick", { steps: 3 });
          const inc = (
            await svc.call(
              "GET",
              `/v1/board?since=${state.revision}&board=${svc.service.sim.boardId}`,
              { token },
            )
          ).body;
          state = page.applyBoardPayload(state, inc, "fixture", Date.now(), false, allowed).state;
        }
        const paired = new Set(items.filter((i) => i.paired).map((i) => i.id));
        for (const id of state.matches.keys()) assert.ok(paired.has(id), id);
      } finally {
        await svc.ctl("POST", "/control/market", { multi: true });
      }
    });

    it("leads from the HTTP reply and from the push channel", async () => {
      const reply = (await svc.call("GET", "/v1/leads", { token })).body;
      const leads = page.parseLeads(reply, "fixture");
      assert.equal(leads.leads.length, reply.leads.length);
      await svc.ctl("POST", "/control/tick", { steps: 3 });
      page.parseLeads(svc.service.hub.latest("leads:all")!.data, "fixture");
    });

    it("platform health reads as healthy, and a forced status as its notice", async () => {
      const platforms = ["crown", "ps3838", "saba", "liji"];
      const rows = (await svc.call("GET", "/v1/sources/status", { token })).body.sources;
      assert.deepEqual(page.sourceHealthNotices(rows, Date.now(), platforms), []);
      await svc.ctl("POST", "/control/market", { status: { liji: "maintenance" } });
      const after = (await svc.call("GET", "/v1/sources/status", { token })).body.sources;
      const notices = page.sourceHealthNotices(after, Date.now(), platforms);
      assert.deepEqual(
        notices.map((n) => n.kind),
        ["maintenance"],
      );
      assert.match(notices[0].text, /平台维护中/);
      await svc.ctl("POST", "/control/market", { status: { liji: "ok" } });
    });
  },
);
