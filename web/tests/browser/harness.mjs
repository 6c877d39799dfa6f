// Runs a browser test file's scenarios: the built page served on loopback (static-server.mjs),
// one headless Chromium profile for them all, a line "ok - name" or "not ok - name" per scenario,
// and a failing exit code when any failed.
//   QUORVEL_DIST  the built page (default ../dist)
import { mkdtemp, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { serveStatic } from "./static-server.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
export const dist = process.env.QUORVEL_DIST ?? path.resolve(here, "../../../dist");

/** Runs each `scenarios[name](context, origin)` in turn; `options` go to the browser context. */
export async function runScenarios(scenarios, options = {}) {
  const userDataDir = await mkdtemp(path.join(os.tmpdir(), "quorvel-chromium-"));
  const server = await serveStatic(dist);
  const context = await chromium.launchPersistentContext(userDataDir, {
    ...options,
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  let failed = 0;
  try {
    for (const [name, run] of Object.entries(scenarios)) {
      try {
        await run(context, server.origin);
        console.log(`ok - ${name}`);
      } catch (error) {
        failed += 1;
        console.log(`not ok - ${name}\n${error?.stack ?? error}`);
      }
    }
  } finally {
    await context.close();
    await server.close();
    await rm(userDataDir, { recursive: true, force: true });
  }
  process.exitCode = failed ? 1 : 0;
}
