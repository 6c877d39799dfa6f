// Push end to end: how long a publication takes from the local service to the page's store, in
// the real program and, beside it in the same run, in an anchor client. Prints figures as
// `name: value unit` (notes go to standard error); asserts nothing.
//
// The program (QUORVEL_APP, driven through WebKitWebDriver as the end-to-end tests do) signs in
// as demo and follows "leads:all" as it always does; a probe installed in its page notes when
// each payload has reached the store. The anchor is the npm `centrifuge` client in headless
// Chromium (/usr/bin/chromium), subscribed to the same channel, doing the same work per
// message: the JSON parse (inside the client) and the page's own leads check, bundled from
// web/src/market/leads.ts. The local service publishes at each rate through its
// publication-rate mode (POST /control/publish-rate); every publication carries its send time
// in whole Unix ms, so each latency is a whole number of ms (same clock, same machine).
//
// Figures: push_p50_ms_at_R, push_p99_ms_at_R, push_anchor_p50_ms_at_R, push_anchor_p99_ms_at_R
// for R in QUORVEL_BENCH_PUSH_RATES (default 500,2000,5000), then push_max_rate_per_s: the
// highest rate of the run (ramping on past the last one until the first failure) at which the
// program received every publication without the overload path (a "disconnected" payload with
// "overloaded" true, after which the page starts a new connection), found by a few more runs of
// the program alone between the highest rate held and the lowest one not held.
//
// Needs: a running local service on the program's ports, DISPLAY (an X screen with a window
// manager), a session bus with an unlocked keyring and SSL_CERT_FILE trusting the service's CA;
// bench/run.sh provides all of them. Run alone: see bench/README.md.
import http from "node:http";
import { createRequire } from "node:module";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { setTimeout as sleep } from "node:timers/promises";
import { Session, freshFolders, waitFor } from "../../tests/e2e/harness.mjs";

const ROOT = fileURLToPath(new URL("../..", import.meta.url));
const WEB = join(ROOT, "web");
const fromWeb = createRequire(join(WEB, "package.json"));

const APP = process.env.QUORVEL_APP ?? join(ROOT, "build/bench/src/main/quorvel");
const SERVICE = "http://127.0.0.1:47846";
const PUSH_URL = "wss://127.0.0.1:47847/connection/websocket";
const CONTROL = "http://127.0.0.1:47848/control";
const CAPABILITIES = "hdgm-jpznq-t5";
const CHANNEL = "leads:all";
const RATES = (process.env.QUORVEL_BENCH_PUSH_RATES ?? "500,2000,5000").split(",").map(Number);
const RAMP = [7500, 10_000, 15_000, 20_000, 30_000, 50_000];
const RUN_MS = Number(process.env.QUORVEL_BENCH_PUSH_S ?? 5) * 1000;
/** After a run, arrivals are collected once no client has received anything for this long. */
const QUIET_MS = 1000;
const DRAIN_LIMIT_MS = 15_000;

const note = (text) => process.stderr.write(`bench push: ${text}\n`);
const figure = (name, value, unit) => console.log(`${name}: ${value} ${unit}`);

