// What an event row shows of a board match: the handicap text, the giving side, the one line the
// row displays for a period and that line's best odds and best pair; plus the day and
// monitorability rules of the event list.
//
// Odds are compared in whole thousandths, as the opportunity rule compares them: two odds that
// round to the same thousandth are equal, and a difference of two odds is exact (0.95 − 0.90 and
// 0.90 − 0.85 are both 50, not 0.04999… and 0.05000…).

import type { BoardLine, BoardMatch, Period } from "../market/board";
import type { EventItem } from "../market/groups";
import { thousandths } from "../market/opportunities";

/** A handicap in quarter goals as text, without sign: 2 -> "0.5", 3 -> "0.5/1", -5 -> "1/1.5". */
export function lineText(line: number): string {
  const a = Math.abs(line);
  return a % 2 === 1 ? `${(a - 1) / 4}/${(a + 1) / 4}` : `${a / 4}`;
}

export type Side = "home" | "away";

/** The side that gives the handicap: home for a negative line, away for a positive one. */
export function givingSide(line: number): Side | null {
  if (line < 0) return "home";
  if (line > 0) return "away";
  return null;
}

const DAY_SHIFT_MS = 4 * 3_600_000;
const UNKNOWN_DAY = "日期待定";

/** The service's day of an instant: the UTC date of ms − 4 h (days run 04:00 to 04:00 UTC);
 * "日期待定" for an instant that no date can show. */
export function serviceDay(ms: number): string {
  const day = new Date(ms - DAY_SHIFT_MS);
  return Number.isNaN(day.getTime()) ? UNKNOWN_DAY : day.toISOString().slice(0, 10);
}

const DAY_MS = 86_400_000;

/** Whole service days since the epoch: cheaper to compare than the dates themselves. */
export const serviceDayNumber = (ms: number) => Math.floor((ms - DAY_SHIFT_MS) / DAY_MS);

export function sameServiceDay(kickoff: number | null, now: number): boolean {
  return kickoff !== null && serviceDayNumber(kickoff) === serviceDayNumber(now);
}

/** Only paired events with a known kickoff still ahead can be monitored. */
export function isMonitorable(item: Pick<EventItem, "paired" | "kickoffAt">, now: number): boolean {
  return item.paired && item.kickoffAt !== null && item.kickoffAt > now;
}

type Quoted = BoardLine & { home: number; away: number };

/** How far apart a line's two odds are, in thousandths. */
const spread = (line: Quoted) => Math.abs(thousandths(line.home) - thousandths(line.away));

/** The line value a row shows for a period: crown's main line when it has one, else the most
 * balanced line that another platform also offers (any line when none is shared). */
export function displayedLine(match: BoardMatch | undefined, period: Period): number | null {
  if (!match) return null;
  const candidates = match.lines.filter(
    (l): l is Quoted => l.period === period && l.home !== null && l.away !== null,
  );
  if (candidates.length === 0) return null;
  const crownMain = candidates.filter((l) => l.source === "crown" && l.main);
  if (crownMain.length > 0) return mostBalanced(crownMain).line;
  const shared = candidates.filter((l) =>
    candidates.some((other) => other.source !== l.source && other.line === l.line),
  );
  return mostBalanced(shared.length > 0 ? shared : candidates).line;
}

function mostBalanced(lines: readonly Quoted[]): Quoted {
  return lines.reduce((best, l) =>
    spread(l) < spread(best) ||
    (spread(l) === spread(best) && Math.abs(l.line) < Math.abs(best.line))
      ? l
      : best,
  );
}

export interface LineSummary {
  /** Every line of the match with this period and value, in board order. */
  readonly lines: readonly BoardLine[];
  readonly bestHome: number | null;
  readonly bestAway: number | null;
  /** The best pair of different platforms' usable lines: largest total, then larger low. */
  readonly total: number | null;
  readonly low: number | null;
}

export function lineSummary(match: BoardMatch, period: Period, value: number): LineSummary {
  const lines = match.lines.filter((l) => l.period === period && l.line === value);
  const usable = lines.filter((l) => l.ok);
  // Of odds equal in thousandths the first one stays.
  const highest = (side: Side) =>
    usable.reduce<number | null>((best, l) => {
      const odds = l[side];
      return odds !== null && (best === null || thousandths(odds) > thousandths(best))
        ? odds
        : best;
    }, null);
  // The best pair so far: its total and low in thousandths, and its low as received.
  let total: number | null = null;
  let lowAt = 0;
  let low: number | null = null;
  for (const a of usable) {
    if (a.home === null) continue;
    for (const b of usable) {
      if (b.away === null || b.source === a.source) continue;
      const t = thousandths(a.home) + thousandths(b.away);
      const l = Math.min(a.home, b.away);
      const lAt = thousandths(l);
      if (total === null || t > total || (t === total && lAt > lowAt)) {
        total = t;
        lowAt = lAt;
        low = l;
      }
    }
  }
  return {
    lines,
    bestHome: highest("home"),
    bestAway: highest("away"),
    total: total === null ? null : total / 1000,
    low,
  };
}

/** Whether a platform's value on one side is strictly above every other platform's usable value
 * there (and at least one other platform has one), in thousandths. */
export function isBestOdds(lines: readonly BoardLine[], own: BoardLine, side: Side): boolean {
  const value = own[side];
  if (!own.ok || value === null) return false;
  const at = thousandths(value);
  const others = lines.filter((l) => l.source !== own.source && l.ok && l[side] !== null);
  return others.length > 0 && others.every((l) => at > thousandths(l[side] as number));
}
