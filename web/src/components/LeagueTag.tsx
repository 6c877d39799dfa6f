// A league's name as a compact tag: its short label when the league table knows one, else the
// name itself; the full name is the tooltip.

import { leagueLabel } from "../leagues/leagueTable";

export function LeagueTag({ name }: { name: string }) {
  return (
    <span className="league-tag" title={name}>
      {leagueLabel(name) ?? name}
    </span>
  );
}
