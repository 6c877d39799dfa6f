// Starts the three listeners on loopback: the HTTP API, the TLS push channel and the control
// endpoint, and the market timer. Port 0 picks a free port; the chosen ports are answered.
import { createServer as createHttp, type Server } from "node:http";
import { createServer as createHttps } from "node:https";
import { readFileSync } from "node:fs";
import type { AddressInfo } from "node:net";
import { join } from "node:path";
import type { Account } from "./accounts.ts";
import { Api } from "./api.ts";
import { Control, type Ports } from "./control.ts";
import { PushServer } from "./push.ts";
import { Service, type ServiceOptions } from "./service.ts";

export interface StartOptions extends ServiceOptions {
  host: string;
  httpPort: number;
  pushPort: number;
  controlPort: number;
  /** Folder holding server.pem and server.key. */
  certDir: string;
  /** Market step interval; 0: only the control endpoint advances the market. */
  tickMs: number;
  /** The wall clock (tests may step their own). */
  clock?: () => number;
}

export interface Running {
  service: Service;
  ports: Ports;
  close(): Promise<void>;
}

function listen(server: Server, host: string, port: number): Promise<number> {
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, () => resolve((server.address() as AddressInfo).port));
  });
}

export async function startService(accounts: Account[], o: StartOptions): Promise<Running> {
  const service = new Service(accounts, o, o.clock);
  const pushServer = new PushServer(service);
  const api = new Api(service, () => pushServer);
  const http = createHttp(api.listener());
  // Longer than the client's 50 s idle limit, so the client never reuses a connection we just closed.
  http.keepAliveTimeout = 65_000;
  http.headersTimeout = 66_000;
  const tls = createHttps({
    cert: readFileSync(join(o.certDir, "server.pem")),
    key: readFileSync(join(o.certDir, "server.key")),
  });
  tls.on("upgrade", (req, socket, head) => pushServer.onUpgrade(req, socket, head));
  tls.on("request", (_req, res) =>
    res.writeHead(426, { "content-type": "text/plain" }).end("WebSocket only\n"),
  );
  const ports: Ports = { http: 0, push: 0, control: 0 };
  const controller = new Control(service, pushServer, () => ports);
  const control = createHttp(controller.listener());
  ports.http = await listen(http, o.host, o.httpPort);
  ports.push = await listen(tls, o.host, o.pushPort);
  ports.control = await listen(control, o.host, o.controlPort);
  // Without market steps the board and health times are still kept fresh, so readers never see
  // a stale board while the odds stay exactly as the seed made them.
  const timer =
    o.tickMs > 0
      ? setInterval(() => service.tick(), o.tickMs)
      : setInterval(() => service.heartbeat(), 1000);

  const close = async () => {
    clearInterval(timer);
    controller.close();
    pushServer.close();
    for (const s of [http, tls, control]) {
      s.closeAllConnections();
      await new Promise<void>((r) => s.close(() => r()));
    }
  };
  return { service, ports, close };
}
