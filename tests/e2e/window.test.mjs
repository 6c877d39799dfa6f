// The real program under Xvfb + openbox, driven through WebKitWebDriver: the page and its
// policy, the command bridge and the permission list, window operations, and what the page
// may not do (leave the app's origin, open windows, reach the network).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { setTimeout as sleep } from "node:timers/promises";
import {
  APP, SETTLE, Session, countingServer, freshFolders, runToEnd, startScreen, stopAll, xdotool,
} from "./harness.mjs";

const OWN_COMMANDS = [
  "auth_login", "auth_restore", "auth_validate", "auth_logout", "auth_saved_login",
  "auth_forget_login", "auth_protected_check", "market_start", "market_stop", "market_ack",
  "market_channels", "market_request", "market_diagnostic", "alert_signal", "preview_alert_sound",
];

let session;
let server;
let display;

before(async () => {
  display = await startScreen();
  session = await Session.open(APP, display, freshFolders());
  server = await countingServer();
});

after(async () => {
  await session?.close();
  await server?.close();
  stopAll();
});

test("the start page loads whole: script, stylesheet and every image", async () => {
  const page = await session.run(`
    const mark = new Image();
    mark.src = "./brand/quorvel-mark.svg";
    await mark.decode().catch(() => {});
    const sheet = document.querySelector("link[rel=stylesheet]");
    const images = Array.from(document.images);
    await Promise.all(images.map((image) => image.decode().catch(() => {})));
    return {
      imagesShown: images.length > 0 && images.every((image) => image.naturalWidth > 0),
      url: location.href,
      title: document.title,
      rendered: document.getElementById("root").childElementCount > 0,
      styled: !!sheet && sheet.sheet !== null && sheet.sheet.cssRules.length > 0,
      markWidth: mark.naturalWidth,
    };`);
  assert.equal(page.url, "quorvel://localhost/index.html");
  assert.ok(page.rendered, "React rendered into #root");
  assert.ok(page.styled, "the stylesheet applied");
  assert.ok(page.markWidth > 0, "the brand mark loads as an image");
  assert.ok(page.imagesShown, "every image of the page is shown");
  await session.screenshot("window.png");
});

test("the window opens at 1180 x 760, no smaller than 900 x 560, without decorations", async () => {
  const [id] = await xdotool(display, "search", "--name", "^Quorvel · 盘口机会$");
  const env = { env: { ...process.env, DISPLAY: display } };
  const { stdout: info } = await runToEnd("xwininfo", ["-id", id], env);
  assert.match(info, /Width: 1180\n/);
  assert.match(info, /Height: 760\n/);
  const { stdout: hints } = await runToEnd("xprop", ["-id", id, "WM_NORMAL_HINTS"], env);
  assert.match(hints, /program specified minimum size: 900 by 560/);
  // GTK asks the window manager for no decorations through the Motif hints: flags 2, none.
  const { stdout: motif } = await runToEnd("xprop", ["-id", id, "_MOTIF_WM_HINTS"], env);
  assert.match(motif, /= 0x2, 0x0, 0x0, 0x0, 0x0/);
});

test("the policy blocks inline script, remote images and fetch", async () => {
  const outcome = await session.run(
    `const [origin] = args;
    const violations = [];
    document.addEventListener("securitypolicyviolation", (e) => violations.push(e.effectiveDirective));

    const inline = document.createElement("script");
    inline.textContent = "window.__inlineRan = true;";
    document.body.appendChild(inline);

    const image = new Image();
    const imageLoaded = new Promise((resolve) => { image.onload = () => resolve(true); image.onerror = () => resolve(false); });
    image.src = origin + "/remote.png";

    const fetched = await fetch(origin + "/fetch").then(() => true, () => false);
    const loaded = await imageLoaded;
    await new Promise((resolve) => setTimeout(resolve, 200));
    return { inlineRan: window.__inlineRan === true, loaded, fetched, violations };`,
    server.origin,
  );
  assert.equal(outcome.inlineRan, false);
  assert.equal(outcome.loaded, false);
  assert.equal(outcome.fetched, false);
  assert.deepEqual(server.hits, [], "nothing reached the network");
  assert.ok(outcome.violations.some((d) => d.startsWith("script-src")), JSON.stringify(outcome.violations));
  assert.ok(outcome.violations.includes("img-src"));
  assert.ok(outcome.violations.includes("connect-src"));
});

