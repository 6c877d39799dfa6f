// Sessions of the account service: login, refresh with rotation, logout (revocation), bearer checks.
// Pure logic over an injected clock; the HTTP layer maps the outcomes to statuses.
import { newToken } from "./random.ts";
import { type Account, verifyPassword } from "./accounts.ts";

export interface TokenReply {
  user: UserRecord;
  accessToken: string;
  refreshToken: string;
}
export interface UserRecord {
  id: string;
  username: string;
  permissions: string[];
  sources: string[];
}

export type AuthFailure = "unauthorized" | "rate_limited";

interface AccessEntry {
  userId: string;
  expiresAt: number;
}
interface RefreshEntry {
  userId: string;
  expiresAt: number;
  /** The access token issued with it; revoked with it. */
  access: string;
}

export interface AuthOptions {
  accessTtlMs: number;
  refreshTtlMs: number;
  /** Failed logins per user name within `loginWindowMs` before 429. */
  maxFailedLogins: number;
  loginWindowMs: number;
}

export const DEFAULT_AUTH_OPTIONS: AuthOptions = {
  accessTtlMs: 300_000,
  refreshTtlMs: 30 * 86_400_000,
  maxFailedLogins: 5,
  loginWindowMs: 60_000,
};

export class AuthStore {
  private access = new Map<string, AccessEntry>();
  private refresh = new Map<string, RefreshEntry>();
  /** Every refresh token that was rotated away or revoked; presenting one again is refused. */
  private retired = new Set<string>();
  private failures = new Map<string, number[]>();

  constructor(
    private accounts: Account[],
    private now: () => number,
    public options: AuthOptions = { ...DEFAULT_AUTH_OPTIONS },
  ) {}

  account(userId: string): Account | undefined {
    return this.accounts.find((a) => a.id === userId);
  }
  accountByName(username: string): Account | undefined {
    return this.accounts.find((a) => a.username === username);
  }

  userRecord(a: Account): UserRecord {
    return {
      id: a.id,
      username: a.username,
      permissions: [...a.permissions],
      sources: [...a.sources],
    };
  }

  login(username: string, password: string): TokenReply | AuthFailure {
    const t = this.now();
    const recent = (this.failures.get(username) ?? []).filter(
      (at) => t - at < this.options.loginWindowMs,
    );
    if (recent.length >= this.options.maxFailedLogins) return "rate_limited";
    const a = this.accountByName(username);
    // The hash is checked even for an unknown name, so timing does not tell names apart.
    const ok =
      verifyPassword(password, a?.passwordHash ?? UNKNOWN_USER_HASH) &&
      a !== undefined &&
      !a.disabled;
    if (!ok || a === undefined) {
      recent.push(t);
      this.failures.set(username, recent);
      return "unauthorized";
    }
    this.failures.delete(username);
    return this.issue(a);
  }

  /** Exchanges a refresh token for new tokens; the old pair stops working at once. */
  rotate(refreshToken: string): TokenReply | AuthFailure {
    const entry = this.refresh.get(refreshToken);
    if (entry === undefined || entry.expiresAt <= this.now()) return "unauthorized";
    const a = this.account(entry.userId);
    // The old access token stays valid until it expires: requests already under way still pass.
    this.retire(refreshToken, false);
    if (a === undefined || a.disabled) return "unauthorized";
    return this.issue(a);
  }

  /** Revokes a refresh token (and its access token). Unknown or already revoked tokens succeed too. */
  revoke(refreshToken: string): void {
    this.retire(refreshToken, true);
  }

  /** The account of a valid, unexpired access token. */
  bearer(accessToken: string): Account | undefined {
    const entry = this.access.get(accessToken);
    if (entry === undefined || entry.expiresAt <= this.now()) return undefined;
    const a = this.account(entry.userId);
    return a !== undefined && !a.disabled ? a : undefined;
  }

  wasRetired(refreshToken: string): boolean {
    return this.retired.has(refreshToken);
  }

  /** Makes every access token of a user expire now (a control knob). */
  expireAccess(userId?: string): number {
    let n = 0;
    for (const [token, e] of this.access) {
      if (userId === undefined || e.userId === userId) {
        this.access.delete(token);
        n++;
      }
    }
    return n;
  }

  private issue(a: Account): TokenReply {
    const t = this.now();
    const accessToken = newToken();
    const refreshToken = newToken();
    this.access.set(accessToken, { userId: a.id, expiresAt: t + this.options.accessTtlMs });
    this.refresh.set(refreshToken, {
      userId: a.id,
      expiresAt: t + this.options.refreshTtlMs,
      access: accessToken,
    });
    return { user: this.userRecord(a), accessToken, refreshToken };
  }

  private retire(refreshToken: string, withAccess: boolean): void {
    const entry = this.refresh.get(refreshToken);
    if (entry !== undefined) {
      if (withAccess) this.access.delete(entry.access);
      this.refresh.delete(refreshToken);
    }
    this.retired.add(refreshToken);
  }
}

// A valid hash of a random password, checked when the user name is unknown.
const UNKNOWN_USER_HASH =
  "scrypt$16384$8$1$AAAAAAAAAAAAAAAAAAAAAA==$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
