// The running product as a user meets it: the real program signed in as demo against the local
// service's live simulation (fast tick) for about a minute, with its own session bus (keyring and
// a recording notification daemon) and a PulseAudio null sink whose monitor is recorded.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { APP, Session, freshFolders, startScreen, stopAll, waitFor } from "./harness.mjs";

const ROOT = fileURLToPath(new URL("../..", import.meta.url));
const RECORDER = process.env.QUORVEL_NOTIFY_RECORDER;
const SERVICE = "http://127.0.0.1:47846";
const CONTROL = "http://127.0.0.1:47848/control";
const CAPABILITIES = { "X-Quorvel-Capabilities": "hdgm-jpznq-t5" };
const ALERT_TITLE = "Quorvel · 盘口机会";
const LIVE_MS = 60_000;

let display;
let folders;
let programEnv;
let notifications; // the recorder's file: one JSON line per Notify call
let sound; // the null sink's monitor, recorded: { bytes(), loudSince(offset) }
let session;

const helpers = [];

/** Spawns a helper that ends with the test; its standard output goes to `onOut` when given. */
function helper(command, args, env, onOut) {
  const child = spawn(command, args, {
    env: { ...process.env, ...env },
    stdio: ["ignore", onOut ? "pipe" : "ignore", "ignore"],
  });
  helpers.push(child);
  if (onOut) child.stdout.on("data", onOut);
  return child;
}

async function privateBus(dir) {
  const address = `unix:path=${dir}/bus`;
  helper("dbus-daemon", ["--nofork", "--nopidfile", `--config-file=${ROOT}/tests/support/private-bus.conf`, `--address=${address}`], {});
  await waitFor(() => existsSync(`${dir}/bus`), "the private session bus");
  return address;
}

async function hasOwner(bus, name) {
  const child = spawn("gdbus", ["call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
    "--method", "org.freedesktop.DBus.NameHasOwner", name], { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus }, stdio: ["ignore", "pipe", "ignore"] });
  let out = "";
  child.stdout.on("data", (c) => (out += c));
  await new Promise((resolve) => child.on("exit", resolve));
  return out.includes("true");
}

async function startKeyring(bus, dir) {
  mkdirSync(`${dir}/keyring`, { recursive: true });
  const keyring = spawn("gnome-keyring-daemon", ["--foreground", "--unlock", "--components=secrets"], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus, XDG_DATA_HOME: `${dir}/keyring` },
    stdio: ["pipe", "ignore", "ignore"],
  });
  helpers.push(keyring);
  keyring.stdin.end("live-test-keyring");
  await waitFor(() => hasOwner(bus, "org.freedesktop.secrets"), "the keyring on the private bus");
}

async function startRecorder(bus, file) {
  helper(RECORDER, [file], { DBUS_SESSION_BUS_ADDRESS: bus });
  await waitFor(() => hasOwner(bus, "org.freedesktop.Notifications"), "the notification daemon");
}

async function startSound(dir) {
  const pulse = join(dir, "pulse");
  mkdirSync(pulse, { recursive: true });
  const socket = join(pulse, "native");
  helper("pulseaudio", ["-n", "--daemonize=no", "--system=false", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=false",
    "-L", "module-null-sink sink_name=chime rate=48000 channels=1 format=s16le",
    "-L", `module-native-protocol-unix auth-anonymous=1 socket=${socket}`],
  { HOME: pulse, XDG_RUNTIME_DIR: pulse, XDG_CONFIG_HOME: `${pulse}/config`, PULSE_RUNTIME_PATH: pulse,
    PULSE_STATE_PATH: `${pulse}/state`, DBUS_SESSION_BUS_ADDRESS: `unix:path=${pulse}/no-bus` });
  await waitFor(() => existsSync(socket), "the sound server");
  const server = `unix:${socket}`;
  const chunks = [];
  let total = 0;
  // Samples of the monitor: a chime shows as samples far from silence.
  helper("parec", ["--server", server, "-d", "chime.monitor", "--format=s16le", "--rate=48000", "--channels=1", "--raw"], {},
    (chunk) => {
      chunks.push({ at: total, chunk });
      total += chunk.length;
    });
  return {
    server,
    bytes: () => total,
    loudSince(offset) {
      let loud = 0;
      for (const { at, chunk } of chunks) {
        if (at + chunk.length <= offset) continue;
        for (let i = 0; i + 1 < chunk.length; i += 2) if (Math.abs(chunk.readInt16LE(i)) > 1000) loud++;
      }
      return loud;
    },
  };
}