test("operations outside the permission list are refused, own commands are accepted", async () => {
  const replies = await session.run(
    `${SETTLE}
    const [names] = args;
    const q = window.__QUORVEL__;
    const refused = {};
    for (const name of ["plugin:window|set_title", "plugin:window|create", "plugin:window|set_size",
                        "plugin:notification|notify", "plugin:notification|is_permission_granted",
                        "plugin:notification|request_permission"]) {
      refused[name] = await settle(q.invoke(name, { value: "x" }));
    }
    const own = {};
    for (const name of names) own[name] = await settle(q.invoke(name, {}));
    const unknown = await settle(q.invoke("foo", {}));
    const caseDiffers = await settle(q.invoke("Auth_restore", {}));
    return { refused, own, unknown, caseDiffers };`,
    OWN_COMMANDS,
  );
  for (const [name, reply] of Object.entries(replies.refused)) {
    assert.equal(typeof reply.err, "string", name);
    assert.match(reply.err, /not allowed/, name);
  }
  for (const [name, reply] of Object.entries(replies.own)) {
    const text = typeof reply.err === "string" ? reply.err : "";
    assert.doesNotMatch(text, /not found|not allowed/, `${name}: ${JSON.stringify(reply)}`);
  }
  assert.deepEqual(replies.unknown, { err: "Command foo not found" });
  assert.deepEqual(replies.caseDiffers, { err: "Command Auth_restore not found" });
});

async function windowGeometry() {
  const [id] = await xdotool(display, "search", "--onlyvisible", "--name", "^Quorvel · 盘口机会$");
  const lines = await xdotool(display, "getwindowgeometry", id);
  const [x, y] = lines[1].match(/(\d+),(\d+)/).slice(1).map(Number);
  const [width, height] = lines[2].match(/(\d+)x(\d+)/).slice(1).map(Number);
  return { id, x, y, width, height };
}

/** Presses the primary button at (x, y), moves by (dx, dy) in steps, and releases. */
async function drag(x, y, dx, dy) {
  await xdotool(display, "mousemove", String(x), String(y), "mousedown", "1");
  await sleep(300);  // the window manager takes over the pointer
  for (let step = 1; step <= 5; step++) {
    await xdotool(display, "mousemove", String(x + (dx * step) / 5), String(y + (dy * step) / 5));
    await sleep(50);
  }
  await sleep(300);
  await xdotool(display, "mouseup", "1");
  await sleep(500);
}

test("the drag region moves the window, a double click maximises; the edges resize", async () => {
  const start = await windowGeometry();
  await xdotool(display, "windowactivate", "--sync", start.id);
  // A point of the sign-in title bar's brand word, which carries the drag-region attribute.
  const spot = await session.run(`
    const word = document.querySelector(".titlebar-brand strong");
    const box = word.getBoundingClientRect();
    return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2),
             marked: word.hasAttribute("data-quorvel-drag-region") };`);
  assert.ok(spot.marked);

  await drag(start.x + spot.x, start.y + spot.y, 150, 80);
  const moved = await windowGeometry();
  assert.deepEqual([moved.x - start.x, moved.y - start.y, moved.width], [150, 80, start.width]);

  await xdotool(display, "mousemove", String(moved.x + spot.x), String(moved.y + spot.y), "click", "--repeat", "2", "--delay", "80", "1");
  await sleep(700);
  assert.equal(await session.run("return window.innerWidth;"), 1600, "double click maximises");
  await session.run(`await window.__QUORVEL__.invoke("plugin:window|toggle_maximize");`);
  await sleep(700);

  // The left edge (the window sits 150 px right of where it opened, so there is room).
  const restored = await windowGeometry();
  await drag(restored.x + 1, restored.y + 300, -100, 0);
  const wider = await windowGeometry();
  assert.deepEqual([wider.x, wider.width], [restored.x - 100, restored.width + 100]);
  await drag(wider.x + 1, wider.y + 300, 600, 0);
  assert.equal((await windowGeometry()).width, 900, "never narrower than 900");
});

