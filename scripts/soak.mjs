// The soak run behind scripts/soak.sh: the real program signed in as demo against the local
// service's live simulation for MINUTES minutes, while each fault knob of the service is injected
// in turn. After each fault the product must recover: connected again, a fresh board, no refusal.
//   node scripts/soak.mjs MINUTES   (env: QUORVEL_APP, the program)
import { spawn } from "node:child_process";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { setTimeout as sleep } from "node:timers/promises";
import { APP, Session, freshFolders, startScreen, stopAll, waitFor } from "../tests/e2e/harness.mjs";

const ROOT = fileURLToPath(new URL("..", import.meta.url));
const CONTROL = "http://127.0.0.1:47848/control";
const minutes = Number(process.argv[2] ?? "10");
const RECOVERY_MS = 60_000;

async function control(method, path, body) {
  const response = await fetch(`${CONTROL}${path}`, { method, body: body === undefined ? undefined : JSON.stringify(body) });
  if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${await response.text()}`);
  return response.json();
}

// Each fault: what it does to the service, and (for a lasting one) how it is lifted.
const FAULTS = [
  { name: "push close with a code", push: true, inject: () => control("POST", "/push/action", { action: "close", code: 3000, reason: "soak" }) },
  { name: "push close without a code", push: true, inject: () => control("POST", "/push/action", { action: "close" }) },
  { name: "push terminate", push: true, inject: () => control("POST", "/push/action", { action: "terminate" }) },
  {
    name: "push stall (25 s of silence)",
    push: true,
    inject: async () => {
      await control("PUT", "/push", { silence: true });
      await sleep(25_000);
      await control("PUT", "/push", { silence: false });
    },
  },
  { name: "malformed push frame", push: true, inject: () => control("POST", "/push/action", { action: "malformed" }) },
  { name: "oversize push message", push: true, inject: () => control("POST", "/push/action", { action: "oversize" }) },
  { name: "HTTP 503 burst on the board (4 replies)", inject: () => control("POST", "/http-faults", { path: "/v1/board", status: 503, times: 4 }) },
  { name: "slow board replies (3 x 4 s)", inject: () => control("POST", "/http-faults", { path: "/v1/board", delay_ms: 4_000, times: 3 }) },
  { name: "access token expiry", inject: () => control("POST", "/tokens/expire", { username: "demo" }) },
  { name: "a new board", inject: () => control("POST", "/market", { new_board: true }) },
];

function startService() {
  return new Promise((resolve, reject) => {
    const child = spawn(`${ROOT}/devservice/start.sh`, ["--tick-ms", "250"], { stdio: ["ignore", "pipe", "ignore"] });
    let out = "";
    child.stdout.on("data", (c) => {
      out += c;
      const line = out.split("\n").find((l) => l.startsWith("devservice ready "));
      if (line) resolve({ child, ready: JSON.parse(line.slice("devservice ready ".length)) });
    });
    child.on("exit", (code) => reject(new Error(`the local service ended (${code})`)));
  });
}

/** Every diagnostics line of the program's processes so far. */
function diagnostics(folders) {
  const dir = join(folders.data, "com.quorvel.hedge.preview", "diagnostics");
  const lines = [];
  for (const name of existsSync(dir) ? readdirSync(dir) : []) {
    for (const line of readFileSync(join(dir, name), "utf8").split("\n")) if (line.trim()) lines.push(JSON.parse(line));
  }
  return lines.sort((a, b) => a.at_ms - b.at_ms);
}

function childrenOf(pid) {
  const out = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (ppid === pid) out.push(Number(entry));
    } catch {
      // the process ended meanwhile
    }
  }
  return out;
}

/** RSS in MB of the program and its descendants (the web and network processes). */
function programRss(driverPid) {
  let kb = 0;
  const stack = childrenOf(driverPid);
  while (stack.length > 0) {
    const pid = stack.pop();
    try {
      const status = readFileSync(`/proc/${pid}/status`, "utf8");
      kb += Number(status.match(/VmRSS:\s+(\d+)/)?.[1] ?? 0);
    } catch {
      continue;
    }
    stack.push(...childrenOf(pid));
  }
  return kb / 1024;
}

async function main() {
  const display = await startScreen();
  const folders = freshFolders();
  const service = await startService();
  const session = await Session.open(APP, display, folders, { SSL_CERT_FILE: service.ready.ca });
  const started = Date.now();
  await session.signIn("demo", "quorvel-demo");
  const healthy = () =>
    session.run(`const s = document.querySelector(".sidebar-status");
      return !!s && s.classList.contains("ok") && s.innerText.includes("行情已连接");`);
  await waitFor(healthy, "the connected workspace", 60_000);

  const driverPid = session.driver.child.pid;
  await waitFor(() => Date.now() - started >= 60_000, "the first minute", 70_000);
  const rssStart = programRss(driverPid);
  const end = started + minutes * 60_000;
  const windows = []; // [from, to] of each fault, to tell deserved refusals from others
  let faults = 0;
  let recovered = 0;

  for (let i = 0; Date.now() + 45_000 < end; i++) {
    const fault = FAULTS[i % FAULTS.length];
    const from = Date.now();
    faults++;
    await fault.inject();
    const lifted = Date.now();
    // Recovered: connected again (after a push fault, a new connection), the board fetched and
    // merged after the fault, and the workspace's status back to the connected one.
    const ok = await waitFor(async () => {
      const lines = diagnostics(folders);
      const after = lines.filter((l) => l.at_ms >= lifted);
      const board = after.filter((l) => ["board_http", "board_request_failed"].includes(l.event));
      const fresh = board.length > 0 && board[board.length - 1].event === "board_http";
      const reconnected = !fault.push || lines.some((l) => l.event === "connected" && l.at_ms >= from);
      return fresh && reconnected && (await healthy());
    }, fault.name, RECOVERY_MS).then(() => true, () => false);
    const took = Date.now() - from;
    windows.push([from, Date.now()]);
    if (ok) recovered++;
    console.log(`soak: fault ${faults} ${fault.name}: ${ok ? `recovered in ${(took / 1000).toFixed(1)} s` : "NOT recovered"}`);
    if (!ok) await session.screenshot(`soak-fault-${faults}.png`);
    // The market runs undisturbed until the next fault.
    const next = Math.min(end, Date.now() + 20_000);
    while (Date.now() < next) await sleep(500);
  }
  while (Date.now() < end) await sleep(500);

  const rssEnd = programRss(driverPid);
  const outside = (at) => !windows.some(([a, b]) => at >= a && at <= b);
  const refused = diagnostics(folders).filter((l) => l.event === "board_request_failed" && outside(l.at_ms)).length;
  await session.screenshot("soak-end.png");
  await session.close();
  service.child.kill("SIGTERM");
  stopAll();
  console.log(
    `soak: ${faults} faults, ${recovered} recovered, refused=${refused}, rss_start=${rssStart.toFixed(0)} MB, rss_end=${rssEnd.toFixed(0)} MB`,
  );
  process.exit(faults === recovered && refused === 0 ? 0 : 1);
}

main().catch((error) => {
  console.error(`soak: ${error.stack ?? error}`);
  stopAll();
  process.exit(2);
});