async function startService() {
  let out = "";
  const ready = new Promise((resolve, reject) => {
    const child = spawn(`${ROOT}/devservice/start.sh`, ["--tick-ms", "250"], { stdio: ["ignore", "pipe", "pipe"] });
    helpers.push(child);
    child.stdout.on("data", (c) => {
      out += c;
      const line = out.split("\n").find((l) => l.startsWith("devservice ready "));
      if (line) resolve(JSON.parse(line.slice("devservice ready ".length)));
    });
    child.on("exit", (code) => reject(new Error(`the local service ended (${code})`)));
  });
  return ready;
}

async function control(path, body) {
  const response = await fetch(`${CONTROL}${path}`, { method: "POST", body: JSON.stringify(body) });
  const json = await response.json();
  assert.ok(response.ok, `${path}: ${JSON.stringify(json)}`);
  return json;
}

async function serviceGet(path, token) {
  const response = await fetch(`${SERVICE}${path}`, { headers: { ...CAPABILITIES, authorization: `Bearer ${token}` } });
  assert.ok(response.ok, `${path}: ${response.status}`);
  return response.json();
}

before(async () => {
  assert.ok(RECORDER, "QUORVEL_NOTIFY_RECORDER names the recording notification daemon");
  display = await startScreen();
  folders = freshFolders();
  const bus = await privateBus(folders.root);
  await startKeyring(bus, folders.root);
  notifications = join(folders.root, "notifications.jsonl");
  await startRecorder(bus, notifications);
  sound = await startSound(folders.root);
  const ready = await startService();
  programEnv = { DBUS_SESSION_BUS_ADDRESS: bus, PULSE_SERVER: sound.server, SSL_CERT_FILE: ready.ca };
});

after(async () => {
  await session?.close();
  stopAll();
  for (const child of helpers) child.kill("SIGKILL");
});

// ---- the page, through the real window ----

/** Whether the page's visible text holds `text`. */
const pageShows = (text) => session.run(`return document.body.innerText.includes(args[0]);`, text);

const clickButton = (text) =>
  session.run(
    `const button = [...document.querySelectorAll("button")].find((b) => b.textContent.trim().startsWith(args[0]));
     if (!button) return false;
     button.click();
     return true;`,
    text,
  );

const signIn = () => session.signIn("demo", "quorvel-demo");

/** Opens a page of the sidebar. */
const openPage = (name) =>
  session.run(
    `const item = [...document.querySelectorAll(".sidebar .nav-item")].find((b) => b.textContent.trim().startsWith(args[0]));
     if (!item) return false;
     item.click();
     return true;`,
    name,
  );

/** The text of the sidebar's status. */
const statusText = () => session.run(`return document.querySelector(".sidebar-status")?.innerText ?? "";`);

const navCount = (name) =>
  session.run(
    `const item = [...document.querySelectorAll("nav .nav-item")].find((b) => b.textContent.includes(args[0]));
     return parseInt(item?.querySelector(".nav-count")?.textContent ?? "", 10);`,
    name,
  );

function diagnosticsEvents() {
  const dir = join(folders.data, "com.quorvel.hedge.preview", "diagnostics");
  const events = [];
  for (const name of existsSync(dir) ? readdirSync(dir) : []) {
    for (const line of readFileSync(join(dir, name), "utf8").split("\n")) {
      if (line.trim()) events.push(JSON.parse(line).event);
    }
  }
  return events;
}