async function control(method, path, body) {
  const response = await fetch(CONTROL + path, {
    method,
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!response.ok) throw new Error(`${method} ${path}: ${response.status}`);
  return response.json();
}

async function api(path, body, token) {
  const headers = { "X-Quorvel-Capabilities": CAPABILITIES, "Content-Type": "application/json" };
  if (token) headers.Authorization = `Bearer ${token}`;
  const response = await fetch(SERVICE + path, {
    method: "POST",
    headers,
    body: JSON.stringify(body),
  });
  if (!response.ok) throw new Error(`POST ${path}: ${response.status}`);
  return response.json();
}

/** The page's leads check as one script for the browser (global `quorvelChecks`). */
async function checksBundle() {
  const { build } = await import(pathToFileURL(fromWeb.resolve("vite")).href);
  const out = mkdtempSync(join(tmpdir(), "quorvel-push-bench-"));
  await build({
    configFile: false,
    root: WEB,
    logLevel: "warn",
    build: {
      outDir: out,
      emptyOutDir: true,
      minify: false,
      lib: {
        entry: join(WEB, "src/market/leads.ts"),
        name: "quorvelChecks",
        formats: ["iife"],
        fileName: () => "checks.js",
      },
    },
  });
  const text = readFileSync(join(out, "checks.js"), "utf8");
  rmSync(out, { recursive: true, force: true });
  return text;
}

// Installed in both pages: `record(data, arrivedAt)` keeps the latency of each benchmark
// publication and counts overload disconnections; `count()` tells how many arrived so far and
// `take()` hands the samples over and resets.
const COLLECTOR = `
  globalThis.__pushBench = {
    latencies: [], seqs: [], overloads: 0,
    record(data, arrivedAt) {
      if (data.type === "disconnected") {
        if (data.overloaded === true) this.overloads++;
        return;
      }
      const pub = data.type === "publication" && data.channel === "${CHANNEL}" ? data.publication : null;
      const leads = pub && pub.data;
      if (!leads || typeof leads.bench_seq !== "number") return;
      this.seqs.push(leads.bench_seq);
      this.latencies.push(arrivedAt - leads.computed_at_ms);
    },
    count() {
      return this.latencies.length;
    },
    take() {
      const taken = { latencies: this.latencies, seqs: this.seqs, overloads: this.overloads };
      this.latencies = []; this.seqs = []; this.overloads = 0;
      return taken;
    },
  };`;

/** The real program, signed in as demo, with the probe in its page. */
async function startProgram() {
  const session = await Session.open(APP, process.env.DISPLAY, freshFolders());
  await session.signIn("demo", "quorvel-demo");
  await session.run(`${COLLECTOR}
    window.__quorvelFeedProbe = (data) => globalThis.__pushBench.record(data, Date.now());
    return true;`);
  return {
    session,
    count: () => session.run("return globalThis.__pushBench.count();"),
    take: () => session.run("return globalThis.__pushBench.take();"),
    close: () => session.close(),
  };
}

/** The anchor: the centrifuge client in headless Chromium, with the page's leads check. */
async function startAnchor(origin) {
  const { chromium } = fromWeb("playwright-core");
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--ignore-certificate-errors"],
  });
  // Browsers cannot add headers to a WebSocket upgrade from script; the service asks for its
  // capability header there, so the browser context adds it to every request.
  const context = await browser.newContext({
    extraHTTPHeaders: { "X-Quorvel-Capabilities": CAPABILITIES },
  });
  const page = await context.newPage();
  // A loopback page: Chromium refuses connections from a public (or blank) page to loopback.
  const server = http.createServer((_request, response) =>
    response.end("<!doctype html><title>push anchor</title>"),
  );
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.addScriptTag({
    content: readFileSync(join(WEB, "node_modules/centrifuge/dist/centrifuge.js"), "utf8"),
  });
  await page.addScriptTag({ content: await checksBundle() });
  await page.addScriptTag({ content: COLLECTOR });
  const login = await api("/v1/auth/login", {
    username: "demo",
    password: "quorvel-demo",
    remember: false,
  });
  const token = login.accessToken;
  // The service takes the access token and the capability value in the connect command's data.
  const client = await page.evaluate(
    ({ url, token, channel, origin, capabilities }) =>
      new Promise((resolve, reject) => {
        const centrifuge = new Centrifuge(url, {
          data: { access_token: token, capabilities },
        });
        const sub = centrifuge.newSubscription(channel);
        sub.on("publication", (ctx) => {
          quorvelChecks.parseLeads(ctx.data, origin);
          globalThis.__pushBench.record(
            { type: "publication", channel, publication: { data: ctx.data } },
            Date.now(),
          );
        });
        let client = "";
        centrifuge.on("connected", (ctx) => (client = ctx.client));
        sub.on("subscribed", () => resolve(client));
        sub.on("error", (ctx) => reject(new Error(JSON.stringify(ctx.error))));
        centrifuge.on("error", (ctx) => reject(new Error(JSON.stringify(ctx.error))));
        sub.subscribe();
        centrifuge.connect();
      }),
    { url: PUSH_URL, token, channel: CHANNEL, origin, capabilities: CAPABILITIES },
  );
  // The service drops a push connection whose authorisation is not renewed within a minute.
  const renew = setInterval(
    () => void api("/v1/realtime/renew", { client_id: client }, token).catch(() => undefined),
    15_000,
  );
  return {
    count: () => page.evaluate(() => globalThis.__pushBench.count()),
    take: () => page.evaluate(() => globalThis.__pushBench.take()),
    close: async () => {
      clearInterval(renew);
      await browser.close();
      server.close();
    },
  };
}

/** The program's page follows the leads channel (after sign-in, or again after a restart). */
async function programSubscribed() {
  await waitFor(async () => {
    const state = await control("GET", "/state");
    return state.clients.some((c) => c.user === "demo" && c.channels.includes(CHANNEL));
  }, "the program's leads subscription");
}

