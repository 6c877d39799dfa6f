import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { startTestService, type Obj, type TestService } from "./helpers.ts";

/** Reads the whole directory page by page, as the page does. */
async function readDirectory(
  svc: TestService,
  token: string,
  since = "",
  view = "",
): Promise<{ pages: Obj[]; rows: Obj[] }> {
  const pages: Obj[] = [];
  let after = "";
  for (;;) {
    const q =
      `/v1/events?limit=100&after=${after}&view=${view}` + (since === "" ? "" : `&since=${since}`);
    const r = await svc.call("GET", q, { token });
    assert.equal(r.status, 200);
    pages.push(r.body);
    if (r.body.next_after === null || r.body.next_after === undefined) break;
    after = r.body.next_after;
  }
  return { pages, rows: pages.flatMap((p) => p.events) };
}

/** Applies a board reply to a map of matches the way a reader keeps its copy. */
function applyBoard(model: Map<string, Obj>, reply: Obj): void {
  if (reply.full) model.clear();
  for (const m of reply.matches) model.set(m.id, m);
  for (const id of reply.removed) model.delete(id);
  for (const c of reply.confirms ?? []) {
    const m = model.get(c.id);
    assert.ok(m, `confirmation for unknown match ${c.id}`);
    const lines = m.lines.map((l: Obj) => {
      const n = c.lines.find(
        (x: Obj) => x.source === l.source && x.period === l.period && x.line === l.line,
      );
      return n === undefined
        ? l
        : {
            ...l,
            ok: n.ok,
            home_confirmed_at_ms: n.home_confirmed_at_ms,
            away_confirmed_at_ms: n.away_confirmed_at_ms,
          };
    });
    model.set(c.id, { ...m, lines });
  }
}

/** Opportunities as the default rule counts them: home of one platform, away of another, total >= 1.93, both >= 0.88. */
function opportunities(reply: Obj): Set<string> {
  const found = new Set<string>();
  const k = (x: string) => Math.round(Number(x) * 1000);
  for (const m of reply.matches) {
    for (const a of m.lines)
      for (const b of m.lines) {
        if (a.source === b.source || a.period !== b.period || a.line !== b.line || !a.ok || !b.ok)
          continue;
        if (a.home === null || b.away === null) continue;
        if (k(a.home) + k(b.away) >= 1930 && k(a.home) >= 880 && k(b.away) >= 880)
          found.add(`${m.id}|${a.period}|${a.line}|${a.source}|${b.source}`);
      }
  }
  return found;
}

