// Short notices about the platforms' collection health, from the health rows the market store
// keeps per platform and scope ("today", "early"). A platform whose rows are missing or have a
// bad check time gives one "unknown" notice; otherwise each scope gives its status notice, or a
// "stale" one when a healthy row is over a minute old; equal notices of both scopes merge.

import { platformName, type PlatformId } from "./platforms";

export interface HealthRow {
  readonly source: string;
  readonly scope: string;
  readonly status: unknown;
  readonly checked_at_ms: unknown;
  readonly revision: string;
}

export type HealthKind =
  "unknown" | "stale" | "maintenance" | "paused" | "limited" | "login" | "attention";

export interface HealthNotice {
  readonly kind: HealthKind;
  readonly text: string;
}

const STALE_AFTER_MS = 60_000;
const HEALTHY = new Set(["ok", "partial", "empty"]);

const STATUS_NOTICES: Readonly<Record<string, readonly [HealthKind, string]>> = {
  maintenance: ["maintenance", "平台维护中"],
  platform_cleanup: ["maintenance", "平台维护收尾中"],
  paused: ["paused", "计划停采中"],
  rate_limited: ["limited", "请求受限，稍后自动重试"],
  auth_required: ["login", "需要重新登录"],
  login_required: ["login", "需要重新登录"],
  auth_expired: ["login", "登录已失效"],
  session_expired: ["login", "登录已失效"],
  session_invalid: ["login", "登录已失效"],
  auth_failed: ["login", "登录失败"],
  credentials_rejected: ["login", "账号或密码被拒绝"],
  login_unverified: ["login", "登录未通过验证"],
  login_challenge: ["login", "登录需要验证"],
  consent_required: ["login", "需要确认协议"],
  duplicate_login: ["login", "账号在别处登录"],
  account_locked: ["login", "账号已锁定"],
  login_blocked: ["login", "自动登录已停止"],
  login_busy: ["login", "正在重新登录"],
  login_cooldown: ["login", "等待重新登录"],
  password_change_pending: ["login", "改密结果待确认"],
  password_change_rejected: ["login", "新密码被拒绝"],
  network_error: ["attention", "连不上平台"],
  invalid_response: ["attention", "平台响应异常"],
  snapshot_incomplete: ["attention", "本轮行情未收全"],
  access_denied: ["attention", "平台拒绝访问"],
  redirected: ["attention", "访问被跳转"],
  schema_changed: ["attention", "平台接口变化，需人工处理"],
  config_error: ["attention", "采集配置错误，需人工处理"],
  blocked: ["attention", "平台限制访问"],
  error: ["attention", "采集失败"],
};
const OTHER_STATUS: readonly [HealthKind, string] = ["attention", "采集异常"];

const SCOPE_WORDS = { today: "今日", early: "早盘" } as const;
type Scope = keyof typeof SCOPE_WORDS;

interface ScopeNotice {
  kind: HealthKind;
  label: string;
  age: number;
  scopeWord: string;
}

/** `rows`: the store's map of health rows (by source + "/" + scope) or any list of rows. */
export function sourceHealthNotices(
  rows: ReadonlyMap<string, HealthRow> | Iterable<HealthRow>,
  now: number,
  platforms: readonly PlatformId[] = ["crown", "ps3838"],
): HealthNotice[] {
  const byKey = new Map<string, HealthRow>();
  const list = rows instanceof Map ? (rows as ReadonlyMap<string, HealthRow>).values() : rows;
  for (const row of list as Iterable<HealthRow>) byKey.set(`${row.source}/${row.scope}`, row);
  const notices: HealthNotice[] = [];
  for (const platform of platforms) {
    const name = platformName(platform);
    const today = byKey.get(`${platform}/today`);
    const early = byKey.get(`${platform}/early`);
    if (!today || !early || !checkedInPast(today, now) || !checkedInPast(early, now)) {
      notices.push({ kind: "unknown", text: name + "行情状态待确认" });
      continue;
    }
    const found = [scopeNotice(today, "today", now), scopeNotice(early, "early", now)].filter(
      (n): n is ScopeNotice => n !== null,
    );
    const [a, b] = found;
    if (a && b && a.kind === b.kind && a.label === b.label) {
      notices.push(noticeText(name, { ...a, age: Math.max(a.age, b.age), scopeWord: "" }));
    } else {
      for (const notice of found) notices.push(noticeText(name, notice));
    }
  }
  return notices;
}

function checkedInPast(row: HealthRow, now: number): boolean {
  const at = row.checked_at_ms;
  return typeof at === "number" && Number.isSafeInteger(at) && at > 0 && at <= now;
}

function scopeNotice(row: HealthRow, scope: Scope, now: number): ScopeNotice | null {
  const age = now - (row.checked_at_ms as number);
  const status = typeof row.status === "string" ? row.status : "";
  const scopeWord = SCOPE_WORDS[scope];
  if (HEALTHY.has(status)) {
    return age > STALE_AFTER_MS ? { kind: "stale", label: "行情未更新", age, scopeWord } : null;
  }
  const [kind, label] = Object.hasOwn(STATUS_NOTICES, status)
    ? (STATUS_NOTICES[status] as readonly [HealthKind, string])
    : OTHER_STATUS;
  return { kind, label, age, scopeWord };
}

function noticeText(name: string, notice: ScopeNotice): HealthNotice {
  const { kind, label, age, scopeWord } = notice;
  if (kind === "stale") {
    return { kind, text: `${name}${scopeWord}行情已 ${ageText(age)}未更新` };
  }
  const since = age > STALE_AFTER_MS ? `（已 ${ageText(age)}）` : "";
  return { kind, text: `${name}${scopeWord}${label}${since}` };
}

/** Whole minutes (at least 1), then hours and minutes under two days, then days. */
function ageText(ageMs: number): string {
  const minutes = Math.max(1, Math.floor(ageMs / 60_000));
  if (minutes < 60) return `${minutes} 分钟`;
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  if (hours < 48) return rest === 0 ? `${hours} 小时` : `${hours} 小时 ${rest} 分钟`;
  return `${Math.floor(hours / 24)} 天`;
}
