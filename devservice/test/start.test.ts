import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Agent, request } from "node:https";
import { CAPS, ROOT, startTestService } from "./helpers.ts";

describe("start script", () => {
  it("creates its CA, prints the ready line and serves TLS with a certificate the CA vouches for", async () => {
    const certDir = join(mkdtempSync(join(tmpdir(), "devservice-start-")), "ca");
    const child = spawn(
      join(ROOT, "devservice/start.sh"),
      [
        "--http-port",
        "0",
        "--push-port",
        "0",
        "--control-port",
        "0",
        "--cert-dir",
        certDir,
        "--fixture",
        "--seed",
        "3",
      ],
      { stdio: ["ignore", "pipe", "pipe"] },
    );
    try {
      const line = await new Promise<string>((resolve, reject) => {
        let out = "";
        child.stdout.on("data", (d: Buffer) => {
          out += d.toString();
          const ready = out.split("\n").find((l) => l.startsWith("devservice ready "));
          if (ready !== undefined) resolve(ready);
        });
        child.on("exit", (code) => reject(new Error(`exited with ${code}`)));
        setTimeout(() => reject(new Error("no ready line")), 20_000).unref();
      });
      const ready = JSON.parse(line.slice("devservice ready ".length));
      assert.equal(ready.ca, join(certDir, "ca.pem"));
      assert.equal(ready.origin, "fixture");
      const state = await (await fetch(`${ready.control_url}/state`)).json();
      assert.equal(state.seed, 3);
      assert.deepEqual(state.ports, { http: ready.http, push: ready.push, control: ready.control });
      const res = await fetch(`${ready.base_url}/v1/auth/me`, { headers: CAPS });
      assert.equal(res.status, 401);
      // The push port verifies against the CA for 127.0.0.1 (a plain HTTPS request is answered 426).
      const { readFileSync } = await import("node:fs");
      const status = await new Promise<number>((resolve, reject) => {
        request(
          `https://127.0.0.1:${ready.push}/`,
          { agent: new Agent({ ca: readFileSync(ready.ca) }) },
          (r) => resolve(r.statusCode ?? 0),
        )
          .on("error", reject)
          .end();
      });
      assert.equal(status, 426);
    } finally {
      child.kill("SIGTERM");
      await new Promise((r) => child.once("exit", r));
    }
  });

  it("moves the market on its own timer in live mode, and keeps a fixture board fresh without moving it", async () => {
    const live = await startTestService({ tickMs: 50, origin: "collected" });
    const still = await startTestService({ tickMs: 0 });
    try {
      const board = async (svc: typeof live) => {
        const token = (await svc.login()).accessToken;
        return (await svc.call("GET", "/v1/board-multi?singles=1", { token })).body;
      };
      const [a0, b0] = [await board(live), await board(still)];
      await new Promise((r) => setTimeout(r, 1500));
      const [a1, b1] = [await board(live), await board(still)];
      assert.equal(a1.origin, "collected");
      assert.ok(a1.revision > a0.revision, "live odds did not move");
      assert.equal(b1.revision, b0.revision);
      assert.deepEqual(b1.matches, b0.matches);
      assert.ok(b1.computed_at_ms > b0.computed_at_ms, "fixture board not kept fresh");
    } finally {
      await live.close();
      await still.close();
    }
  });
});
