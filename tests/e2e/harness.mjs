// Test harness for the real program: a private X screen (Xvfb) with a window manager (openbox),
// per-test data and runtime folders, and WebKitWebDriver driving the program's own web view.
import { spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, chmodSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import http from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

export const APP = process.env.QUORVEL_APP;
export const E2E_APP = process.env.QUORVEL_E2E_APP;
export const ARTIFACTS = process.env.QUORVEL_E2E_ARTIFACTS ?? tmpdir();

const children = [];

/** Ends every process the harness started (the screen, the window manager, drivers, programs). */
export function stopAll() {
  for (const child of children) if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
}
process.on("exit", stopAll);

function track(child) {
  children.push(child);
  return child;
}

/** Starts Xvfb on a free display number and openbox on it; resolves with the DISPLAY text. */
export async function startScreen() {
  const xvfb = track(
    spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"], {
      stdio: ["ignore", "ignore", "ignore", "pipe"],
    }),
  );
  const display = await new Promise((resolve, reject) => {
    let text = "";
    xvfb.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve(":" + text.trim());
    });
    xvfb.on("exit", (code) => reject(new Error(`Xvfb ended (${code})`)));
  });
  const env = { ...process.env, DISPLAY: display };
  track(spawn("openbox", ["--sm-disable"], { env, stdio: "ignore" }));
  // The window manager is up once it has announced itself on the root window.
  await waitFor(async () => {
    const { stdout } = await runToEnd("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], { env });
    return stdout.includes("window id");
  }, "openbox");
  return display;
}

/** Fresh XDG_DATA_HOME and XDG_RUNTIME_DIR (0700) for one program's life. */
export function freshFolders() {
  const root = mkdtempSync(join(tmpdir(), "quorvel-e2e-"));
  const data = join(root, "data");
  const runtime = join(root, "runtime");
  mkdirSync(data);
  mkdirSync(runtime);
  chmodSync(runtime, 0o700);
  return { root, data, runtime };
}

export function appEnv(display, folders) {
  const env = { ...process.env, XDG_DATA_HOME: folders.data, XDG_RUNTIME_DIR: folders.runtime };
  if (display) env.DISPLAY = display;
  else delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  return env;
}

export async function freePort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

/** Runs a program to its end; resolves with {code, stdout, stderr}. */
export function runToEnd(command, args, options) {
  const child = track(spawn(command, args, { ...options, stdio: ["ignore", "pipe", "pipe"] }));
  let stdout = "";
  let stderr = "";
  child.stdout.on("data", (chunk) => (stdout += chunk));
  child.stderr.on("data", (chunk) => (stderr += chunk));
  return new Promise((resolve) => child.on("exit", (code) => resolve({ code, stdout, stderr })));
}

/** Starts a program in the background; `exited` resolves with its exit code. */
export function start(command, args, options) {
  const child = track(spawn(command, args, { ...options, stdio: ["ignore", "ignore", "pipe"] }));
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve(code ?? signal)));
  return { child, exited, stderr: () => stderr };
}

/** xdotool on the given display; resolves with its output lines. */
export async function xdotool(display, ...args) {
  const { stdout } = await runToEnd("xdotool", args, { env: { ...process.env, DISPLAY: display } });
  return stdout.split("\n").filter(Boolean);
}

/** Polls `probe` until it gives a truthy value or the time is up. */
export async function waitFor(probe, what, timeoutMs = 60000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

/** Windows whose title matches the pattern (xdotool regular expression). */
export async function windowsNamed(display, pattern) {
  return xdotool(display, "search", "--onlyvisible", "--name", pattern);
}

/** A local HTTP server that counts the requests it gets (nothing should reach it). */
export async function countingServer() {
  const hits = [];
  const server = http.createServer((request, response) => {
    hits.push(request.url);
    response.end("reached");
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    hits,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

/** A WebDriver session on the program, started by WebKitWebDriver with --automation. */
export class Session {
  /** `extraEnv` adds to (or replaces in) the program's environment. */
  static async open(app, display, folders, extraEnv = {}) {
    const port = await freePort();
    const env = { ...appEnv(display, folders), ...extraEnv };
    const driver = start("WebKitWebDriver", [`--port=${port}`], { env });
    const base = `http://127.0.0.1:${port}`;
    await waitFor(() => fetch(`${base}/status`).then((r) => r.ok, () => false), "WebKitWebDriver");
    const session = new Session(base, driver);
    const created = await session.#request("POST", "/session", {
      capabilities: {
        alwaysMatch: { "webkitgtk:browserOptions": { binary: app, args: ["--automation"] } },
      },
    });
    session.id = created.sessionId;
    await session.waitForPage();
    return session;
  }

  constructor(base, driver) {
    this.base = base;
    this.driver = driver;
  }

  async #request(method, path, body) {
    const response = await fetch(this.base + path, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  /** Runs an async script in the page: `body` gets `done` and returns through it. */
  run(body, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
        .then((value) => done({ value }), (error) => done({ error: String(error && error.stack || error) }));`;
    return this.#request("POST", `/session/${this.id}/execute/async`, { script, args }).then(
      (result) => {
        if (result && "error" in result) throw new Error(result.error);
        return result?.value;
      },
    );
  }

  async waitForPage() {
    await waitFor(
      () => this.run("return document.readyState === 'complete' && !!window.__QUORVEL__;").catch(() => false),
      "the start page",
    );
  }

  /** Signs in through the sign-in form once the page has finished restoring (the form is idle). */
  async signIn(username, password) {
    const shows = (text) => this.run(`return document.body.innerText.includes(args[0]);`, text);
    await waitFor(() => this.run(`return !!document.getElementById("account-name");`), "the sign-in form");
    await waitFor(async () => {
      if (await shows("退出登录")) return true;
      const sent = await this.run(
        `const form = document.querySelector("form.login-form");
         const name = document.getElementById("account-name");
         if (!form || form.getAttribute("aria-busy") === "true" || name.disabled) return false;
         const type = (input, value) => {
           Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, value);
           input.dispatchEvent(new Event("input", { bubbles: true }));
         };
         type(name, args[0]);
         type(document.getElementById("account-password"), args[1]);
         await new Promise((resolve) => setTimeout(resolve, 50));
         const submit = document.querySelector("button.login-submit");
         if (submit.disabled) return false;
         submit.click();
         return true;`,
        username,
        password,
      );
      if (sent) await waitFor(() => shows("退出登录"), "the workspace", 10_000).catch(() => false);
      return false;
    }, "the workspace", 45_000).catch(async (error) => {
      await this.screenshot("sign-in.png");
      throw new Error(`${error.message}; the page reads: ${await this.run("return document.body.innerText;")}`);
    });
  }

  async screenshot(name) {
    const base64 = await this.#request("GET", `/session/${this.id}/screenshot`);
    mkdirSync(ARTIFACTS, { recursive: true });
    const file = join(ARTIFACTS, name);
    writeFileSync(file, Buffer.from(base64, "base64"));
    return file;
  }

  async close() {
    await this.#request("DELETE", `/session/${this.id}`).catch(() => {});
    this.driver.child.kill("SIGTERM");
    await this.driver.exited;
  }
}

/** Settles a page promise as {ok} or {err} so a test can look at either. */
export const SETTLE = "const settle = (p) => p.then((ok) => ({ ok }), (err) => ({ err }));";
