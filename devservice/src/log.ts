// The request and command log that tests read through the control endpoint. Secrets never enter
// it: passwords are dropped and tokens appear only as fingerprints.
import { tokenFingerprint } from "./random.ts";
import type { Json, JsonObject } from "./market/views.ts";

export interface LogEntry {
  seq: number;
  at_ms: number;
  kind: "http" | "ws" | "control";
  [key: string]: Json;
}

const SECRET_KEYS = new Set(["password", "accessToken", "refreshToken", "access_token"]);
const LIMIT = 20_000;

/** A copy of a JSON value with secrets replaced: passwords by "***", tokens by fingerprints. */
export function redact(value: Json): Json {
  if (Array.isArray(value)) return value.map(redact);
  if (value === null || typeof value !== "object") return value;
  const out: JsonObject = {};
  for (const [k, v] of Object.entries(value)) {
    if (!SECRET_KEYS.has(k)) out[k] = redact(v);
    else if (k === "password") out[k] = "***";
    else out[k] = typeof v === "string" ? `sha256:${tokenFingerprint(v)}` : null;
  }
  return out;
}

export class RequestLog {
  private entries: LogEntry[] = [];
  private seq = 0;

  constructor(private now: () => number) {}

  add(kind: LogEntry["kind"], fields: JsonObject): void {
    const entry: LogEntry = { ...fields, seq: ++this.seq, at_ms: this.now(), kind };
    this.entries.push(entry);
    if (this.entries.length > LIMIT) this.entries.shift();
  }

  since(seq: number): LogEntry[] {
    return this.entries.filter((e) => e.seq > seq);
  }

  clear(): void {
    this.entries = [];
  }

  last(): number {
    return this.seq;
  }
}