describe("market API", () => {
  let svc: TestService;
  let token: string;
  before(async () => {
    svc = await startTestService({ matches: 60 });
    token = (await svc.login()).accessToken;
  });
  after(() => svc.close());

  it("pages the directory by id with next_after and one revision", async () => {
    const { pages, rows } = await readDirectory(svc, token);
    assert.ok(pages.length >= 2, "60 matches need more than one page");
    for (const p of pages) {
      assert.ok(p.events.length <= 100);
      assert.equal(p.protocol, 2);
      assert.equal(p.view, "multi:crown,ps3838,saba,liji");
      assert.equal(p.full, true);
      assert.deepEqual(p.sources, ["crown", "ps3838", "saba", "liji"]);
      assert.equal(p.origin, "fixture");
    }
    const ids = rows.map((r) => r.id);
    assert.equal(new Set(ids).size, ids.length, "a row on two pages");
    assert.deepEqual([...ids].sort(), ids, "rows ordered by id");
    // Every multi-platform mapping lists the row itself and only rows that exist.
    const byId = new Map(rows.map((r) => [r.id, r]));
    for (const r of rows.filter((r) => r.mapping !== null)) {
      assert.ok(r.mapping.members.some((m: Obj) => m.event_id === r.id && m.source === r.source));
      for (const m of r.mapping.members)
        assert.equal(byId.get(m.event_id)?.mapping?.match_id, r.mapping.match_id);
    }
  });

  it("answers only new rows since a revision, and a full read for another view", async () => {
    const first = await readDirectory(svc, token);
    const rev = first.pages[0].directory_revision;
    const unchanged = await readDirectory(svc, token, rev, first.pages[0].view);
    assert.equal(unchanged.pages[0].full, false);
    assert.equal(unchanged.rows.length, 0);
    // Jump an hour ahead: four matches kick off and new ones are listed.
    await svc.ctl("POST", "/control/market", { clock_offset_ms: 3_600_000 });
    await svc.ctl("POST", "/control/tick", { steps: 1 });
    const later = await readDirectory(svc, token, rev, first.pages[0].view);
    assert.equal(later.pages[0].full, false);
    assert.ok(later.rows.length > 0);
    assert.ok(Number(later.pages[0].directory_revision) > Number(rev));
    const known = new Set(first.rows.map((r) => r.id));
    assert.ok(later.rows.every((r) => !known.has(r.id)));
    const otherView = await readDirectory(svc, token, rev, "multi:crown");
    assert.equal(otherView.pages[0].full, true);
    await svc.ctl("POST", "/control/market", { clock_offset_ms: 0 });
  });

  it("keeps a reader's board equal to the whole board through increments, removals and confirmations", async () => {
    for (const [hours, path, diff] of [
      [2, "/v1/board-multi?singles=1", "&diff=1&singles=1"],
      [3, "/v1/board-multi?singles=1", "&singles=1"],
      [4, "/v1/board", ""],
    ] as const) {
      const model = new Map<string, Obj>();
      const base = path.split("?")[0];
      let r = (await svc.call("GET", path, { token })).body;
      assert.equal(r.full, true);
      applyBoard(model, r);
      let sawConfirms = false;
      let sawRemoved = false;
      for (let round = 0; round < 6; round++) {
        await svc.ctl("POST", "/control/tick", { steps: round === 3 ? 40 : 2 });
        if (round === 4) {
          await svc.ctl("POST", "/control/market", { clock_offset_ms: 3_600_000 * hours });
          await svc.ctl("POST", "/control/tick", { steps: 1 });
        }
        const inc = (
          await svc.call("GET", `${base}?since=${r.revision}&board=${r.board}${diff}`, { token })
        ).body;
        assert.equal(inc.full, false, path);
        assert.ok(inc.revision >= r.revision);
        sawConfirms ||= (inc.confirms ?? []).length > 0;
        sawRemoved ||= inc.removed.length > 0;
        applyBoard(model, inc);
        r = inc;
      }
      await svc.ctl("POST", "/control/market", { clock_offset_ms: 0 });
      const whole = (await svc.call("GET", path, { token })).body;
      assert.deepEqual(new Map(whole.matches.map((m: Obj) => [m.id, m])), model, path);
      assert.ok(sawRemoved, `${path}: no removal seen`);
      assert.equal(sawConfirms, diff.includes("diff"), `${path}: confirmations`);
      if (base === "/v1/board")
        assert.ok(whole.matches.every((m: Obj) => m.crown && m.ps3838 && !m.members));
    }
  });

  it("answers a whole board for an unknown board id or a new board", async () => {
    const r = (await svc.call("GET", "/v1/board-multi?singles=1", { token })).body;
    const stale = await svc.call(
      "GET",
      `/v1/board-multi?since=${r.revision}&board=00000000-0000-4000-8000-000000000000&singles=1`,
      { token },
    );
    assert.equal(stale.body.full, true);
    await svc.ctl("POST", "/control/market", { new_board: true });
    const next = await svc.call(
      "GET",
      `/v1/board-multi?since=${r.revision}&board=${r.board}&diff=1&singles=1`,
      { token },
    );
    assert.equal(next.body.full, true);
    assert.notEqual(next.body.board, r.board);
  });

  it("moves odds so that opportunities appear and go again", async () => {
    const seen: Set<string>[] = [];
    for (let i = 0; i < 30; i++) {
      await svc.ctl("POST", "/control/tick", { steps: 5 });
      seen.push(
        opportunities((await svc.call("GET", "/v1/board-multi?singles=1", { token })).body),
      );
    }
    const all = new Set(seen.flatMap((s) => [...s]));
    assert.ok(all.size >= 5, `only ${all.size} opportunities in 150 steps`);
    assert.ok(
      seen.some((s, i) => i > 0 && [...s].some((o) => !seen[i - 1].has(o))),
      "none appeared",
    );
    assert.ok(
      seen.some((s, i) => i > 0 && [...seen[i - 1]].some((o) => !s.has(o))),
      "none went",
    );
  });

  it("sets a line's odds on request, so a test can make a known opportunity", async () => {
    const before = (await svc.call("GET", "/v1/board-multi?singles=1", { token })).body;
    const m = before.matches.find((x: Obj) => x.members.length >= 2);
    const [a, b] = m.members;
    const set = (source: string, home: number, away: number) =>
      svc.ctl("POST", "/control/quote", {
        event: m.members.find((x: Obj) => x.source === source).event_key,
        source,
        home,
        away,
      });
    const first = await set(a.source, 0.965, 0.8);
    const second = await set(b.source, 0.8, 0.965);
    assert.equal(second.line, first.line);
    const inc = (
      await svc.call(
        "GET",
        `/v1/board-multi?since=${before.revision}&board=${before.board}&diff=1&singles=1`,
        { token },
      )
    ).body;
    const changed = inc.matches.find((x: Obj) => x.id === m.id);
    const line = (source: string) =>
      changed.lines.find(
        (l: Obj) => l.source === source && l.period === "FT" && l.line === first.line,
      );
    assert.deepEqual([line(a.source).home, line(b.source).away], ["0.965", "0.965"]);
    assert.ok(opportunities(inc).has(`${m.id}|FT|${first.line}|${a.source}|${b.source}`));
    const refused = await fetch(`${svc.control}/control/quote`, {
      method: "POST",
      body: JSON.stringify({ event: "0".repeat(64), source: "crown", home: 1, away: 1 }),
    });
    assert.equal(refused.status, 400);
  });

  it("versions the subscription record and serves snapshots by generation", async () => {
    const rec = (await svc.call("GET", "/v1/subscriptions", { token })).body;
    assert.deepEqual(rec, { version: rec.version, limit: 100, events: [] });
    const { rows } = await readDirectory(svc, token);
    const match = rows.find((r) => r.mapping !== null)!.mapping.match_id;
    const single = rows.find((r) => r.mapping === null)!.id;
    const post = (version: string, browsing: string[]) =>
      svc.call("POST", "/v1/subscriptions", { token, body: { version, browsing, monitoring: [] } });
    const ok = await post(rec.version, [match, single]);
    assert.equal(ok.status, 200);
    assert.equal(ok.body.version, String(Number(rec.version) + 1));
    const [m, e] = ok.body.events;
    assert.deepEqual([m.kind, m.channel], ["match", `match:${match}`]);
    assert.deepEqual([e.kind, e.channel], ["event", `market:${single}`]);
    assert.equal(m.generation.length, 36);
    assert.equal((await post(rec.version, [])).status, 409, "stale version");
    assert.equal((await post(ok.body.version, ["f".repeat(64)])).status, 400, "unknown event");
    assert.equal(
      (
        await post(
          ok.body.version,
          Array.from({ length: 101 }, (_, i) => i.toString(16).padStart(64, "0")),
        )
      ).status,
      400,
    );

    const snap = await svc.call("GET", `/v1/matches/${match}/snapshot`, {
      token,
      headers: { "X-Subscription-Generation": m.generation },
    });
    assert.equal(snap.status, 200);
    assert.equal(snap.body.generation, m.generation);
    assert.equal(snap.body.event_id, match);
    assert.match(snap.body.event_revision, /^(0|[1-9][0-9]*)$/);
    const sources = new Set(snap.body.members.map((x: Obj) => `${x.source}/${x.source_event_id}`));
    assert.ok(snap.body.quotes.every((q: Obj) => sources.has(`${q.source}/${q.event_id}`)));
    const wrong = await svc.call("GET", `/v1/events/${single}/snapshot`, {
      token,
      headers: { "X-Subscription-Generation": m.generation },
    });
    assert.equal(wrong.status, 409);
  });

  it("answers a new permission view when an account's platforms change", async () => {
    await svc.ctl("POST", "/control/accounts", { username: "demo", sources: ["saba", "crown"] });
    try {
      const { pages, rows } = await readDirectory(svc, token, "", "multi:crown,ps3838,saba,liji");
      assert.equal(pages[0].view, "multi:crown,saba");
      assert.deepEqual(pages[0].sources, ["crown", "saba"]);
      assert.equal(pages[0].full, true);
      assert.ok(rows.every((r) => r.source === "crown" || r.source === "saba"));
      const board = (await svc.call("GET", "/v1/board-multi?singles=1", { token })).body;
      assert.deepEqual(board.sources, ["crown", "saba"]);
      assert.equal((await svc.call("GET", "/v1/leads", { token })).status, 403);
    } finally {
      await svc.ctl("POST", "/control/accounts", {
        username: "demo",
        sources: ["crown", "ps3838", "saba", "liji"],
      });
    }
  });

  it("serves the two-platform directory and refuses the multi-platform board then", async () => {
    await svc.ctl("POST", "/control/market", { multi: false });
    try {
      const { pages, rows } = await readDirectory(svc, token);
      assert.ok(!("protocol" in pages[0]));
      assert.ok(rows.every((r) => r.source === "crown" || r.source === "ps3838"));
      const byId = new Map(rows.map((r) => [r.id, r]));
      for (const r of rows.filter((r) => r.mapping !== null)) {
        const partner = byId.get(r.mapping.partner);
        assert.equal(partner?.mapping?.partner, r.id);
        assert.notEqual(partner?.source, r.source);
      }
      assert.equal((await svc.call("GET", "/v1/board-multi?singles=1", { token })).status, 404);
      assert.equal((await svc.call("GET", "/v1/board", { token })).status, 200);
    } finally {
      await svc.ctl("POST", "/control/market", { multi: true });
    }
  });
});

