// The control endpoint for tests, on its own loopback port:
//   GET    /control/state                      ports, mode, board and directory revisions, push clients
//   GET    /control/log?since=SEQ&kind=K       logged requests and push commands after SEQ (kind http|ws|control)
//   DELETE /control/log                        clears the log
//   POST   /control/http-faults  {rule}        adds an HTTP fault rule (see faults.ts); DELETE clears them all
//   PUT    /control/push        {settings}     merges push settings (upgrade, connect, silence, ping_ms, ...)
//   POST   /control/push/action {action,...}   close/terminate/disconnect/unsubscribe/oversize/malformed/bad_json/binary/ping_frame/pong_frame/publish
//   POST   /control/tick        {steps}        advances the market (fixture mode has no timer)
//   POST   /control/quote       {event,source,home,away,[period,line]}  sets one line's odds (event: a directory row id)
//   POST   /control/market      {...}          multi, origin, board_ready, new_board, reset_epoch (a channel:
//                                              its positions can no longer be recovered), clock_offset_ms,
//                                              status:{platform:status}
//   POST   /control/accounts    {username,...} changes an account at run time: sources, permissions, disabled
//   POST   /control/tokens/expire {username?}  makes access tokens invalid now
//   POST   /control/reset                      clears faults, push settings and the log
//   POST   /control/publish-rate {rate,duration_ms}  publishes leads at `rate` per second for a while
//                                              (benchmarks; see ratePublisher.ts); GET: the run's state
import type { IncomingMessage, ServerResponse } from "node:http";
import { isPlatform, orderedPlatforms } from "./accounts.ts";
import { DEFAULT_PUSH, type PushSettings, checkHttpFault } from "./faults.ts";
import type { Json, JsonObject } from "./market/views.ts";
import type { PushAction, PushServer } from "./push.ts";
import { MAX_DURATION_MS, MAX_RATE, RatePublisher } from "./ratePublisher.ts";
import type { Service } from "./service.ts";

export interface Ports {
  http: number;
  push: number;
  control: number;
}

type Reply = { status: number; body: Json };
const ok = (body: Json = { ok: true }): Reply => ({ status: 200, body });
const bad = (error: string): Reply => ({ status: 400, body: { error } });

function isLoopback(address: string | undefined): boolean {
  return (
    address !== undefined &&
    (address.startsWith("127.") || address === "::1" || address.startsWith("::ffff:127."))
  );
}

export class Control {
  private rates: RatePublisher;

  constructor(
    private svc: Service,
    private push: PushServer,
    private ports: () => Ports,
  ) {
    this.rates = new RatePublisher(svc);
  }

  close(): void {
    this.rates.stop();
  }

  listener(): (req: IncomingMessage, res: ServerResponse) => void {
    return (req, res) => {
      const chunks: Buffer[] = [];
      req.on("data", (c: Buffer) => chunks.push(c));
      req.on("end", () => {
        let reply: Reply;
        if (!isLoopback(req.socket.remoteAddress))
          reply = { status: 403, body: { error: "loopback only" } };
        else {
          try {
            const text = Buffer.concat(chunks).toString("utf8");
            const body = text === "" ? null : (JSON.parse(text) as Json);
            reply = this.route(
              req.method ?? "GET",
              new URL(req.url ?? "/", "http://127.0.0.1"),
              body,
            );
          } catch (e) {
            reply = bad(`bad request: ${(e as Error).message}`);
          }
        }
        const text = JSON.stringify(reply.body);
        res.writeHead(reply.status, {
          "content-type": "application/json",
          "content-length": Buffer.byteLength(text),
        });
        res.end(text);
      });
    };
  }

