// The HTTP API: account requests under /v1/auth and /v1/protected-check, market requests under
// /v1/. Every request must carry the capability header; market requests need a valid bearer
// token of an account with the market permission.
import type { IncomingMessage, ServerResponse } from "node:http";
import type { Account } from "./accounts.ts";
import type { TokenReply } from "./auth.ts";
import { CAPABILITIES } from "./capabilities.ts";
import { type HttpFault, wireBody } from "./faults.ts";
import { redact } from "./log.ts";
import { tokenFingerprint } from "./random.ts";
import { changeSelection, selectionJson } from "./market/selection.ts";
import {
  type Json,
  type JsonObject,
  boardReply,
  channelOf,
  directoryPage,
  findGroup,
  healthOf,
  leadsReply,
  snapshotReply,
} from "./market/views.ts";
import type { Service } from "./service.ts";
import type { PushServer } from "./push.ts";

const MAX_BODY = 64 * 1024;

export interface Reply {
  status: number;
  body: Json;
}

export interface Request {
  method: string;
  path: string;
  query: URLSearchParams;
  headers: IncomingMessage["headers"];
  body: Json | undefined;
  /** Set once the bearer token was checked. */
  account?: Account;
}

const ok = (body: Json): Reply => ({ status: 200, body });
const fail = (status: number, error: string): Reply => ({ status, body: { error } });

function tokensJson(t: TokenReply): JsonObject {
  return { user: { ...t.user }, accessToken: t.accessToken, refreshToken: t.refreshToken };
}

function bearerOf(req: Request): string | null {
  const h = req.headers.authorization;
  return typeof h === "string" && h.startsWith("Bearer ") ? h.slice(7) : null;
}

function text(body: Json | undefined, key: string): string | null {
  if (body === null || body === undefined || typeof body !== "object" || Array.isArray(body))
    return null;
  const v = body[key];
  return typeof v === "string" ? v : null;
}

export class Api {
  constructor(
    private svc: Service,
    private push: () => PushServer | undefined,
  ) {}

  /** Routes one request to its handler. */
  route(req: Request): Reply {
    if (req.headers["x-quorvel-capabilities"] !== CAPABILITIES) return fail(426, "capabilities");
    const { method, path } = req;
    const auth = this.svc.auth;
    if (method === "POST" && path === "/v1/auth/login") {
      const username = text(req.body, "username");
      const password = text(req.body, "password");
      if (username === null || password === null)
        return fail(400, "username and password required");
      const r = auth.login(username, password);
      if (r === "rate_limited") return fail(429, "too many attempts");
      if (r === "unauthorized") return fail(401, "invalid credentials");
      return ok(tokensJson(r));
    }
    if (method === "POST" && path === "/v1/auth/refresh") {
      const token = text(req.body, "refreshToken");
      if (token === null) return fail(400, "refreshToken required");
      const r = auth.rotate(token);
      return r === "unauthorized" || r === "rate_limited"
        ? fail(401, "refresh token invalid")
        : ok(tokensJson(r));
    }
    if (method === "POST" && path === "/v1/auth/logout") {
      const token = text(req.body, "refreshToken");
      if (token === null) return fail(400, "refreshToken required");
      auth.revoke(token);
      return ok({ ok: true });
    }

    const token = bearerOf(req);
    const account = token === null ? undefined : auth.bearer(token);
    if (account === undefined) return fail(401, "access token invalid");
    req.account = account;
    if (method === "GET" && path === "/v1/auth/me")
      return ok({ user: { ...auth.userRecord(account) } });
    if (!account.permissions.includes("market:read")) return fail(403, "no market permission");
    if (method === "GET" && path === "/v1/protected-check")
      return ok({ data: `账号 ${account.username} 的行情权限有效。` });
    return this.market(req, account);
  }