test("toggle maximise and minimise work on the real window", async () => {
  const sizes = await session.run(`
    const q = window.__QUORVEL__;
    // The window manager answers in its own time: wait for the change, not for a fixed delay.
    const until = async (done) => {
      for (let i = 0; i < 200 && !done(); i++) await new Promise((r) => setTimeout(r, 50));
    };
    const before = window.innerWidth;
    await q.invoke("plugin:window|toggle_maximize");
    await until(() => window.innerWidth !== before);
    const maximised = window.innerWidth;
    await q.invoke("plugin:window|toggle_maximize");
    await until(() => window.innerWidth !== maximised);
    const restored = window.innerWidth;
    await q.invoke("plugin:window|minimize");
    await until(() => document.visibilityState === "hidden");
    return { before, maximised, restored, hidden: document.visibilityState };`);
  assert.ok(sizes.before < 1600, "not maximised at first");
  assert.equal(sizes.maximised, 1600, "maximised to the screen width");
  assert.equal(sizes.restored, sizes.before);
  assert.equal(sizes.hidden, "hidden", "minimised");
});

test("frames, navigation away and new windows get no bridge", async () => {
  const outcome = await session.run(
    `${SETTLE}
    const [origin] = args;
    const frame = document.createElement("iframe");
    frame.src = "./index.html";
    const loaded = new Promise((resolve) => (frame.onload = resolve));
    document.body.appendChild(frame);
    await loaded;
    const child = frame.contentWindow;
    const forged = await settle(child.webkit.messageHandlers.quorvel.postMessage(
      JSON.stringify({ token: "guess", name: "plugin:window|minimize", args: {} })));
    const opened = window.open(origin + "/popup");
    location.href = origin + "/away";
    await new Promise((resolve) => setTimeout(resolve, 500));
    return { frameHasBridge: "__QUORVEL__" in child, forged: String(forged.err), opened: opened === null, url: location.href };`,
    server.origin,
  );
  assert.equal(outcome.frameHasBridge, false, "the bridge is installed in the top frame only");
  assert.match(outcome.forged, /refused/);
  assert.equal(outcome.opened, true);
  assert.equal(outcome.url, "quorvel://localhost/index.html");
  assert.deepEqual(server.hits, []);
});

test("attention: not while the window is active, asked when minimised, cleared on focus", async () => {
  // The window may be minimised by the test before, so it is looked up visible or not.
  const [id] = await xdotool(display, "search", "--name", "^Quorvel · 盘口机会$");
  const hints = async () => {
    const { stdout } = await runToEnd("xprop", ["-id", id, "WM_HINTS"], { env: { ...process.env, DISPLAY: display } });
    return stdout.includes("urgency hint bit is set");
  };
  const alert = () => session.run(`return await window.__QUORVEL__.invoke("alert_signal", {});`);

  await xdotool(display, "windowactivate", "--sync", id);
  assert.equal(await alert(), null);
  await sleep(300);
  assert.equal(await hints(), false, "no attention while active");

  await session.run(`await window.__QUORVEL__.invoke("plugin:window|minimize");`);
  await sleep(500);
  assert.equal(await alert(), null);
  await sleep(300);
  assert.equal(await hints(), true, "attention while minimised");

  await xdotool(display, "windowactivate", "--sync", id);
  await sleep(500);
  assert.equal(await hints(), false, "cleared once focused");
});

test("a lone surrogate in a text argument still reaches the command, as U+FFFD", async () => {
  const [id] = await xdotool(display, "search", "--name", "^Quorvel · 盘口机会$");
  const hints = async () => {
    const { stdout } = await runToEnd("xprop", ["-id", id, "WM_HINTS"], { env: { ...process.env, DISPLAY: display } });
    return stdout.includes("urgency hint bit is set");
  };
  await xdotool(display, "windowactivate", "--sync", id);
  await session.run(`await window.__QUORVEL__.invoke("plugin:window|minimize");`);
  await sleep(500);
  const outcome = await session.run(`${SETTLE}
    const q = window.__QUORVEL__;
    return {
      alert: await settle(q.invoke("alert_signal", { title: "\\ud800 对 \\udc00", body: "x\\ud83d" })),
      style: await settle(q.invoke("alert_signal", { title: "t", soundStyle: "\\ud800x" })),
    };`);
  assert.deepEqual(outcome.alert, { ok: null }, "one malformed team name must not silence the alert");
  assert.match(outcome.style.err, /unknown variant `\uFFFDx`/);
  await sleep(300);
  assert.equal(await hints(), true, "attention asked");
  await xdotool(display, "windowactivate", "--sync", id);
});
