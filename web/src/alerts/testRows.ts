import type { OpportunityRow } from "../market/opportunities";

// Opportunity rows for the alert tests: only what the alert rule reads varies.

export const KICKOFF = Date.UTC(2026, 11, 14, 12, 0);

export function row(
  id: string,
  home = 0.96,
  away = 1.02,
  patch: Partial<OpportunityRow> = {},
): OpportunityRow {
  return {
    id,
    matchId: `m-${id}`,
    kickoffAt: KICKOFF,
    league: "英超",
    home: `主${id}`,
    away: `客${id}`,
    period: "FT",
    line: -2,
    total: home + away,
    low: Math.min(home, away),
    homeSide: { source: "皇冠", odds: home, changedAt: 0 },
    awaySide: { source: "PS3838", odds: away, changedAt: 0 },
    ...patch,
  };
}
