// Display helpers for numbers, times and durations. Dates and times are always shown in the
// Asia/Shanghai time zone, whatever the machine's own zone. A value that is not a finite number
// never shows as "NaN": numbers give the empty text, durations the zero text.

import { MAX_DATE_MS } from "../market/rules";

// One formatter for every number: `toLocaleString` with options builds a new one per call,
// which costs the page's engine some 30 µs each, against under 1 µs for a kept one.
const NUMBER_FORMAT = new Intl.NumberFormat("en-US", {
  useGrouping: false,
  minimumFractionDigits: 2,
  maximumFractionDigits: 12,
});

/** A point as decimal separator, no grouping, 2 to 12 fraction digits: 1.93, 2.00, 1.935. */
export function formatNumber(x: number): string {
  if (!Number.isFinite(x)) return "";
  return NUMBER_FORMAT.format(x);
}

/** `formatNumber` of x rounded to thousandths, halves upward. The rounding works on the number's
 * shortest decimal form, so 1.0005 gives 1.001 although its binary value is slightly below. */
export function formatTotal(x: number): string {
  if (!Number.isFinite(x)) return "";
  return formatNumber(roundThousandths(x));
}

/** Exactly three decimals (0.940), rounded like the totals and the opportunity thresholds, so an
 * odds value of 0.8795 shows as 0.880, the value the thresholds compare; anything that is not a
 * finite number gives "". */
export function formatOdds(x: unknown): string {
  return typeof x === "number" && Number.isFinite(x) ? roundThousandths(x).toFixed(3) : "";
}

function roundThousandths(x: number): number {
  const text = String(x);
  return text.includes("e")
    ? Math.round(x * 1000) / 1000
    : Number(`${Math.round(Number(`${text}e3`))}e-3`);
}

const KICKOFF_FORMAT = new Intl.DateTimeFormat("en-GB", {
  timeZone: "Asia/Shanghai",
  month: "2-digit",
  day: "2-digit",
  hour: "2-digit",
  minute: "2-digit",
  hourCycle: "h23",
});

export interface KickoffParts {
  date: string;
  time: string;
}

/** "MM-DD" and "HH:mm" in Asia/Shanghai; an unknown kickoff gives "日期待定" and "". */
export function kickoffParts(ms: number | null): KickoffParts {
  if (ms === null || !Number.isFinite(ms) || Math.abs(ms) > MAX_DATE_MS) {
    return { date: "日期待定", time: "" };
  }
  const parts = KICKOFF_FORMAT.formatToParts(ms);
  const part = (type: Intl.DateTimeFormatPartTypes) =>
    parts.find((p) => p.type === type)?.value ?? "";
  return { date: `${part("month")}-${part("day")}`, time: `${part("hour")}:${part("minute")}` };
}

/** Whole seconds (at least 0) in the largest fitting unit: "59 秒", "1 分 30 秒", "2 小时", "3 天". */
export function durationText(seconds: number): string {
  const s = Number.isFinite(seconds) ? Math.max(0, Math.floor(seconds)) : 0;
  if (s < 60) return `${s} 秒`;
  if (s < 3600) return `${Math.floor(s / 60)} 分 ${s % 60} 秒`;
  if (s < 86400) return `${Math.floor(s / 3600)} 小时`;
  return `${Math.floor(s / 86400)} 天`;
}

export function periodText(period: string): string {
  return period === "FT" ? "全场" : "半场";
}

/** The kickoff window setting: 0 or less (or no number) means no limit. */
export function withinText(minutes: number): string {
  if (!Number.isFinite(minutes) || minutes <= 0) return "不限开赛时间";
  if (minutes % 60 === 0) return `${minutes / 60} 小时内开赛`;
  return `${minutes} 分钟内开赛`;
}
