// Accounts from a small JSON file. Passwords are stored as scrypt hashes:
//   "scrypt$<N>$<r>$<p>$<salt base64>$<hash base64>"
// Make one with: node --import tsx devservice/src/hash-password.ts <password>
import { readFileSync } from "node:fs";
import { randomBytes, scryptSync, timingSafeEqual } from "node:crypto";

export const PLATFORMS = ["crown", "ps3838", "saba", "liji"] as const;
export type Platform = (typeof PLATFORMS)[number];

export interface Account {
  id: string;
  username: string;
  passwordHash: string;
  permissions: string[];
  sources: Platform[];
  disabled: boolean;
}

export function isPlatform(value: unknown): value is Platform {
  return typeof value === "string" && (PLATFORMS as readonly string[]).includes(value);
}

/** Platforms in their canonical order, without repeats. */
export function orderedPlatforms(list: readonly string[]): Platform[] {
  return PLATFORMS.filter((p) => list.includes(p));
}

export function hashPassword(password: string, N = 16384, r = 8, p = 1): string {
  const salt = randomBytes(16);
  const hash = scryptSync(password, salt, 32, { N, r, p });
  return `scrypt$${N}$${r}$${p}$${salt.toString("base64")}$${hash.toString("base64")}`;
}

export function verifyPassword(password: string, stored: string): boolean {
  const parts = stored.split("$");
  if (parts.length !== 6 || parts[0] !== "scrypt") return false;
  const [N, r, p] = parts.slice(1, 4).map(Number);
  const salt = Buffer.from(parts[4], "base64");
  const expected = Buffer.from(parts[5], "base64");
  if (!Number.isInteger(N) || !Number.isInteger(r) || !Number.isInteger(p) || expected.length === 0)
    return false;
  try {
    const actual = scryptSync(password, salt, expected.length, { N, r, p, maxmem: 256 * N * r });
    return timingSafeEqual(actual, expected);
  } catch {
    return false;
  }
}

/** Reads and checks the accounts file; answers the accounts or an error text. */
export function loadAccounts(path: string): Account[] | string {
  let doc: unknown;
  try {
    doc = JSON.parse(readFileSync(path, "utf8"));
  } catch (e) {
    return `cannot read accounts file ${path}: ${(e as Error).message}`;
  }
  const list = (doc as { accounts?: unknown }).accounts;
  if (!Array.isArray(list)) return `accounts file ${path}: "accounts" must be a list`;
  const accounts: Account[] = [];
  for (const [i, raw] of list.entries()) {
    const a = raw as Record<string, unknown>;
    const where = `accounts file ${path}, entry ${i}`;
    if (typeof a.id !== "string" || a.id === "") return `${where}: "id" must be a non-empty text`;
    if (typeof a.username !== "string" || a.username === "")
      return `${where}: "username" must be a non-empty text`;
    if (typeof a.password_scrypt !== "string" || !a.password_scrypt.startsWith("scrypt$"))
      return `${where}: "password_scrypt" must be a scrypt hash`;
    const permissions = a.permissions ?? ["market:read"];
    const sources = a.sources ?? [...PLATFORMS];
    if (!Array.isArray(permissions) || !permissions.every((x) => typeof x === "string"))
      return `${where}: "permissions" must be a list of texts`;
    if (!Array.isArray(sources) || !sources.every(isPlatform))
      return `${where}: "sources" must list platform ids`;
    if (accounts.some((b) => b.username === a.username || b.id === a.id))
      return `${where}: repeated id or username`;
    accounts.push({
      id: a.id,
      username: a.username,
      passwordHash: a.password_scrypt,
      permissions: permissions,
      sources: orderedPlatforms(sources),
      disabled: a.disabled === true,
    });
  }
  return accounts;
}
