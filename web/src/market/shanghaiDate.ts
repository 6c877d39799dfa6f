// The calendar date of a Unix-ms instant in "Asia/Shanghai", as YYYY-MM-DD.
// Never throws: null, a non-finite value or one beyond what a Date can show gives "日期待定".

import { MAX_DATE_MS } from "./rules";

const UNKNOWN_DATE = "日期待定";
const HOUR_MS = 3_600_000;
// From 1992 on Shanghai keeps UTC+8 all year; earlier dates go through the time-zone database.
const FIXED_OFFSET_FROM_MS = Date.UTC(1992, 0, 1);
const YEAR_10000_MS = Date.UTC(10000, 0, 1) - 8 * HOUR_MS;

const DAY_MS = 24 * HOUR_MS;
const MAX_CACHED_DAYS = 1_000;
const fixedOffsetDays = new Map<number, string>();

let formatter: Intl.DateTimeFormat | null = null;

export function shanghaiDate(ms: number | null | undefined): string {
  if (typeof ms !== "number" || !Number.isFinite(ms) || Math.abs(ms) > MAX_DATE_MS) {
    return UNKNOWN_DATE;
  }
  if (ms >= FIXED_OFFSET_FROM_MS && ms < YEAR_10000_MS) {
    // Directories hold many events of few days: each day's text is made once.
    const day = Math.floor((ms + 8 * HOUR_MS) / DAY_MS);
    let text = fixedOffsetDays.get(day);
    if (text === undefined) {
      text = new Date(day * DAY_MS).toISOString().slice(0, 10);
      if (fixedOffsetDays.size >= MAX_CACHED_DAYS) fixedOffsetDays.clear();
      fixedOffsetDays.set(day, text);
    }
    return text;
  }
  formatter ??= new Intl.DateTimeFormat("en-US", {
    timeZone: "Asia/Shanghai",
    year: "numeric",
    month: "2-digit",
    day: "2-digit",
  });
  const parts = formatter.formatToParts(ms);
  const part = (type: string) => parts.find((p) => p.type === type)?.value ?? "";
  return `${part("year")}-${part("month")}-${part("day")}`;
}
