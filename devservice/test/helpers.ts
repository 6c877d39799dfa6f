// Starts the service in this process on free loopback ports, with a throwaway CA.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve, dirname } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { WebSocket } from "ws";
import { loadAccounts } from "../src/accounts.ts";
import { startService, type Running, type StartOptions } from "../src/server.ts";

export const CAPS = { "X-Quorvel-Capabilities": "hdgm-jpznq-t5" };
export const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

let certDir: string | undefined;
export function testCertDir(): string {
  if (certDir === undefined) {
    certDir = join(mkdtempSync(join(tmpdir(), "devservice-ca-")), "ca");
    execFileSync(join(ROOT, "scripts/make-dev-ca.sh"), [certDir], { stdio: "ignore" });
  }
  return certDir;
}

/** Replies are probed loosely in tests: a wrong shape fails the assertion that reads it. */
export type Obj = Record<string, any>;

export interface TestService extends Running {
  base: string;
  control: string;
  pushUrl: string;
  ca: Buffer;
  /** HTTP request to the API with the capability header; answers status, headers and parsed body. */
  call(
    method: string,
    path: string,
    opts?: { token?: string; body?: unknown; headers?: Record<string, string> },
  ): Promise<{ status: number; body: any; headers: Headers; raw: string }>;
  ctl(method: string, path: string, body?: unknown): Promise<any>;
  login(username?: string, password?: string): Promise<Obj>;
}