describe("board size options", () => {
  it("lists every match on the chosen platforms with the chosen number of distinct lines", async () => {
    const { MarketSim } = await import("../src/market/sim.ts");
    const sim = new MarketSim(
      {
        seed: 3,
        matches: 50,
        firstKickoffAt: Date.now() + 3_600_000,
        spacingMs: 60_000,
        windowMs: 3_600_000,
        platforms: 4,
        linesPerMatch: 40,
      },
      Date.now,
    );
    assert.equal(sim.matches.length, 50);
    for (const m of sim.matches) {
      assert.deepEqual(
        m.events.map((e) => e.source),
        ["crown", "ps3838", "saba", "liji"],
      );
      assert.equal(m.lines.length, 40);
      const keys = new Set(m.lines.map((l) => `${l.source}/${l.period}/${l.line}`));
      assert.equal(keys.size, 40);
      for (const source of ["crown", "ps3838", "saba", "liji"]) {
        for (const period of ["FT", "1H"]) {
          const mains = m.lines.filter((l) => l.source === source && l.period === period && l.main);
          assert.equal(mains.length, 1, `${source} ${period} has one main line`);
        }
      }
    }
  });
});

describe("a board grown read by read", () => {
  it("starts with one step of matches and adds one step for each caught-up read, up to the size", async () => {
    const svc = await startTestService({
      matches: 10,
      growBoard: 4,
      platforms: 4,
      linesPerMatch: 8,
    });
    try {
      const token = (await svc.login()).accessToken;
      const directory = await readDirectory(svc, token);
      assert.equal(directory.rows.length, 4 * 4);
      const model = new Map<string, Obj>();
      let r = (await svc.call("GET", "/v1/board-multi?singles=1", { token })).body;
      assert.equal(r.full, true);
      applyBoard(model, r);
      const sizes = [r.matches.length];
      const again = (await svc.call("GET", "/v1/board-multi?singles=1", { token })).body;
      assert.equal(again.matches.length, 4, "a whole-board read lists nothing new");
      for (let read = 0; read < 4; read++) {
        const inc = (
          await svc.call("GET", `/v1/board-multi?since=${r.revision}&board=${r.board}&diff=1`, {
            token,
          })
        ).body;
        assert.equal(inc.full, false);
        assert.deepEqual(inc.removed, []);
        assert.equal(inc.confirms, undefined, "still odds need no confirmations");
        for (const m of inc.matches) {
          assert.ok(!model.has(m.id), "an increment holds only new matches");
          assert.equal(m.lines.length, 8);
        }
        const repeated = (
          await svc.call("GET", `/v1/board-multi?since=${r.revision}&board=${r.board}&diff=1`, {
            token,
          })
        ).body;
        assert.equal(repeated.matches.length, inc.matches.length, "a reader behind gets the same");
        applyBoard(model, inc);
        sizes.push(inc.matches.length);
        r = inc;
      }
      assert.deepEqual(sizes, [4, 4, 2, 0, 0]);
      const whole = (await svc.call("GET", "/v1/board-multi?singles=1", { token })).body;
      assert.equal(whole.matches.length, 10);
      assert.deepEqual(new Set(model.keys()), new Set(whole.matches.map((m: Obj) => m.id)));
      const added = await readDirectory(svc, token, directory.pages[0].directory_revision);
      assert.equal(added.rows.length, (10 - 4) * 4, "the directory lists the added matches");
    } finally {
      await svc.close();
    }
  });
});
