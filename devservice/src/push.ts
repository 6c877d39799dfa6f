// The push channel: a TLS WebSocket at /connection/websocket speaking JSON lines.
//   client: {"connect":{"data":{"access_token","capabilities"}},"id":1}
//           {"id":n,"subscribe":{"channel",["recover":true,"epoch","offset"]}}  {"id":n,"unsubscribe":{"channel"}}
//           {} (answer to the service's ping)
//   service: replies by id, {"push":{"channel","pub":{"data","offset"}}}, {"push":{"channel","unsubscribe":{}}},
//            {"push":{"disconnect":{"code","reason"}}} and {} pings. Lines queued together go out in one frame.
import type { Duplex } from "node:stream";
import type { IncomingMessage } from "node:http";
import type { Socket } from "node:net";
import { WebSocketServer, type WebSocket, type RawData } from "ws";
import type { Account } from "./accounts.ts";
import { CAPABILITIES } from "./capabilities.ts";
import type { Publication } from "./hub.ts";
import type { Json, JsonObject } from "./market/views.ts";
import { randomUuid } from "./random.ts";
import type { Service } from "./service.ts";

export const PUSH_PATH = "/connection/websocket";
/** Just over the client's 20 MiB message limit. */
export const OVERSIZE_BYTES = 20 * 1024 * 1024 + 1;

interface Client {
  serial: number;
  ws: WebSocket;
  id: string;
  account?: Account;
  authUntil: number;
  subs: Set<string>;
  outbox: string[];
  lastPingAt: number;
}

export type PushAction =
  | { action: "close"; code?: number; reason?: string }
  | { action: "terminate" }
  | { action: "disconnect"; code?: number; reason?: string }
  | { action: "unsubscribe"; channel: string }
  | { action: "oversize" }
  | { action: "malformed" }
  | { action: "bad_json" }
  | { action: "binary" }
  | { action: "ping_frame" }
  | { action: "pong_frame" }
  | { action: "publish"; channel: string; data: Json };

const obj = (v: unknown): JsonObject | null =>
  v !== null && typeof v === "object" && !Array.isArray(v) ? (v as JsonObject) : null;

export class PushServer {
  private wss = new WebSocketServer({ noServer: true, maxPayload: 1024 * 1024 });
  private clients = new Set<Client>();
  private stalled = new Set<Duplex>();
  private serial = 0;
  private timer: NodeJS.Timeout;
  private unlisten: () => void;

  constructor(private svc: Service) {
    this.unlisten = svc.hub.listen((channel, pub) => this.deliver(channel, pub));
    this.timer = setInterval(() => this.housekeeping(), 250);
  }

  close(): void {
    clearInterval(this.timer);
    this.unlisten();
    for (const s of this.stalled) s.destroy();
    for (const c of this.clients) c.ws.terminate();
    this.wss.close();
  }