function percentile(sorted, p) {
  if (sorted.length === 0) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

/** One rate: publish for RUN_MS, wait for the stragglers, collect both sides. */
async function runRate(rate, clients) {
  for (const c of clients) await c.take();
  await control("POST", "/publish-rate", { rate, duration_ms: RUN_MS });
  await sleep(RUN_MS);
  let state = await control("GET", "/publish-rate");
  while (state.running) {
    await sleep(200);
    state = await control("GET", "/publish-rate");
  }
  // Late arrivals: wait until every client has them all, or has received nothing for a while.
  const deadline = Date.now() + DRAIN_LIMIT_MS;
  let counts = [];
  let quietSince = Date.now();
  while (Date.now() < deadline) {
    await sleep(250);
    const now = [];
    for (const c of clients) now.push(await c.count());
    if (now.every((n) => n >= state.sent)) break;
    if (now.some((n, i) => n !== counts[i])) quietSince = Date.now();
    else if (Date.now() - quietSince >= QUIET_MS) break;
    counts = now;
  }
  const results = [];
  for (const c of clients) {
    const taken = await c.take();
    const sorted = Float64Array.from(taken.latencies).sort();
    results.push({
      received: new Set(taken.seqs).size,
      overloads: taken.overloads,
      p50: percentile(sorted, 50),
      p99: percentile(sorted, 99),
      max: sorted.length ? sorted[sorted.length - 1] : NaN,
    });
  }
  return { sent: state.sent, results };
}

async function main() {
  const origin = (await control("GET", "/state")).origin;
  note(`starting the program (${APP}) and signing in`);
  const program = await startProgram();
  await programSubscribed();
  note("starting the anchor (centrifuge in headless Chromium)");
  const anchor = await startAnchor(origin);
  let maxHeld = 0;
  const failed = [];
  try {
    await sleep(2000);
    for (const rate of RATES) {
      const { sent, results } = await runRate(rate, [program, anchor]);
      const [ours, theirs] = results;
      note(
        `${rate}/s: sent ${sent}; program received ${ours.received}, overloads ${ours.overloads}, ` +
          `max ${ours.max} ms; anchor received ${theirs.received}, max ${theirs.max} ms`,
      );
      figure(`push_p50_ms_at_${rate}`, ours.p50, "ms");
      figure(`push_p99_ms_at_${rate}`, ours.p99, "ms");
      figure(`push_anchor_p50_ms_at_${rate}`, theirs.p50, "ms");
      figure(`push_anchor_p99_ms_at_${rate}`, theirs.p99, "ms");
      const held = ours.overloads === 0 && ours.received === sent;
      if (held) maxHeld = Math.max(maxHeld, rate);
      else {
        failed.push(rate);
        await programSubscribed();
      }
    }
    // The program alone from here: past the measured rates until the first rate it does not hold,
    // then a few halvings of the gap between the highest rate held and the lowest one not held.
    const tryRate = async (rate) => {
      const { sent, results } = await runRate(rate, [program]);
      const [ours] = results;
      const achieved = Math.round(sent / (RUN_MS / 1000));
      note(
        `${rate}/s: sent ${sent} (${achieved}/s); program received ${ours.received}, ` +
          `overloads ${ours.overloads}, p99 ${ours.p99} ms`,
      );
      const held = ours.overloads === 0 && ours.received === sent;
      if (!held) await programSubscribed();
      // The service itself may fall short of a high rate: credit only what it really sent.
      return held ? achieved : null;
    };
    let lowestFailed = Math.min(...failed);
    if (!Number.isFinite(lowestFailed)) {
      for (const rate of RAMP.filter((r) => r > maxHeld)) {
        const achieved = await tryRate(rate);
        if (achieved === null) {
          lowestFailed = rate;
          break;
        }
        maxHeld = achieved;
      }
    }
    for (let step = 0; step < 3 && Number.isFinite(lowestFailed); step++) {
      const rate = Math.round((maxHeld + lowestFailed) / 200) * 100;
      if (rate <= maxHeld || rate >= lowestFailed) break;
      const achieved = await tryRate(rate);
      if (achieved === null) lowestFailed = rate;
      else maxHeld = achieved;
    }
    figure("push_max_rate_per_s", maxHeld, "per s");
  } finally {
    await anchor.close();
    await program.close();
  }
}

main().then(
  () => process.exit(0),
  (error) => {
    note(`failed: ${error.stack ?? error}`);
    process.exit(1);
  },
);
