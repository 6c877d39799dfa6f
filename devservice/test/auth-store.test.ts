import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { AuthStore } from "../src/auth.ts";
import { hashPassword, type Account } from "../src/accounts.ts";

const account: Account = {
  id: "7",
  username: "ana",
  passwordHash: hashPassword("pw", 1024),
  permissions: ["market:read"],
  sources: ["crown", "ps3838"],
  disabled: false,
};

function store() {
  const clock = { t: 1_000_000 };
  const auth = new AuthStore([{ ...account }], () => clock.t, {
    accessTtlMs: 300_000,
    refreshTtlMs: 600_000,
    maxFailedLogins: 2,
    loginWindowMs: 60_000,
  });
  return { auth, clock };
}

describe("session store", () => {
  it("expires access and refresh tokens exactly at their lifetime", () => {
    const { auth, clock } = store();
    const t = auth.login("ana", "pw");
    assert.ok(typeof t === "object");
    clock.t += 299_999;
    assert.equal(auth.bearer(t.accessToken)?.id, "7");
    clock.t += 1;
    assert.equal(auth.bearer(t.accessToken), undefined);
    clock.t += 300_000;
    assert.equal(auth.rotate(t.refreshToken), "unauthorized");
  });

  it("keeps the old access token through a rotation but not through a revocation", () => {
    const { auth } = store();
    const t = auth.login("ana", "pw");
    assert.ok(typeof t === "object");
    const r = auth.rotate(t.refreshToken);
    assert.ok(typeof r === "object");
    assert.equal(auth.bearer(t.accessToken)?.id, "7");
    assert.ok(auth.wasRetired(t.refreshToken));
    auth.revoke(r.refreshToken);
    assert.equal(auth.bearer(r.accessToken), undefined);
    assert.equal(auth.rotate(r.refreshToken), "unauthorized");
  });

  it("limits failed sign-ins per name within the window, then lets them through again", () => {
    const { auth, clock } = store();
    assert.equal(auth.login("ana", "bad"), "unauthorized");
    assert.equal(auth.login("ana", "bad"), "unauthorized");
    assert.equal(auth.login("ana", "pw"), "rate_limited");
    assert.equal(
      auth.login("bob", "pw"),
      "unauthorized",
      "another name is not limited by ana's failures",
    );
    clock.t += 60_000;
    assert.equal(typeof auth.login("ana", "pw"), "object");
  });
});
