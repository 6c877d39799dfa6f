// Fault knobs that tests set through the control endpoint.
import { gzipSync } from "node:zlib";

/** A rule for HTTP replies; the first rule whose method and path prefix match applies. */
export interface HttpFault {
  /** Path prefix, matched against the path and query ("/v1/board" also matches "/v1/board-multi"). */
  path: string;
  method?: string;
  /** Answer this status (with a small JSON body) instead of the real reply. */
  status?: number;
  delay_ms?: number;
  /** "truncate": announce the whole length, send half, cut the connection. "non_json": an HTML page. "empty": no body. */
  body?: "truncate" | "non_json" | "empty";
  /** Pad the JSON reply (an object gets a "padding" key) to exactly this many bytes. */
  size?: number;
  gzip?: boolean;
  /** How many requests the rule applies to; absent: until cleared. */
  times?: number;
}

export interface PushSettings {
  /** "refuse": answer the upgrade with `upgrade_status`; "stall": never answer it. */
  upgrade: "ok" | "refuse" | "stall";
  upgrade_status: number;
  /** "error": answer connect commands with an error. */
  connect: "ok" | "error";
  /** Channels starting with this text are refused on subscribe (empty: none). */
  subscribe_error: string;
  /** Send nothing at all (no pings, no replies, no publications) while true. */
  silence: boolean;
  /** Interval of the service's {} pings. */
  ping_ms: number;
  /** A push authorisation lasts this long after connect or renewal, then the client is disconnected. */
  auth_ttl_ms: number;
}

export const DEFAULT_PUSH: PushSettings = {
  upgrade: "ok",
  upgrade_status: 503,
  connect: "ok",
  subscribe_error: "",
  silence: false,
  ping_ms: 10_000,
  auth_ttl_ms: 60_000,
};

export function checkHttpFault(raw: unknown): HttpFault | string {
  if (raw === null || typeof raw !== "object" || Array.isArray(raw))
    return "a fault must be an object";
  const f = raw as Record<string, unknown>;
  if (typeof f.path !== "string" || !f.path.startsWith("/")) return "path must start with /";
  if (f.method !== undefined && typeof f.method !== "string") return "method must be a text";
  if (
    f.status !== undefined &&
    !(Number.isInteger(f.status) && (f.status as number) >= 100 && (f.status as number) <= 599)
  )
    return "status must be an HTTP status";
  if (f.delay_ms !== undefined && !(Number.isInteger(f.delay_ms) && (f.delay_ms as number) >= 0))
    return "bad delay_ms";
  if (f.body !== undefined && !["truncate", "non_json", "empty"].includes(f.body as string))
    return "bad body";
  if (
    f.size !== undefined &&
    !(Number.isInteger(f.size) && (f.size as number) >= 2 && (f.size as number) <= 64 << 20)
  )
    return "bad size";
  if (f.gzip !== undefined && typeof f.gzip !== "boolean") return "gzip must be a boolean";
  if (f.times !== undefined && !(Number.isInteger(f.times) && (f.times as number) >= 1))
    return "bad times";
  return f as unknown as HttpFault;
}

export class HttpFaults {
  private rules: HttpFault[] = [];

  add(rule: HttpFault): void {
    this.rules.push({ ...rule });
  }
  clear(): void {
    this.rules = [];
  }
  list(): HttpFault[] {
    return this.rules.map((r) => ({ ...r }));
  }

  /** The rule for a request, counted as used. */
  take(method: string, target: string): HttpFault | undefined {
    const i = this.rules.findIndex(
      (r) =>
        target.startsWith(r.path) && (r.method === undefined || r.method.toUpperCase() === method),
    );
    if (i < 0) return undefined;
    const rule = this.rules[i];
    if (rule.times !== undefined && --rule.times <= 0) this.rules.splice(i, 1);
    return rule;
  }
}

/** The JSON text of a reply padded to exactly `size` bytes (an object gains a "padding" key). */
export function padJson(text: string, size: number): string {
  const isObject = text.startsWith("{") && text.endsWith("}");
  const open = '{"padding":"';
  const close = isObject ? (text === "{}" ? '"}' : `",${text.slice(1)}`) : `","reply":${text}}`;
  const fill = size - Buffer.byteLength(open) - Buffer.byteLength(close);
  if (fill < 0) return text;
  return open + " ".repeat(fill) + close;
}

export interface WireBody {
  bytes: Buffer;
  headers: Record<string, string>;
  truncate: boolean;
}

/** Turns a JSON reply text into what goes on the wire under a rule. */
export function wireBody(text: string, rule: HttpFault | undefined): WireBody {
  const headers: Record<string, string> = { "content-type": "application/json" };
  let body = text;
  if (rule?.size !== undefined) body = padJson(body, rule.size);
  if (rule?.body === "non_json") {
    body = "<html><body>502 Bad Gateway</body></html>";
    headers["content-type"] = "text/html";
  }
  if (rule?.body === "empty") body = "";
  let bytes = Buffer.from(body);
  if (rule?.gzip === true) {
    bytes = gzipSync(bytes);
    headers["content-encoding"] = "gzip";
  }
  return { bytes, headers, truncate: rule?.body === "truncate" };
}