  route(method: string, url: URL, body: Json): Reply {
    const svc = this.svc;
    const b: JsonObject =
      body !== null && typeof body === "object" && !Array.isArray(body) ? body : {};
    const path = url.pathname;
    const logged = (what: string) => svc.log.add("control", { event: what, body: b });
    if (method === "GET" && path === "/control/state") {
      return ok({
        ports: { ...this.ports() },
        seed: svc.options.seed,
        origin: svc.origin,
        multi: svc.multi,
        board: svc.sim.boardId,
        board_revision: svc.sim.boardRevision,
        directory_revision: String(svc.sim.directoryRevision),
        server_time_ms: svc.now(),
        push: { ...svc.push },
        http_faults: svc.httpFaults.list() as unknown as Json,
        clients: this.push.clientIds(),
        log_seq: svc.log.last(),
      });
    }
    if (path === "/control/log" && method === "GET") {
      const since = Number(url.searchParams.get("since") ?? "0") || 0;
      const kind = url.searchParams.get("kind");
      return ok(svc.log.since(since).filter((e) => kind === null || e.kind === kind));
    }
    if (path === "/control/log" && method === "DELETE") {
      svc.log.clear();
      return ok();
    }
    if (path === "/control/http-faults" && method === "POST") {
      const rule = checkHttpFault(body);
      if (typeof rule === "string") return bad(rule);
      svc.httpFaults.add(rule);
      logged("http_fault");
      return ok();
    }
    if (path === "/control/http-faults" && method === "DELETE") {
      svc.httpFaults.clear();
      return ok();
    }
    if (path === "/control/push" && method === "PUT") {
      const next: PushSettings = { ...svc.push };
      for (const [k, v] of Object.entries(b)) {
        if (!(k in DEFAULT_PUSH) || typeof v !== typeof DEFAULT_PUSH[k as keyof PushSettings])
          return bad(`bad push setting ${k}`);
        (next as unknown as Record<string, Json>)[k] = v;
      }
      if (
        !["ok", "refuse", "stall"].includes(next.upgrade) ||
        !["ok", "error"].includes(next.connect)
      )
        return bad("bad push setting value");
      svc.push = next;
      logged("push_settings");
      return ok({ ...next });
    }
    if (path === "/control/push/action" && method === "POST") {
      const known = [
        "close",
        "terminate",
        "disconnect",
        "unsubscribe",
        "oversize",
        "malformed",
        "bad_json",
        "binary",
        "ping_frame",
        "pong_frame",
        "publish",
      ];
      if (typeof b.action !== "string" || !known.includes(b.action)) return bad("unknown action");
      if ((b.action === "unsubscribe" || b.action === "publish") && typeof b.channel !== "string")
        return bad("channel required");
      const client = typeof b.client === "string" ? b.client : undefined;
      return ok({ clients: this.push.act(b as unknown as PushAction, client) });
    }
    if (path === "/control/tick" && method === "POST") {
      const steps =
        typeof b.steps === "number" && Number.isInteger(b.steps) && b.steps > 0
          ? Math.min(b.steps, 10_000)
          : 1;
      for (let i = 0; i < steps; i++) svc.tick();
      return ok({
        board_revision: svc.sim.boardRevision,
        directory_revision: String(svc.sim.directoryRevision),
      });
    }
    if (path === "/control/quote" && method === "POST") {
      const odds = (v: Json | undefined) =>
        v === null ||
        (typeof v === "number" && v >= 0.01 && v < 100 && Math.round(v * 1e6) === v * 1e6)
          ? v
          : undefined;
      const home = odds(b.home);
      const away = odds(b.away);
      const period = b.period ?? "FT";
      const line = b.line ?? null;
      if (
        typeof b.event !== "string" ||
        !isPlatform(b.source) ||
        (period !== "FT" && period !== "1H") ||
        home === undefined ||
        away === undefined ||
        (line !== null && !Number.isInteger(line))
      )
        return bad("quote needs event, source, home and away (period FT|1H and line optional)");
      const r = svc.sim.setQuote(b.event, b.source, period, line as number | null, home, away);
      if (typeof r === "string") return bad(r);
      svc.publish(r.changes);
      logged("quote");
      return ok({
        board_revision: svc.sim.boardRevision,
        period: r.line.period,
        line: r.line.line,
      });
    }
    if (path === "/control/market" && method === "POST") {
      if (b.multi !== undefined) {
        if (typeof b.multi !== "boolean") return bad("multi must be a boolean");
        svc.multi = b.multi;
      }
      if (b.origin !== undefined) {
        if (b.origin !== "fixture" && b.origin !== "collected")
          return bad("origin must be fixture or collected");
        svc.origin = b.origin;
      }
      if (b.board_ready !== undefined) svc.boardReady = b.board_ready === true;
      if (b.new_board === true) svc.sim.newBoard();
      if (typeof b.reset_epoch === "string") svc.hub.resetEpoch(b.reset_epoch);
      if (typeof b.clock_offset_ms === "number") svc.clockOffsetMs = b.clock_offset_ms;
      const status = b.status;
      if (
        status !== undefined &&
        status !== null &&
        typeof status === "object" &&
        !Array.isArray(status)
      ) {
        for (const [p, s] of Object.entries(status)) {
          if (!isPlatform(p) || typeof s !== "string") return bad("status maps platforms to texts");
          svc.setStatus(p, s);
        }
      }
      logged("market");
      return ok({ multi: svc.multi, origin: svc.origin, board: svc.sim.boardId });
    }
    if (path === "/control/accounts" && method === "POST") {
      const a = svc.accounts.find((x) => x.username === b.username);
      if (a === undefined) return bad("unknown username");
      if (b.sources !== undefined) {
        if (!Array.isArray(b.sources) || !b.sources.every(isPlatform))
          return bad("sources must list platforms");
        a.sources = orderedPlatforms(b.sources);
      }
      if (b.permissions !== undefined) {
        if (!Array.isArray(b.permissions) || !b.permissions.every((p) => typeof p === "string"))
          return bad("permissions must be texts");
        a.permissions = b.permissions;
      }
      if (b.disabled !== undefined) a.disabled = b.disabled === true;
      logged("account");
      return ok({
        username: a.username,
        sources: a.sources,
        permissions: a.permissions,
        disabled: a.disabled,
      });
    }
    if (path === "/control/tokens/expire" && method === "POST") {
      const a =
        typeof b.username === "string"
          ? svc.accounts.find((x) => x.username === b.username)
          : undefined;
      if (typeof b.username === "string" && a === undefined) return bad("unknown username");
      logged("tokens_expire");
      return ok({ expired: svc.auth.expireAccess(a?.id) });
    }
    if (path === "/control/publish-rate" && method === "POST") {
      const whole = (v: Json | undefined, max: number) =>
        typeof v === "number" && Number.isInteger(v) && v > 0 && v <= max;
      if (!whole(b.rate, MAX_RATE) || !whole(b.duration_ms, MAX_DURATION_MS))
        return bad(`rate (1 to ${MAX_RATE}) and duration_ms (1 to ${MAX_DURATION_MS}) required`);
      logged("publish_rate");
      return ok({ ...this.rates.start(b.rate as number, b.duration_ms as number) });
    }
    if (path === "/control/publish-rate" && method === "GET") return ok({ ...this.rates.status() });
    if (path === "/control/reset" && method === "POST") {
      svc.httpFaults.clear();
      svc.push = { ...DEFAULT_PUSH };
      svc.boardReady = true;
      svc.clockOffsetMs = 0;
      svc.log.clear();
      return ok();
    }
    return { status: 404, body: { error: "not found" } };
  }
}
