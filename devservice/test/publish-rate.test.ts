import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import {
  PushClient,
  loadPageModules,
  pageModulesPresent,
  startTestService,
  type Obj,
  type TestService,
} from "./helpers.ts";

describe("publication-rate mode", () => {
  let svc: TestService;
  let token: string;
  before(async () => {
    svc = await startTestService();
    token = (await svc.login()).accessToken;
  });
  after(() => svc.close());

  it("publishes the asked number of timestamped leads, in order, that pass the page's check", async () => {
    const c = new PushClient(svc);
    await c.opened();
    await c.connect(token);
    await c.subscribe("leads:all");
    const startedAt = Date.now();
    const run = await svc.ctl("POST", "/control/publish-rate", { rate: 1000, duration_ms: 300 });
    assert.equal(run.running, true);
    const isBench = (l: Obj) => l.push?.channel === "leads:all" && "bench_seq" in l.push.pub.data;
    await c.waitFor((l) => isBench(l) && l.push.pub.data.bench_seq === 300, 5000);
    const state = await svc.ctl("GET", "/control/publish-rate");
    assert.deepEqual([state.running, state.sent], [false, 300]);

    const pubs = c.lines.filter(isBench).map((l) => l.push.pub.data as Obj);
    assert.deepEqual(
      pubs.map((p) => p.bench_seq),
      Array.from({ length: 300 }, (_, i) => i + 1),
    );
    const times = pubs.map((p) => p.computed_at_ms as number);
    assert.ok(times.every((t, i) => i === 0 || t >= times[i - 1]));
    assert.ok(times[0] >= startedAt && times[299] <= Date.now());
    // Spread over the run rather than sent in one burst.
    assert.ok(times[299] - times[0] >= 200, `${times[299] - times[0]} ms`);
    if (pageModulesPresent(["leads"])) {
      const page = await loadPageModules<{ parseLeads(v: unknown, origin: string): Obj }>([
        "leads",
      ]);
      for (const p of pubs)
        assert.equal(page.parseLeads(p, "fixture").computedAt, p.computed_at_ms);
    }
    c.close();
  });

  it("refuses a run without a sensible rate and duration", async () => {
    for (const body of [
      { rate: 0, duration_ms: 100 },
      { rate: 10 },
      { rate: 1.5, duration_ms: 1 },
    ]) {
      const r = await fetch(`${svc.control}/control/publish-rate`, {
        method: "POST",
        body: JSON.stringify(body),
      });
      assert.equal(r.status, 400, JSON.stringify(body));
    }
  });
});
