// The texts and keys of the new-opportunity alert: the alert body,
// the notices for a failed alert, and the two keys the alert step compares between renders.

import { formatTotal, periodText } from "../display/format";
import { lineText } from "../events/lines";
import type { OpportunityRow } from "../market/opportunities";
import type { RadarSettings } from "../settings/settings";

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

/** Changes whenever a row comes, goes or changes its odds. */
export function rowsKey(
  rows: readonly Pick<OpportunityRow, "id" | "homeSide" | "awaySide">[],
): string {
  return rows.map((row) => `${row.id}:${row.homeSide.odds}/${row.awaySide.odds}`).join("|");
}
