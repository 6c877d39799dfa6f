import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { request } from "node:http";
import { gunzipSync } from "node:zlib";
import { PushClient, CAPS, startTestService, type TestService } from "./helpers.ts";

/** A raw HTTP GET that reports what arrived, also when the connection breaks mid-body. */
function rawGet(
  svc: TestService,
  path: string,
  token: string,
): Promise<{ status: number; headers: Record<string, unknown>; body: Buffer; broken: boolean }> {
  return new Promise((resolve) => {
    const req = request(
      svc.base + path,
      { headers: { ...CAPS, Authorization: `Bearer ${token}` } },
      (res) => {
        const chunks: Buffer[] = [];
        res.on("data", (c: Buffer) => chunks.push(c));
        res.on("end", () =>
          resolve({
            status: res.statusCode ?? 0,
            headers: res.headers,
            body: Buffer.concat(chunks),
            broken: false,
          }),
        );
        res.on("aborted", () =>
          resolve({
            status: res.statusCode ?? 0,
            headers: res.headers,
            body: Buffer.concat(chunks),
            broken: true,
          }),
        );
        res.on("error", () =>
          resolve({
            status: res.statusCode ?? 0,
            headers: res.headers,
            body: Buffer.concat(chunks),
            broken: true,
          }),
        );
      },
    );
    req.end();
  });
}

describe("fault knobs", () => {
  let svc: TestService;
  let token: string;
  const clients: PushClient[] = [];
  const connected = async (opts = {}) => {
    const c = new PushClient(svc, opts);
    clients.push(c);
    await c.opened();
    await c.connect(token);
    return c;
  };
  before(async () => {
    svc = await startTestService();
    token = (await svc.login()).accessToken;
  });
  after(async () => {
    for (const c of clients) c.close();
    await svc.close();
  });

  it("answers an injected status a given number of times, after a delay", async () => {
    await svc.ctl("POST", "/control/http-faults", {
      path: "/v1/board",
      status: 503,
      delay_ms: 200,
      times: 2,
    });
    const started = Date.now();
    assert.equal((await svc.call("GET", "/v1/board-multi?singles=1", { token })).status, 503);
    assert.ok(Date.now() - started >= 190);
    assert.equal((await svc.call("GET", "/v1/board", { token })).status, 503);
    assert.equal((await svc.call("GET", "/v1/board", { token })).status, 200);
    const log = await svc.ctl("GET", "/control/log?kind=http");
    assert.equal(log.filter((e: { fault?: unknown }) => e.fault !== undefined).length, 2);
  });

  it("shapes bodies: not JSON, empty, gzip, truncated, and padded to an exact size", async () => {
    const cases: [object, (r: Awaited<ReturnType<typeof rawGet>>) => void][] = [
      [{ body: "non_json" }, (r) => assert.throws(() => JSON.parse(r.body.toString()))],
      [{ body: "empty" }, (r) => assert.equal(r.body.length, 0)],
      [
        { gzip: true },
        (r) => {
          assert.equal(r.headers["content-encoding"], "gzip");
          assert.equal(JSON.parse(gunzipSync(r.body).toString()).type, "leads");
        },
      ],
      [
        { body: "truncate" },
        (r) => {
          assert.ok(r.broken);
          assert.ok(r.body.length < Number(r.headers["content-length"]));
        },
      ],
      [
        { size: 20 * 1024 * 1024 + 1 },
        (r) => {
          assert.equal(r.body.length, 20 * 1024 * 1024 + 1);
          assert.equal(JSON.parse(r.body.toString()).type, "leads");
        },
      ],
      [{ size: 20 * 1024 * 1024 }, (r) => assert.equal(r.body.length, 20 * 1024 * 1024)],
    ];
    for (const [rule, check] of cases) {
      await svc.ctl("POST", "/control/http-faults", { path: "/v1/leads", times: 1, ...rule });
      const r = await rawGet(svc, "/v1/leads", token);
      assert.equal(r.status, 200);
      check(r);
    }
  });

  it("refuses or stalls the WebSocket upgrade and checks the capability header", async () => {
    await svc.ctl("PUT", "/control/push", { upgrade: "refuse", upgrade_status: 503 });
    await assert.rejects(new PushClient(svc).opened(), /503/);
    await svc.ctl("PUT", "/control/push", { upgrade: "stall" });
    const stalled = new PushClient(svc);
    clients.push(stalled);
    const outcome = await Promise.race([
      stalled.opened().then(() => "open"),
      new Promise((r) => setTimeout(() => r("waiting"), 500)),
    ]);
    assert.equal(outcome, "waiting");
    await svc.ctl("PUT", "/control/push", { upgrade: "ok" });
    await assert.rejects(new PushClient(svc, { caps: false }).opened(), /426/);
  });

  it("closes with and without a code, and goes silent", async () => {
    const withCode = await connected();
    await svc.ctl("POST", "/control/push/action", { action: "close", code: 4000, reason: "bye" });
    assert.deepEqual(await withCode.waitClosed(), { code: 4000, reason: "bye" });
    const noCode = await connected();
    await svc.ctl("POST", "/control/push/action", { action: "close" });
    assert.equal((await noCode.waitClosed()).code, 1005);

    await svc.ctl("PUT", "/control/push", { ping_ms: 150, silence: true });
    const quiet = new PushClient(svc);
    clients.push(quiet);
    await quiet.opened();
    quiet.send({ connect: { data: { access_token: token, capabilities: "hdgm-jpznq-t5" } } });
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(quiet.lines.length, 0, "a silent service answered");
    await svc.ctl("PUT", "/control/push", { ping_ms: 10_000, silence: false });
  });

  it("sends oversize, malformed and non-JSON frames, and server pushes", async () => {
    const big = await connected({ maxPayload: 20 * 1024 * 1024 });
    const r1 = await svc.ctl("POST", "/control/push/action", {
      action: "oversize",
      client: big.lines[0].connect.client,
    });
    assert.equal(r1.clients, 1);
    await big.waitClosed(5000);
    assert.match(String(big.error), /max payload/i);

    const bad = await connected();
    await svc.ctl("POST", "/control/push/action", {
      action: "malformed",
      client: bad.lines[0].connect.client,
    });
    await bad.waitClosed();
    assert.match(String(bad.error), /opcode/i);

    const c = await connected();
    const id = c.lines[0].connect.client;
    await c.subscribe("source:crown");
    await svc.ctl("POST", "/control/push/action", {
      action: "unsubscribe",
      channel: "source:crown",
      client: id,
    });
    await c.waitFor((l) => l.push?.unsubscribe !== undefined && l.push.channel === "source:crown");
    await svc.ctl("POST", "/control/push/action", { action: "disconnect", code: 3001, client: id });
    const d = await c.waitFor((l) => l.push?.disconnect !== undefined);
    assert.equal(d.push.disconnect.code, 3001);

    const text = await connected();
    const frames = text.frames.length;
    text.ws.removeAllListeners("message");
    const got = new Promise<string>((r) =>
      text.ws.once("message", (m) => r((m as Buffer).toString())),
    );
    await svc.ctl("POST", "/control/push/action", {
      action: "bad_json",
      client: text.lines[0].connect.client,
    });
    assert.equal(await got, "{}\nthis is not json");
    assert.equal(text.frames.length, frames);
  });
});