function recordedNotifications() {
  if (!existsSync(notifications)) return [];
  return readFileSync(notifications, "utf8").split("\n").filter(Boolean).map((l) => JSON.parse(l));
}

/** A match on crown and ps3838 sharing a full-match line, kicking off well after the test. */
async function opportunityTarget() {
  const { accessToken } = await fetch(`${SERVICE}/v1/auth/login`, {
    method: "POST",
    headers: { ...CAPABILITIES, "content-type": "application/json" },
    body: JSON.stringify({ username: "demo", password: "quorvel-demo", remember: false }),
  }).then((r) => r.json());
  const board = await serviceGet("/v1/board-multi?singles=1", accessToken);
  const rows = [];
  for (let after = ""; ; ) {
    const page = await serviceGet(`/v1/events?view=multi${after ? `&after=${after}` : ""}`, accessToken);
    rows.push(...page.events);
    if (!page.next_after) break;
    after = page.next_after;
  }
  for (const match of board.matches) {
    if (match.kickoff_at_ms < Date.now() + 30 * 60_000) continue;
    const crown = match.members.find((m) => m.source === "crown");
    const ps = match.members.find((m) => m.source === "ps3838");
    if (!crown || !ps) continue;
    const line = match.lines.find(
      (l) => l.source === "crown" && l.period === "FT" && match.lines.some((o) => o.source === "ps3838" && o.period === "FT" && o.line === l.line),
    );
    const row = rows.find((r) => r.id === crown.event_key);
    if (line && row) return { event: crown.event_key, line: line.line, home: row.home, away: row.away };
  }
  throw new Error("no match on crown and ps3838 with a common line");
}

/** Crown's home side and ps3838's away side at 1.25 each: a total of 2.50, the best row. */
async function makeOpportunity(target) {
  const common = { event: target.event, period: "FT", line: target.line };
  await control("/quote", { ...common, source: "crown", home: 1.25, away: 0.9 });
  await control("/quote", { ...common, source: "ps3838", home: 0.9, away: 1.25 });
}

