// The command bridge end to end, on a test build of the program whose commands answer each reply
// form and emit a burst of events from a worker thread.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { E2E_APP, SETTLE, Session, freshFolders, startScreen, stopAll } from "./harness.mjs";

let session;

before(async () => {
  // AddressSanitizer holds freed memory back for a while; the memory test needs it reused.
  const asan = process.env.ASAN_OPTIONS;
  const env = asan === undefined ? {} : { ASAN_OPTIONS: `${asan}:quarantine_size_mb=0` };
  session = await Session.open(E2E_APP, await startScreen(), freshFolders(), env);
});

after(async () => {
  await session?.close();
  stopAll();
});

test("each reply form reaches the page intact", async () => {
  const replies = await session.run(`${SETTLE}
    const q = window.__QUORVEL__;
    return {
      value: await settle(q.invoke("auth_protected_check", {})),
      error: await settle(q.invoke("auth_validate", {})),
      text: await settle(q.invoke("preview_alert_sound", {})),
      argument: await settle(q.invoke("market_ack", { context: "c" })),
      unknown: await settle(q.invoke("foo", {})),
      noArgs: await settle(q.invoke("auth_protected_check")),
    };`);
  const value = {
    text: '盘口 "quoted" \\ </script> \u2028 😀',
    nested: { list: [1, 2.5, null, true, "x"], empty: {} },
  };
  assert.deepEqual(replies.value, { ok: value });
  assert.deepEqual(replies.noArgs, { ok: value });
  assert.deepEqual(replies.error, { err: { code: "unauthorized", message: "登录已失效，请重新登录。" } });
  assert.deepEqual(replies.text, { err: '提示音无法播放: "text" form' });
  assert.deepEqual(replies.argument, {
    err: "invalid args `sequence` for command `market_ack`: command market_ack missing required key sequence",
  });
  assert.deepEqual(replies.unknown, { err: "Command foo not found" });
});

test("1,000 events from a worker thread arrive in order; unlisten stops them", async () => {
  const outcome = await session.run(`
    const q = window.__QUORVEL__;
    const seen = [];
    const unlisten = await q.listen("market-feed", (payload) => seen.push(payload));
    const started = await q.invoke("market_start", { scopeId: "1000" });
    const deadline = Date.now() + 20000;
    while (seen.length < 1000 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
    const inOrder = seen.every((payload, index) => payload.n === index && payload.text === "事件");
    unlisten();
    await q.invoke("market_start", { scopeId: "10" });
    await new Promise((r) => setTimeout(r, 500));
    return { started, count: seen.length, inOrder };`);
  assert.deepEqual(outcome, { started: "started", count: 1000, inOrder: true });
});

test("joined market-feed payloads keep quotes, backslashes, script ends, line separators and controls", async () => {
  const text = `引号"q" 反斜杠\\ </script> \u2028 \u2029 ${String.fromCharCode(0, 1, 8, 9, 10, 12, 13, 27, 31, 127)}`;
  const outcome = await session.run(
    `const [text] = args;
    const q = window.__QUORVEL__;
    const seen = [];
    const unlisten = await q.listen("market-feed", (payload) => seen.push(payload));
    await q.invoke("market_start", { scopeId: "500/special" });
    const deadline = Date.now() + 20000;
    while (seen.length < 500 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
    unlisten();
    const wrong = seen.findIndex(
      (p, n) =>
        JSON.stringify(Object.keys(p)) !== '["context","scopeId","sequence","data"]' ||
        p.context !== "e2e" || p.scopeId !== "scope" || p.sequence !== n + 1 ||
        p.data.n !== n || p.data.text !== text,
    );
    return { count: seen.length, wrong, example: JSON.stringify(seen[Math.max(wrong, 0)]) };`,
    text,
  );
  assert.equal(outcome.count, 500);
  assert.equal(outcome.wrong, -1, outcome.example);
});

/** The resident memory of the program (the one child of WebKitWebDriver), MB. */
function programRssMb() {
  const tasks = `/proc/${session.driver.child.pid}/task`;
  const children = (task) => {
    try {
      return readFileSync(`${tasks}/${task}/children`, "utf8").split(" ").filter(Boolean);
    } catch {
      return []; // a thread that ended meanwhile
    }
  };
  const [program] = readdirSync(tasks).flatMap(children);
  const status = readFileSync(`/proc/${program}/status`, "utf8");
  return Number(/^VmRSS:\s+(\d+)/m.exec(status)[1]) / 1024;
}

test("delivered event payloads do not stay in the program's memory", async () => {
  // 1,000 events of 16 KiB, five times over: the program may keep what the first burst used, but
  // each burst after it must not add its 16 MB.
  const burst = () =>
    session.run(`
      const q = window.__QUORVEL__;
      let seen = 0;
      const unlisten = await q.listen("market-feed", (payload) => {
        if (payload.text.length === 16384) seen += 1;
      });
      await q.invoke("market_start", { scopeId: "1000/16384" });
      const deadline = Date.now() + 30000;
      while (seen < 1000 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
      unlisten();
      return seen;`);
  assert.equal(await burst(), 1000);
  const first = programRssMb();
  for (let i = 0; i < 4; i += 1) assert.equal(await burst(), 1000);
  const growth = programRssMb() - first;
  assert.ok(growth < 16, `the program grew by ${growth.toFixed(1)} MB over four more bursts`);
});
