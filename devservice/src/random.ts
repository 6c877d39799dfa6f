// Seeded randomness and the identifier formats the service hands out.
import { createHash, randomBytes } from "node:crypto";

/** A small deterministic generator (mulberry32); the same seed gives the same sequence. */
export class Rng {
  private state: number;
  constructor(seed: number) {
    this.state = seed >>> 0;
  }
  /** A float in [0, 1). */
  next(): number {
    this.state = (this.state + 0x6d2b79f5) >>> 0;
    let t = this.state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  }
  int(lo: number, hiInclusive: number): number {
    return lo + Math.floor(this.next() * (hiInclusive - lo + 1));
  }
  pick<T>(items: readonly T[]): T {
    return items[Math.floor(this.next() * items.length)];
  }
  /** A normally distributed value (Box-Muller). */
  gauss(): number {
    const u = Math.max(this.next(), 1e-12);
    return Math.sqrt(-2 * Math.log(u)) * Math.cos(2 * Math.PI * this.next());
  }
}

/** 64 lower-case hex digits derived from a text, stable across runs. */
export function hex64(text: string): string {
  return createHash("sha256").update(text).digest("hex");
}

/** A lower-case version-4 UUID derived from a text, stable across runs. */
export function uuid4(text: string): string {
  const h = createHash("sha256").update(text).digest();
  h[6] = (h[6] & 0x0f) | 0x40;
  h[8] = (h[8] & 0x3f) | 0x80;
  const x = h.subarray(0, 16).toString("hex");
  return `${x.slice(0, 8)}-${x.slice(8, 12)}-${x.slice(12, 16)}-${x.slice(16, 20)}-${x.slice(20, 32)}`;
}

/** A fresh random version-4 UUID. */
export function randomUuid(): string {
  return uuid4(randomBytes(32).toString("hex"));
}

/** A fresh bearer or refresh token: 32 random bytes in unpadded base64url, exactly 43 bytes. */
export function newToken(): string {
  return randomBytes(32).toString("base64url");
}

/** A short fingerprint that lets logs and tests name a token without revealing it. */
export function tokenFingerprint(token: string): string {
  return createHash("sha256").update(token).digest("hex").slice(0, 16);
}
