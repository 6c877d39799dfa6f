// A league's name as a compact tag: its short label when the league table knows one, else the
// name itself; the full name is the tooltip.

export function LeagueTag({ name, label }: { name: string; label?: string | null }) {
  return (
    <span className="league-tag" title={name}>
      {label || name}
    </span>
  );
}