export async function startTestService(over: Partial<StartOptions> = {}): Promise<TestService> {
  const accounts = loadAccounts(join(ROOT, "devservice/config/accounts.json"));
  if (typeof accounts === "string") throw new Error(accounts);
  const now = Date.now();
  const options: StartOptions = {
    host: "127.0.0.1",
    httpPort: 0,
    pushPort: 0,
    controlPort: 0,
    certDir: testCertDir(),
    tickMs: 0,
    seed: 7,
    matches: 24,
    origin: "fixture",
    multi: true,
    windowMs: 21_600_000,
    firstKickoffAt: now + 30 * 60_000,
    ...over,
  };
  const running = await startService(accounts, options);
  const base = `http://127.0.0.1:${running.ports.http}`;
  const control = `http://127.0.0.1:${running.ports.control}`;
  const svc: TestService = {
    ...running,
    base,
    control,
    pushUrl: `wss://127.0.0.1:${running.ports.push}/connection/websocket`,
    ca: readFileSync(join(options.certDir, "ca.pem")),
    async call(method, path, opts = {}) {
      const headers: Record<string, string> = { ...CAPS, ...(opts.headers ?? {}) };
      if (opts.token !== undefined) headers.Authorization = `Bearer ${opts.token}`;
      if (opts.body !== undefined) headers["Content-Type"] = "application/json";
      const res = await fetch(base + path, {
        method,
        headers,
        body: opts.body === undefined ? undefined : JSON.stringify(opts.body),
      });
      const raw = await res.text();
      let body: unknown;
      try {
        body = JSON.parse(raw);
      } catch {
        body = undefined;
      }
      return { status: res.status, body, headers: res.headers, raw };
    },
    async ctl(method, path, body) {
      const res = await fetch(control + path, {
        method,
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      return res.json();
    },
    async login(username = "demo", password = "quorvel-demo") {
      const r = await svc.call("POST", "/v1/auth/login", {
        body: { username, password, remember: false },
      });
      if (r.status !== 200) throw new Error(`login ${username}: ${r.status}`);
      return r.body as Obj;
    },
  };
  return svc;
}

/** A plain WebSocket client of the push channel that collects every JSON line it receives. */
export class PushClient {
  readonly ws: WebSocket;
  readonly lines: Obj[] = [];
  readonly frames: string[] = [];
  closed: { code: number; reason: string } | null = null;
  error: Error | null = null;
  private waiters: (() => void)[] = [];
  private nextId = 1;

  constructor(svc: TestService, opts: { caps?: boolean; maxPayload?: number } = {}) {
    this.ws = new WebSocket(svc.pushUrl, {
      ca: svc.ca,
      headers: opts.caps === false ? {} : CAPS,
      maxPayload: opts.maxPayload ?? 20 * 1024 * 1024,
    });
    this.ws.on("message", (data, isBinary) => {
      if (!isBinary) {
        const text = (data as Buffer).toString();
        this.frames.push(text);
        for (const line of text.split("\n")) this.lines.push(JSON.parse(line) as Obj);
      }
      this.wake();
    });
    this.ws.on("close", (code, reason) => {
      this.closed = { code, reason: reason.toString() };
      this.wake();
    });
    this.ws.on("error", (e) => {
      this.error = e;
      this.wake();
    });
  }

  opened(): Promise<void> {
    return new Promise((resolve, reject) => {
      this.ws.once("open", () => resolve());
      this.ws.once("error", reject);
      this.ws.once("unexpected-response", (_req, res) =>
        reject(new Error(`upgrade answered ${res.statusCode}`)),
      );
    });
  }

  send(cmd: Obj): number {
    const id = this.nextId++;
    this.ws.send(JSON.stringify({ ...cmd, id }));
    return id;
  }

  async connect(token: string): Promise<Obj> {
    this.ws.send(
      JSON.stringify({
        connect: { data: { access_token: token, capabilities: "hdgm-jpznq-t5" } },
        id: this.nextId++,
      }),
    );
    return this.waitFor((l) => l.id === 1);
  }

  async subscribe(channel: string, extra: Obj = {}): Promise<Obj> {
    const id = this.send({ subscribe: { channel, ...extra } });
    return this.waitFor((l) => l.id === id);
  }

  private wake(): void {
    const w = this.waiters;
    this.waiters = [];
    for (const f of w) f();
  }

  /** Waits for a received line matching `pred` (searching every line so far). */
  async waitFor(pred: (l: Obj) => boolean, ms = 3000): Promise<Obj> {
    const deadline = Date.now() + ms;
    for (;;) {
      const hit = this.lines.find(pred);
      if (hit !== undefined) return hit;
      if (Date.now() > deadline) throw new Error(`no matching push message within ${ms} ms`);
      await new Promise<void>((r) => {
        this.waiters.push(r);
        setTimeout(r, 50);
      });
    }
  }

  async waitClosed(ms = 3000): Promise<{ code: number; reason: string }> {
    const deadline = Date.now() + ms;
    while (this.closed === null) {
      if (Date.now() > deadline) throw new Error("socket not closed");
      await new Promise((r) => setTimeout(r, 20));
    }
    return this.closed;
  }

  close(): void {
    this.ws.terminate();
  }
}

/** The page's market checks (web/src/market), which some suites feed the service's replies to. */
const PAGE_MARKET = join(ROOT, "web/src/market");

/** True when every named module of the page's market checks is in the tree. */
export function pageModulesPresent(modules: readonly string[]): boolean {
  return modules.every((m) => existsSync(join(PAGE_MARKET, `${m}.ts`)));
}

/** The named modules of the page's market checks, merged into one object typed as `T`. */
export async function loadPageModules<T>(modules: readonly string[]): Promise<T> {
  const parts = await Promise.all(
    modules.map((m) => import(pathToFileURL(join(PAGE_MARKET, `${m}.ts`)).href)),
  );
  return Object.assign({}, ...parts) as T;
}

/** The board state of the page's market checks, as far as these tests read it. */
export interface PageBoardState {
  loaded: boolean;
  revision: number;
  id: string;
  matches: ReadonlyMap<string, Obj>;
  error: string;
}

/** The functions of the page's market checks that these tests call (see `loadPageModules`). */
export interface PageMarket {
  checkDirectoryRow(
    row: unknown,
    seen: Set<string>,
    multi: boolean,
    allowed: readonly string[],
  ): Obj;
  emptyBoard(available?: boolean): PageBoardState;
  applyBoardPayload(
    state: PageBoardState,
    reply: unknown,
    origin: string,
    receivedAt: number,
    multi: boolean,
    allowed: readonly string[],
  ): { state: PageBoardState; changed: boolean };
  parseLeads(reply: unknown, origin: string): Obj;
  groupDirectory(rows: readonly Obj[]): ReadonlyMap<string, Obj>;
  eventItems(groups: ReadonlyMap<string, Obj>): readonly Obj[];
  boardOpportunities(items: readonly Obj[], matches: ReadonlyMap<string, Obj>, now: number): Obj[];
  scopeOpportunities(
    rows: readonly Obj[],
    settings: Obj,
    monitored: ReadonlySet<string>,
    now: number,
  ): { allRows: readonly Obj[] };
  sourceHealthNotices(
    rows: Iterable<Obj>,
    now: number,
    platforms?: readonly string[],
  ): (Obj & { kind: string; text: string })[];
  platformLabel(id: string): string;
}

/** The page's default opportunity settings. */
export const PAGE_DEFAULT_SETTINGS = {
  minTotal: 1.93,
  minLow: 0.88,
  withinMinutes: 0,
  scope: "all",
};