  private market(req: Request, a: Account): Reply {
    const svc = this.svc;
    const view = svc.view(a);
    const { method, path, query } = req;
    const now = svc.now();
    if (method === "GET" && path === "/v1/events") {
      const limit = Math.min(100, Math.max(1, Number(query.get("limit") ?? "100") || 100));
      return ok(
        directoryPage(
          svc.sim,
          view,
          {
            after: query.get("after") ?? "",
            view: query.get("view") ?? "",
            since: query.get("since") ?? "",
            limit,
          },
          svc.origin,
        ),
      );
    }
    if (path === "/v1/subscriptions" && method === "GET")
      return ok(selectionJson(svc.selection(a.id)));
    if (path === "/v1/subscriptions" && method === "POST") {
      const r = changeSelection(svc.selection(a.id), req.body, (id) => {
        const g = findGroup(svc.sim, view, id);
        return g === null ? null : { kind: g.kind, channel: channelOf(g) };
      });
      if (!r.ok) return fail(r.status, r.error);
      svc.setSelection(a.id, r.record);
      this.push()?.revokeStale(a.id);
      return ok(selectionJson(r.record));
    }
    if (method === "GET" && path === "/v1/sources/status") {
      return ok({ sources: healthOf(svc.sim, view.sources), server_time_ms: now });
    }
    if (method === "GET" && (path === "/v1/board" || path === "/v1/board-multi")) {
      const multi = path === "/v1/board-multi";
      if (multi && !svc.multi) return fail(404, "multi-platform board not offered");
      const boardView = multi
        ? view
        : {
            ...view,
            multi: false,
            sources: view.sources.filter((p) => p === "crown" || p === "ps3838"),
          };
      if (!svc.boardReady)
        return ok({
          protocol: 1,
          type: multi ? "board-multi" : "board",
          origin: svc.origin,
          ready: false,
        });
      const sinceText = query.get("since");
      const since =
        sinceText !== null && /^(0|[1-9][0-9]{0,18})$/.test(sinceText) ? Number(sinceText) : null;
      // A growing board lists its next matches for a reader that holds the whole board.
      svc.growth?.beforeRead(since, query.get("board") ?? "");
      const reply = boardReply(
        svc.sim,
        boardView,
        {
          since,
          board: query.get("board") ?? "",
          diff: query.get("diff") === "1",
          singles: query.get("singles") === "1",
        },
        svc.origin,
        now,
      );
      return ok(reply);
    }
    if (method === "GET" && path === "/v1/leads") {
      if (!(a.sources.includes("crown") && a.sources.includes("ps3838")))
        return fail(403, "leads need crown and ps3838");
      return ok(leadsReply(svc.sim, svc.origin));
    }
    const snap = /^\/v1\/(events|matches)\/([^/]+)\/snapshot$/.exec(path);
    if (method === "GET" && snap !== null) {
      const kind = snap[1] === "events" ? "event" : "match";
      const id = snap[2];
      const g = findGroup(svc.sim, view, id);
      if (g === null || g.kind !== kind) return fail(404, "unknown event");
      const sel = svc.selection(a.id).events.find((e) => e.event_id === id && e.kind === kind);
      const generation = req.headers["x-subscription-generation"];
      if (sel === undefined || sel.generation !== generation)
        return fail(409, "subscription generation changed");
      return ok(snapshotReply(svc.sim, g, sel.generation, svc.origin, now));
    }
    if (method === "POST" && path === "/v1/realtime/renew") {
      const clientId = text(req.body, "client_id");
      if (clientId === null) return fail(400, "client_id required");
      const r = this.push()?.renew(clientId, a.id) ?? "unknown";
      if (r === "unknown") return fail(404, "unknown client");
      if (r === "forbidden") return fail(403, "client of another account");
      return ok({ server_time_ms: now, expires_in_ms: svc.push.auth_ttl_ms });
    }
    return fail(404, "not found");
  }

  /** The node:http request listener: reads the body, applies fault knobs, logs, answers. */
  listener(): (req: IncomingMessage, res: ServerResponse) => void {
    return (req, res) => {
      void this.serve(req, res).catch((e: unknown) => {
        this.svc.log.add("http", { error: String(e) });
        if (!res.headersSent) res.writeHead(500).end();
        else res.destroy();
      });
    };
  }

  private async serve(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const method = req.method ?? "GET";
    const target = req.url ?? "/";
    const url = new URL(target, "http://127.0.0.1");
    const raw = await readBody(req);
    let body: Json | undefined;
    let reply: Reply | undefined;
    if (raw === "too_large") reply = fail(413, "body too large");
    else if (raw.length > 0) {
      try {
        body = JSON.parse(raw.toString("utf8")) as Json;
      } catch {
        reply = fail(400, "body is not JSON");
      }
    }
    const request: Request = {
      method,
      path: url.pathname,
      query: url.searchParams,
      headers: req.headers,
      body,
    };
    const rule = this.svc.httpFaults.take(method, target);
    if (rule?.delay_ms !== undefined) await sleep(rule.delay_ms);
    if (reply === undefined)
      reply = rule?.status !== undefined ? fail(rule.status, "injected") : this.route(request);
    this.record(request, target, reply.status, rule);
    send(res, reply, rule);
  }

  private record(req: Request, target: string, status: number, rule: HttpFault | undefined): void {
    const token = bearerOf(req);
    const entry: JsonObject = {
      method: req.method,
      path: target,
      status,
      capabilities: req.headers["x-quorvel-capabilities"] === CAPABILITIES,
      bearer: token === null ? null : `sha256:${tokenFingerprint(token)}`,
      user: req.account?.username ?? null,
      content_type: req.headers["content-type"] ?? null,
      accept_encoding: req.headers["accept-encoding"] ?? null,
    };
    const generation = req.headers["x-subscription-generation"];
    if (typeof generation === "string") entry.generation = generation;
    if (req.body !== undefined) entry.body = redact(req.body);
    if (rule !== undefined) entry.fault = { ...rule };
    this.svc.log.add("http", entry);
  }
}

function send(res: ServerResponse, reply: Reply, rule: HttpFault | undefined): void {
  const wire = wireBody(JSON.stringify(reply.body), rule);
  res.writeHead(reply.status, { ...wire.headers, "content-length": String(wire.bytes.length) });
  if (wire.truncate) {
    res.write(wire.bytes.subarray(0, Math.floor(wire.bytes.length / 2)), () => res.destroy());
  } else {
    res.end(wire.bytes);
  }
}

function readBody(req: IncomingMessage): Promise<Buffer | "too_large"> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    let size = 0;
    let tooLarge = false;
    req.on("data", (c: Buffer) => {
      size += c.length;
      if (size > MAX_BODY) tooLarge = true;
      else chunks.push(c);
    });
    req.on("end", () => resolve(tooLarge ? "too_large" : Buffer.concat(chunks)));
    req.on("error", reject);
  });
}

export function sleep(ms: number): Promise<void> {
  return new Promise((r) => setTimeout(r, ms));
}
