// The development build: the program built with QUORVEL_DEV_SERVER shows the page's development
// server, and its bridge answers that origin's top frame and nothing else.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import {
  SETTLE,
  Session,
  countingServer,
  freshFolders,
  start,
  startScreen,
  stopAll,
  waitFor,
} from "./harness.mjs";

const DEV_APP = process.env.QUORVEL_DEV_APP;
const WEB_DIR = process.env.QUORVEL_WEB_DIR;
const DEV_ORIGIN = "http://127.0.0.1:5179";

let session;
let other;

before(async () => {
  const vite = start(process.execPath, [join(WEB_DIR, "node_modules/vite/bin/vite.js")], {
    cwd: WEB_DIR,
  });
  await waitFor(
    () => fetch(`${DEV_ORIGIN}/`).then((r) => r.ok, () => vite.child.exitCode !== null && Promise.reject(new Error(vite.stderr()))),
    "the development server",
  );
  other = await countingServer();
  session = await Session.open(DEV_APP, await startScreen(), freshFolders());
});

after(async () => {
  await session?.close();
  other?.close();
  stopAll();
});

test("the window shows the development server and its commands round-trip", async () => {
  const outcome = await session.run(`${SETTLE}
    const q = window.__QUORVEL__;
    await new Promise((resolve) => {
      const shown = () => document.querySelector("#root")?.childElementCount > 0;
      const poll = () => (shown() ? resolve() : setTimeout(poll, 50));
      poll();
    });
    const unlisten = await q.listen("market-feed", () => {});
    unlisten();
    return {
      url: location.href,
      stop: await settle(q.invoke("market_stop", { context: "none" })),
      unknown: await settle(q.invoke("foo", {})),
      listened: typeof unlisten,
    };`);
  assert.deepEqual(outcome, {
    url: `${DEV_ORIGIN}/`,
    stop: { ok: null },
    unknown: { err: "Command foo not found" },
    listened: "function",
  });
});

test("other origins and child frames get nothing; the page stays on its origin", async () => {
  const outcome = await session.run(
    `${SETTLE}
    const [origin] = args;
    const frameOf = async (src) => {
      const frame = document.createElement("iframe");
      frame.src = src;
      document.body.appendChild(frame);
      await new Promise((resolve) => setTimeout(resolve, 1000));
      return frame.contentWindow;
    };
    await frameOf(origin + "/frame.html");
    const child = await frameOf("/");
    const forged = await settle(child.webkit.messageHandlers.quorvel.postMessage(
      JSON.stringify({ token: "guess", name: "market_stop", args: { context: "c" } })));
    location.href = origin + "/away";
    await new Promise((resolve) => setTimeout(resolve, 500));
    return { childHasBridge: "__QUORVEL__" in child, forged: String(forged.err), url: location.href };`,
    other.origin,
  );
  assert.deepEqual(other.hits, [], "nothing of another origin is loaded, in a frame or on top");
  assert.equal(outcome.childHasBridge, false, "the bridge is installed in the top frame only");
  assert.match(outcome.forged, /refused/);
  assert.equal(outcome.url, `${DEV_ORIGIN}/`);
});
