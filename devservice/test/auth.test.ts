import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { startTestService, type TestService } from "./helpers.ts";

describe("account API", () => {
  let svc: TestService;
  before(async () => {
    svc = await startTestService();
  });
  after(() => svc.close());

  it("signs in with 43-byte tokens and answers the user record", async () => {
    const t = await svc.login();
    assert.equal(Buffer.byteLength(t.accessToken), 43);
    assert.equal(Buffer.byteLength(t.refreshToken), 43);
    assert.deepEqual(t.user, {
      id: "42",
      username: "demo",
      permissions: ["market:read"],
      sources: ["crown", "ps3838", "saba", "liji"],
    });
    const me = await svc.call("GET", "/v1/auth/me", { token: t.accessToken });
    assert.equal(me.status, 200);
    assert.equal(me.body.user.id, "42");
    const check = await svc.call("GET", "/v1/protected-check", { token: t.accessToken });
    assert.equal(check.status, 200);
    assert.equal(typeof check.body.data, "string");
  });

  it("refuses bad credentials, disabled accounts and missing rights with the expected statuses", async () => {
    const cases: [string, string, number][] = [
      ["demo", "wrong", 401],
      ["nobody", "quorvel-demo", 401],
      ["off", "quorvel-off", 401],
    ];
    for (const [username, password, status] of cases) {
      const r = await svc.call("POST", "/v1/auth/login", {
        body: { username, password, remember: true },
      });
      assert.equal(r.status, status, username);
    }
    const watcher = await svc.login("watcher", "quorvel-watch");
    assert.equal(
      (await svc.call("GET", "/v1/auth/me", { token: watcher.accessToken })).status,
      200,
    );
    assert.equal(
      (await svc.call("GET", "/v1/protected-check", { token: watcher.accessToken })).status,
      403,
    );
    assert.equal(
      (await svc.call("GET", "/v1/board-multi?singles=1", { token: watcher.accessToken })).status,
      403,
    );
    assert.equal((await svc.call("GET", "/v1/auth/me")).status, 401);
    assert.equal((await svc.call("GET", "/v1/auth/me", { token: "x".repeat(43) })).status, 401);
  });

  it("answers 429 after repeated failed sign-ins, even with the right password", async () => {
    for (let i = 0; i < 5; i++) {
      await svc.call("POST", "/v1/auth/login", { body: { username: "duo", password: "nope" } });
    }
    const r = await svc.call("POST", "/v1/auth/login", {
      body: { username: "duo", password: "quorvel-duo" },
    });
    assert.equal(r.status, 429);
  });

  it("checks the capability header on every path", async () => {
    const t = await svc.login();
    for (const [method, path] of [
      ["POST", "/v1/auth/login"],
      ["GET", "/v1/auth/me"],
      ["GET", "/v1/events?limit=100&after=&view="],
      ["POST", "/v1/realtime/renew"],
    ]) {
      const res = await fetch(svc.base + path, {
        method,
        headers: {
          Authorization: `Bearer ${t.accessToken}`,
          "X-Quorvel-Capabilities": "hdgm-jpznq-t4",
        },
      });
      assert.equal(res.status, 426, path);
    }
  });

  it("rotates refresh tokens and remembers revoked ones", async () => {
    const t = await svc.login();
    const r1 = await svc.call("POST", "/v1/auth/refresh", {
      body: { refreshToken: t.refreshToken },
    });
    assert.equal(r1.status, 200);
    assert.notEqual(r1.body.refreshToken, t.refreshToken);
    assert.equal(Buffer.byteLength(r1.body.accessToken), 43);
    // The old refresh token is spent; the new one works once.
    assert.equal(
      (await svc.call("POST", "/v1/auth/refresh", { body: { refreshToken: t.refreshToken } }))
        .status,
      401,
    );
    const out = await svc.call("POST", "/v1/auth/logout", {
      body: { refreshToken: r1.body.refreshToken },
    });
    assert.equal(out.status, 200);
    assert.equal(
      (await svc.call("POST", "/v1/auth/refresh", { body: { refreshToken: r1.body.refreshToken } }))
        .status,
      401,
    );
    assert.equal(
      (await svc.call("GET", "/v1/auth/me", { token: r1.body.accessToken })).status,
      401,
    );
    // Revoking again (a replayed pending revocation) still succeeds.
    assert.equal(
      (await svc.call("POST", "/v1/auth/logout", { body: { refreshToken: r1.body.refreshToken } }))
        .status,
      200,
    );
  });

  it("expires access tokens on request and logs requests without secrets", async () => {
    await svc.ctl("DELETE", "/control/log");
    const t = await svc.login();
    await svc.ctl("POST", "/control/tokens/expire", { username: "demo" });
    assert.equal((await svc.call("GET", "/v1/auth/me", { token: t.accessToken })).status, 401);
    const log = await svc.ctl("GET", "/control/log?kind=http");
    const text = JSON.stringify(log);
    assert.ok(!text.includes("quorvel-demo"), "password in the log");
    assert.ok(!text.includes(t.accessToken) && !text.includes(t.refreshToken), "token in the log");
    const login = log.find((e: { path: string }) => e.path === "/v1/auth/login");
    assert.equal(login.body.password, "***");
    assert.equal(login.capabilities, true);
    const me = log.find((e: { path: string }) => e.path === "/v1/auth/me");
    assert.match(me.bearer, /^sha256:[0-9a-f]{16}$/);
    assert.equal(me.status, 401);
  });
});