test("signed in as demo, the live market runs a minute without a fault and alerts a new opportunity", async () => {
  session = await Session.open(APP, display, folders, programEnv);
  await signIn();
  const signedInAt = Date.now();

  // (b) the connected status.
  await waitFor(async () => (await statusText()).includes("行情已连接"), "the connected status", 30_000);

  // The new-opportunity notification is off by default: turn it on in the settings page.
  assert.ok(await openPage("条件与提醒"));
  await waitFor(() => session.run(`return !!document.getElementById("radar-settings-title");`), "the settings page");
  assert.ok(
    await session.run(`
      const box = [...document.querySelectorAll("label")].find((l) => l.textContent.includes("Windows 系统通知"))?.querySelector("input");
      if (!box || box.checked) return false;
      box.click();
      return true;`),
  );
  assert.ok(await clickButton("保存"));
  await waitFor(() => pageShows("条件与提醒已保存。"), "the saved settings");

  // (f) monitor the first event of the list.
  assert.ok(await openPage("赛事行情"));
  const monitored = await waitFor(
    () =>
      session.run(`
        const button = document.querySelector('button[aria-label^="监控 "]:not([disabled])');
        if (!button) return null;
        const teams = button.getAttribute("aria-label").replace(/^监控 /, "");
        button.click();
        return teams;`),
    "an event to monitor",
  );
  await waitFor(async () => (await navCount("我的监控")) === 1, "one monitored event");

  // (c) a known opportunity, in the panel and on the opportunity page. The simulation moves the
  // odds on, so the quote is set again until both have shown it.
  const target = await opportunityTarget();
  const teams = `${target.home} 对 ${target.away}`;
  const soundFrom = sound.bytes();
  const seen = { panel: false, page: false };
  await waitFor(
    async () => {
      await makeOpportunity(target);
      const until = Date.now() + 8_000;
      while (Date.now() < until && !(seen.panel && seen.page)) {
        if (!seen.panel) {
          await openPage("赛事行情");
          seen.panel = await session.run(
            `return [...document.querySelectorAll(".opp-panel .opp-row")].some((r) => r.getAttribute("aria-label").startsWith(args[0] + "，总水 2.50"));`,
            teams,
          );
        } else {
          await openPage("盘口机会");
          seen.page = await session.run(
            `return [...document.querySelectorAll('section[aria-label="盘口机会"] tbody tr')].some((r) => r.innerText.includes(args[0]) && r.innerText.includes(args[1]) && r.innerText.includes("2.50"));`,
            target.home,
            target.away,
          );
        }
        await new Promise((resolve) => setTimeout(resolve, 250));
      }
      return seen.panel && seen.page;
    },
    "the opportunity in the panel and on the opportunity page",
    90_000,
  );
  await session.screenshot("live-opportunity.png");

  // (d) its alert: a notification on the private bus naming the match, and the chime on the sink.
  const notice = await waitFor(
    () => recordedNotifications().find((n) => n.summary === ALERT_TITLE && n.body.startsWith(`${teams} · 全场 `)),
    "the new-opportunity notification",
    30_000,
  );
  // The first of the two quotes may already make rows of this match with other platforms.
  const [, total] = notice.body.match(/ · 总水 (\d+\.\d+)(?: 等 \d+ 组)?$/) ?? [];
  assert.ok(Number(total) >= 1.93, notice.body);
  await waitFor(() => sound.loudSince(soundFrom) > 4_800, "the chime on the null sink", 30_000);

  // (e) a push publication changes the screen: saba's source health goes into maintenance and back.
  await control("/market", { status: { saba: "maintenance" } });
  await waitFor(() => pageShows("平台维护中"), "the maintenance notice", 30_000);
  await control("/market", { status: { saba: "ok" } });
  await waitFor(async () => !(await pageShows("平台维护中")), "the notice to go", 30_000);

  // (a) the live minute: no failed board request, no paused display, no disconnection.
  await waitFor(() => Date.now() - signedInAt >= LIVE_MS, "a minute of the live market", LIVE_MS + 5_000);
  const events = diagnosticsEvents();
  assert.ok(events.includes("connected"), "the diagnostics log records the connection");
  for (const bad of ["board_request_failed", "board_display_stale", "disconnected"]) {
    assert.equal(events.filter((e) => e === bad).length, 0, `no "${bad}" in the diagnostics log`);
  }
  // The simulation rate-limits a platform for a few seconds each cycle, and the status line shows
  // that notice meanwhile; the connected status must be back right after it.
  await waitFor(async () => /行情已连接/.test(await statusText()), "the connected status after the minute", 15_000);
  await session.screenshot("live-minute.png");

  // (f) monitoring and the settings survive a restart of the program.
  await session.run(`setTimeout(() => window.__QUORVEL__.invoke("plugin:window|close"), 100);`);
  await session.close();
  session = await Session.open(APP, display, folders, programEnv);
  await signIn();
  await waitFor(async () => (await navCount("我的监控")) === 1, "the monitored event after the restart");
  assert.ok(await openPage("我的监控"));
  const labels = () =>
    session.run(`return [...document.querySelectorAll("button[aria-label]")].map((b) => b.getAttribute("aria-label"));`);
  await waitFor(async () => (await labels()).includes(`取消监控 ${monitored}`), "the same event on the monitored page").catch(
    async (error) => {
      throw new Error(`${error.message}: ${monitored} among ${JSON.stringify(await labels())}`);
    },
  );
  assert.ok(await openPage("条件与提醒"));
  await waitFor(
    () =>
      session.run(
        `return [...document.querySelectorAll("label")].find((l) => l.textContent.includes("Windows 系统通知"))?.querySelector("input")?.checked === true;`,
      ),
    "the notification setting after the restart",
  );

  // (g) sign-out returns to the sign-in screen.
  assert.ok(await clickButton("退出登录"));
  await waitFor(() => session.run(`return !!document.getElementById("account-name");`), "the sign-in screen");
  await session.screenshot("live-signed-out.png");
});