  /** The https server's "upgrade" listener. */
  onUpgrade(req: IncomingMessage, socket: Duplex, head: Buffer): void {
    const svc = this.svc;
    const path = new URL(req.url ?? "/", "https://127.0.0.1").pathname;
    const capabilities = req.headers["x-quorvel-capabilities"] === CAPABILITIES;
    const refuse = (status: number, why: string) => {
      svc.log.add("ws", { event: "upgrade_refused", status, why });
      socket.end(`HTTP/1.1 ${status} ${why}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
    };
    svc.log.add("ws", { event: "upgrade", path: req.url ?? "", capabilities });
    if (path !== PUSH_PATH) return refuse(404, "Not Found");
    if (svc.push.upgrade === "stall") {
      this.stalled.add(socket);
      socket.on("close", () => this.stalled.delete(socket));
      socket.on("error", () => undefined);
      return;
    }
    if (svc.push.upgrade === "refuse") return refuse(svc.push.upgrade_status, "Refused");
    if (!capabilities) return refuse(426, "Upgrade Required");
    this.wss.handleUpgrade(req, socket, head, (ws) => this.accept(ws));
  }

  private accept(ws: WebSocket): void {
    const c: Client = {
      serial: ++this.serial,
      ws,
      id: "",
      authUntil: 0,
      subs: new Set(),
      outbox: [],
      lastPingAt: Date.now(),
    };
    this.clients.add(c);
    ws.on("message", (data, isBinary) => this.onMessage(c, data, isBinary));
    ws.on("close", (code) => {
      this.clients.delete(c);
      this.svc.log.add("ws", { event: "closed", client: c.id, code });
    });
    ws.on("error", () => undefined);
  }

  private onMessage(c: Client, data: RawData, isBinary: boolean): void {
    const svc = this.svc;
    if (isBinary) return svc.log.add("ws", { event: "binary", client: c.id });
    const text = Buffer.isBuffer(data)
      ? data.toString("utf8")
      : Buffer.concat(data as Buffer[]).toString("utf8");
    for (const line of text.split("\n")) {
      if (line.trim() === "") continue;
      let cmd: JsonObject | null;
      try {
        cmd = obj(JSON.parse(line));
      } catch {
        cmd = null;
      }
      if (cmd === null) {
        svc.log.add("ws", { event: "bad_command", client: c.id, text: line.slice(0, 200) });
        c.ws.close(3501, "bad request");
        return;
      }
      try {
        this.command(c, cmd);
      } catch (e) {
        // A fault of ours must not take the whole service down: log it and drop this client.
        svc.log.add("ws", { event: "internal_error", client: c.id, error: String(e) });
        c.ws.close(3500, "internal error");
        return;
      }
    }
    this.flush(c);
  }

  private command(c: Client, cmd: JsonObject): void {
    const svc = this.svc;
    if (Object.keys(cmd).length === 0) {
      svc.log.add("ws", { event: "pong", client: c.id });
      return;
    }
    const id = typeof cmd.id === "number" ? cmd.id : null;
    const connect = obj(cmd.connect);
    const subscribe = obj(cmd.subscribe);
    const unsubscribe = obj(cmd.unsubscribe);
    if (connect !== null) return this.connect(c, id, connect);
    if (subscribe !== null) return this.subscribe(c, id, subscribe);
    if (unsubscribe !== null) {
      const channel = typeof unsubscribe.channel === "string" ? unsubscribe.channel : "";
      svc.log.add("ws", { event: "unsubscribe", client: c.id, id, channel });
      c.subs.delete(channel);
      return this.queue(c, { id, unsubscribe: {} });
    }
    svc.log.add("ws", { event: "unknown_command", client: c.id, id });
    if (id !== null) this.queue(c, { id, error: { code: 104, message: "unknown command" } });
  }

  private connect(c: Client, id: number | null, connect: JsonObject): void {
    const svc = this.svc;
    const data = obj(connect.data) ?? {};
    const token = typeof data.access_token === "string" ? data.access_token : "";
    const account = svc.auth.bearer(token);
    const refuse = (code: number, message: string) => {
      svc.log.add("ws", {
        event: "connect",
        client: "",
        id,
        ok: false,
        code,
        capabilities: data.capabilities ?? null,
      });
      this.queue(c, { id, error: { code, message } });
    };
    if (svc.push.connect === "error") return refuse(109, "token expired");
    if (data.capabilities !== CAPABILITIES) return refuse(3501, "capabilities not supported");
    if (account === undefined) return refuse(109, "token expired");
    if (!account.permissions.includes("market:read")) return refuse(103, "permission denied");
    c.id = randomUuid();
    c.account = account;
    c.authUntil = Date.now() + svc.push.auth_ttl_ms;
    svc.log.add("ws", {
      event: "connect",
      client: c.id,
      id,
      ok: true,
      user: account.username,
      capabilities: CAPABILITIES,
    });
    this.queue(c, {
      id,
      connect: {
        client: c.id,
        version: "devservice",
        data: { server_time_ms: svc.now() },
        ping: Math.round(svc.push.ping_ms / 1000),
        pong: true,
      },
    });
  }

  private subscribe(c: Client, id: number | null, sub: JsonObject): void {
    const svc = this.svc;
    const channel = typeof sub.channel === "string" ? sub.channel : "";
    const recover =
      sub.recover === true ? { epoch: sub.epoch ?? null, offset: sub.offset ?? null } : null;
    const log: JsonObject = {
      event: "subscribe",
      client: c.id,
      id,
      channel,
      recover: recover !== null,
    };
    if (recover !== null) Object.assign(log, recover);
    const a = c.account;
    const denied =
      a === undefined
        ? "not connected"
        : svc.push.subscribe_error !== "" && channel.startsWith(svc.push.subscribe_error)
          ? "refused by knob"
          : !svc.channelAllowed(a, channel)
            ? "permission denied"
            : null;
    if (denied !== null) {
      svc.log.add("ws", { ...log, ok: false, why: denied });
      return this.queue(c, { id, error: { code: 103, message: "permission denied" } });
    }
    const r = svc.hub.subscribe(channel, recover);
    let publications = r.publications;
    const perEvent = channel.startsWith("market:") || channel.startsWith("match:");
    // Platform status and leads: a fresh subscriber gets the latest state at once.
    if (!r.recovered && !perEvent) {
      const latest = svc.hub.latest(channel);
      publications = latest === undefined ? [] : [latest];
    }
    const result: JsonObject = {
      recoverable: true,
      epoch: r.epoch,
      offset: r.offset,
      recovered: r.recovered,
      publications: publications.map((p) => ({ data: p.data, offset: p.offset })),
    };
    if (perEvent) {
      const sel = svc.selectedGroup(a!, channel)!;
      result.data = { generation: sel.generation, event_id: sel.group.id };
    }
    c.subs.add(channel);
    svc.log.add("ws", { ...log, ok: true, recovered: r.recovered });
    this.queue(c, { id, subscribe: result });
  }

  /** Renews a client's push authorisation. */
  renew(clientId: string, userId: string): "ok" | "unknown" | "forbidden" {
    const c = [...this.clients].find((x) => x.id === clientId && x.id !== "");
    if (c === undefined) return "unknown";
    if (c.account?.id !== userId) return "forbidden";
    c.authUntil = Date.now() + this.svc.push.auth_ttl_ms;
    this.svc.log.add("ws", { event: "renewed", client: clientId });
    return "ok";
  }

  /** Ends an account's per-event subscriptions that its subscription record no longer allows. */
  revokeStale(userId: string): void {
    for (const c of this.clients) {
      if (c.account?.id !== userId) continue;
      for (const channel of [...c.subs]) {
        const perEvent = channel.startsWith("market:") || channel.startsWith("match:");
        if (!perEvent || this.svc.channelAllowed(c.account, channel)) continue;
        c.subs.delete(channel);
        this.svc.log.add("ws", { event: "server_unsubscribe", client: c.id, channel });
        this.queue(c, { push: { channel, unsubscribe: { code: 2000 } } });
      }
    }
  }

  clientIds(): JsonObject[] {
    return [...this.clients].map((c) => ({
      client: c.id,
      user: c.account?.username ?? null,
      channels: [...c.subs].sort(),
    }));
  }

  /** Runs a fault action on every client, or on the one named; answers how many it touched. */
  act(a: PushAction, clientId?: string): number {
    const targets = [...this.clients].filter((c) => clientId === undefined || c.id === clientId);
    this.svc.log.add("control", {
      event: "push_action",
      action: a.action,
      clients: targets.length,
    });
    for (const c of targets) {
      switch (a.action) {
        case "close":
          if (a.code === undefined) c.ws.close();
          else c.ws.close(a.code, a.reason ?? "");
          break;
        case "terminate":
          c.ws.terminate();
          break;
        case "disconnect":
          this.sendNow(c, {
            push: { disconnect: { code: a.code ?? 3000, reason: a.reason ?? "reconnect" } },
          });
          break;
        case "unsubscribe":
          c.subs.delete(a.channel);
          this.sendNow(c, { push: { channel: a.channel, unsubscribe: { code: 2000 } } });
          break;
        case "oversize":
          c.ws.send("{}" + " ".repeat(OVERSIZE_BYTES - 2));
          break;
        case "malformed":
          // A frame with a reserved opcode: a protocol violation every client must reject.
          (c.ws as unknown as { _socket: Socket })._socket.write(Buffer.from([0x83, 0x00]));
          break;
        case "bad_json":
          c.ws.send("{}\nthis is not json");
          break;
        case "binary":
          c.ws.send(Buffer.from([1, 2, 3]), { binary: true });
          break;
        case "ping_frame":
          c.ws.ping();
          break;
        case "pong_frame":
          c.ws.pong();
          break;
        case "publish":
          break;
      }
    }
    if (a.action === "publish") this.svc.hub.publish(a.channel, a.data);
    return targets.length;
  }

  private deliver(channel: string, pub: Publication): void {
    for (const c of this.clients) {
      if (c.subs.has(channel))
        this.queue(c, { push: { channel, pub: { data: pub.data, offset: pub.offset } } });
    }
  }

  private queue(c: Client, message: Json): void {
    if (this.svc.push.silence) return;
    c.outbox.push(JSON.stringify(message));
    if (c.outbox.length === 1) setImmediate(() => this.flush(c));
  }

  private sendNow(c: Client, message: Json): void {
    this.flush(c);
    if (c.ws.readyState === c.ws.OPEN) c.ws.send(JSON.stringify(message));
  }

  private flush(c: Client): void {
    if (c.outbox.length === 0) return;
    const frame = c.outbox.join("\n");
    c.outbox = [];
    if (c.ws.readyState === c.ws.OPEN && !this.svc.push.silence) c.ws.send(frame);
  }

  private housekeeping(): void {
    const t = Date.now();
    for (const c of this.clients) {
      if (this.svc.push.silence) continue;
      if (t - c.lastPingAt >= this.svc.push.ping_ms) {
        c.lastPingAt = t;
        this.queue(c, {});
      }
      if (c.id !== "" && t > c.authUntil) {
        this.svc.log.add("ws", { event: "auth_expired", client: c.id });
        this.sendNow(c, { push: { disconnect: { code: 3005, reason: "token expired" } } });
        c.ws.close(3005, "token expired");
        c.id = "";
      }
    }
  }
}
