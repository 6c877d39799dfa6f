// The texts and keys of the new-opportunity alert: the alert body,
// the notices for a failed alert, and the two keys the alert step compares between renders.

import { formatTotal, periodText } from "../display/format";
import { lineText } from "../events/lines";
import type { OpportunityRow } from "../market/opportunities";
import type { RadarSettings } from "../settings/settings";
import { sameQuote } from "./alertTracker";

export const ALERT_TITLE = "Quorvel · 盘口机会";
export const ALERT_FALLBACK_NOTICE = "有新组合，但部分提醒未能播放或显示，请检查声音与通知设置。";

export type AlertRow = Pick<OpportunityRow, "home" | "away" | "period" | "line" | "total">;

/** Names the best new row; with more than one new row, adds how many there are. */
export function alertBody(best: AlertRow, count: number): string {
  const text =
    `${best.home} 对 ${best.away} · ${periodText(best.period)} ${lineText(best.line)}` +
    ` · 总水 ${formatTotal(best.total)}`;
  return count > 1 ? `${text} 等 ${count} 组` : text;
}

/** The notice for an alert the native side could not fully carry out. */
export function alertFailureNotice(reason: unknown): string {
  return typeof reason === "string" ? `有新组合；${reason}` : ALERT_FALLBACK_NOTICE;
}

/** Changes with every user choice that can make rows appear: a changed key silences the next
 * evaluation. */
export function criteriaKey(
  settings: Pick<
    RadarSettings,
    "minTotal" | "minLow" | "withinMinutes" | "scope" | "hiddenSources"
  >,
  monitored: Iterable<string>,
): string {
  return JSON.stringify([
    settings.minTotal,
    settings.minLow,
    settings.withinMinutes,
    settings.scope,
    settings.scope === "monitored" ? [...monitored] : [],
    settings.hiddenSources.join(","),
  ]);
}

type KeyedRow = Pick<OpportunityRow, "id" | "homeSide" | "awaySide">;

/**
 * Whether two row lists have the same rows key (each row's id, home odds and away odds, in
 * order): the key changes whenever a row comes, goes or changes its odds. Compared row by row,
 * as the key written out would be about 200 characters a row.
 */
export function sameRowsKey(a: readonly KeyedRow[], b: readonly KeyedRow[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) {
    const x = a[i] as KeyedRow;
    const y = b[i] as KeyedRow;
    if (x === y) continue;
    if (x.id !== y.id || !sameQuote(x, y)) return false;
  }
  return true;
}
