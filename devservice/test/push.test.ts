import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { PushClient, startTestService, type Obj, type TestService } from "./helpers.ts";

describe("push channel", () => {
  let svc: TestService;
  let token: string;
  const clients: PushClient[] = [];
  const client = async (opts = {}) => {
    const c = new PushClient(svc, opts);
    clients.push(c);
    await c.opened();
    return c;
  };
  before(async () => {
    svc = await startTestService();
    token = (await svc.login()).accessToken;
  });
  after(async () => {
    for (const c of clients) c.close();
    await svc.ctl("POST", "/control/reset");
    await svc.close();
  });

  it("connects with the access token and answers the client id and server time", async () => {
    const c = await client();
    const reply = await c.connect(token);
    assert.match(reply.connect.client, /^[0-9a-f-]{36}$/);
    assert.ok(Math.abs(reply.connect.data.server_time_ms - Date.now()) < 5000);
    const bad = await client();
    const refused = await bad.connect("y".repeat(43));
    assert.ok("error" in refused);
    const log = await svc.ctl("GET", "/control/log?kind=ws");
    assert.ok(
      log.some(
        (e: Obj) =>
          e.event === "connect" &&
          e.ok === true &&
          e.user === "demo" &&
          e.capabilities === "hdgm-jpznq-t5",
      ),
    );
    assert.ok(!JSON.stringify(log).includes(token));
  });

  it("subscribes to platform status with the latest publication and streams later ones", async () => {
    const c = await client();
    await c.connect(token);
    const sub = await c.subscribe("source:saba");
    assert.equal(sub.subscribe.recovered, false);
    const [first] = sub.subscribe.publications;
    assert.equal(first.data.type, "source.status");
    assert.equal(first.data.channel, "source:saba");
    assert.equal(first.data.protocol, 2);
    assert.match(first.data.revision, /^[1-9][0-9]*$/);
    await svc.ctl("POST", "/control/market", { status: { saba: "maintenance" } });
    const pub = await c.waitFor(
      (l) =>
        l.push?.channel === "source:saba" && l.push.pub.data.health[0].status === "maintenance",
    );
    assert.ok(pub.push.pub.offset > sub.subscribe.offset);
    assert.deepEqual(
      pub.push.pub.data.health.map((h: Obj) => h.status),
      ["maintenance", "maintenance"],
    );
    const offsets = c.lines
      .filter((l) => l.push?.channel === "source:saba")
      .map((l) => l.push.pub.offset);
    assert.deepEqual(
      offsets,
      offsets.map((_, i) => sub.subscribe.offset + 1 + i),
      "offsets without gaps",
    );
    const denied = await (await client()).connect(token).then(async () => {
      const d = clients[clients.length - 1];
      return d.subscribe("source:unknown");
    });
    assert.ok("error" in denied);
  });

  it("answers {} pings and sends several lines in one frame", async () => {
    await svc.ctl("PUT", "/control/push", { ping_ms: 200 });
    const c = await client();
    await c.connect(token);
    await c.subscribe("source:crown");
    await c.subscribe("leads:all");
    await c.waitFor((l) => Object.keys(l).length === 0, 2000);
    c.ws.send("{}");
    // A command frame of two lines gets both replies in one frame.
    c.ws.send(
      `${JSON.stringify({ id: 40, unsubscribe: { channel: "source:crown" } })}\n${JSON.stringify({ id: 41, subscribe: { channel: "source:crown" } })}`,
    );
    await c.waitFor((l) => l.id === 41);
    assert.ok(c.frames.some((f) => f.includes('"id":40') && f.includes('"id":41')));
    const log = await svc.ctl("GET", "/control/log?kind=ws");
    assert.ok(log.some((e: Obj) => e.event === "pong"));
    await svc.ctl("PUT", "/control/push", { ping_ms: 10_000 });
  });

  it("recovers missed publications by epoch and offset, and only in the same epoch", async () => {
    const a = await client();
    await a.connect(token);
    const sub = await a.subscribe("source:liji");
    const { epoch, offset } = sub.subscribe;
    a.close();
    await svc.ctl("POST", "/control/market", { status: { liji: "paused" } });
    await svc.ctl("POST", "/control/market", { status: { liji: "ok" } });
    const b = await client();
    await b.connect(token);
    const rec = await b.subscribe("source:liji", { recover: true, epoch, offset });
    assert.equal(rec.subscribe.recovered, true);
    const missed = rec.subscribe.publications;
    assert.deepEqual(
      missed.map((p: Obj) => p.offset),
      missed.map((_: Obj, i: number) => offset + 1 + i),
    );
    const statuses = missed.map((p: Obj) => p.data.health[0].status);
    assert.ok(statuses.includes("paused") && statuses.at(-1) === "ok", statuses.join());
    const lost = await b.subscribe("source:liji", { recover: true, epoch: "other", offset });
    assert.equal(lost.subscribe.recovered, false);
    await svc.ctl("POST", "/control/market", { reset_epoch: "source:liji" });
    const reset = await b.subscribe("source:liji", {
      recover: true,
      epoch,
      offset: rec.subscribe.offset,
    });
    assert.equal(reset.subscribe.recovered, false);
    assert.notEqual(reset.subscribe.epoch, epoch);
  });

  it("streams per-event deltas for selected events in revision order", async () => {
    const rec = (await svc.call("GET", "/v1/subscriptions", { token })).body;
    const dir = (await svc.call("GET", "/v1/events?limit=100&after=&view=", { token })).body;
    const match = dir.events.find((r: Obj) => r.mapping !== null).mapping.match_id;
    const sel = await svc.call("POST", "/v1/subscriptions", {
      token,
      body: { version: rec.version, browsing: [match], monitoring: [] },
    });
    const [event] = sel.body.events;
    const c = await client();
    await c.connect(token);
    const sub = await c.subscribe(event.channel);
    assert.deepEqual(sub.subscribe.data, { generation: event.generation, event_id: match });
    const snap = await svc.call("GET", `/v1/matches/${match}/snapshot`, {
      token,
      headers: { "X-Subscription-Generation": event.generation },
    });
    await svc.ctl("POST", "/control/tick", { steps: 8 });
    await c.waitFor((l) => l.push?.channel === event.channel);
    await new Promise((r) => setTimeout(r, 100));
    const deltas = c.lines
      .filter((l) => l.push?.channel === event.channel)
      .map((l) => l.push.pub.data);
    let held = snap.body.event_revision;
    for (const d of deltas) {
      assert.equal(d.type, "event.delta");
      assert.equal(d.previous_revision, held);
      assert.ok(d.quotes.every((q: Obj) => q.revision === d.revision));
      held = d.revision;
    }
    // A channel of an event the account did not select is refused.
    const other = await c.subscribe(`market:${"a".repeat(64)}`);
    assert.ok("error" in other);
    // Dropping the event from the record ends its subscription.
    await svc.call("POST", "/v1/subscriptions", {
      token,
      body: { version: sel.body.version, browsing: [], monitoring: [] },
    });
    await c.waitFor((l) => l.push?.channel === event.channel && l.push.unsubscribe !== undefined);
  });

  it("renews the push authorisation and disconnects a client whose authorisation lapsed", async () => {
    await svc.ctl("PUT", "/control/push", { auth_ttl_ms: 600 });
    const c = await client();
    const reply = await c.connect(token);
    const id = reply.connect.client;
    await new Promise((r) => setTimeout(r, 300));
    const renew = await svc.call("POST", "/v1/realtime/renew", { token, body: { client_id: id } });
    assert.equal(renew.status, 200);
    assert.ok(Number.isSafeInteger(renew.body.server_time_ms));
    assert.equal(
      (await svc.call("POST", "/v1/realtime/renew", { token, body: { client_id: "nope" } })).status,
      404,
    );
    const gone = await c.waitFor((l) => l.push?.disconnect !== undefined, 3000);
    assert.equal(gone.push.disconnect.code, 3005);
    const log = await svc.ctl("GET", "/control/log?kind=ws");
    const renewedAt = log.find((e: Obj) => e.event === "renewed" && e.client === id).at_ms;
    const expiredAt = log.find((e: Obj) => e.event === "auth_expired" && e.client === id).at_ms;
    assert.ok(expiredAt - renewedAt >= 550, "the renewal did not extend the authorisation");
    await svc.ctl("PUT", "/control/push", { auth_ttl_ms: 60_000 });
  });
});
