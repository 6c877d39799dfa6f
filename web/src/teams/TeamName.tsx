// A team as the lists show it: its crest when the badge lookup can tell exactly which team is
// meant, else its letter disc; then the name. A crest that fails to load is replaced by the disc
// and not asked for again until the name or league leads to another crest.

import { useMemo, useState } from "react";
import { badgeSrc, teamBadge } from "./badges";
import { letterDisc } from "./letterDisc";

interface TeamNameProps {
  name: string;
  league: string;
  /** The team gives the handicap (its name turns red). */
  giving?: boolean;
}

export function TeamName({ name, league, giving = false }: TeamNameProps) {
  const badge = useMemo(() => teamBadge(name, league), [name, league]);
  const disc = useMemo(() => letterDisc(name), [name]);
  const [failedSrc, setFailedSrc] = useState<string | null>(null);
  const src = badge === null ? null : badgeSrc(badge);

  return (
    <span className={giving ? "team giving" : "team"}>
      {src !== null && src !== failedSrc ? (
        <img
          className="team-crest"
          src={src}
          alt=""
          width={20}
          height={20}
          decoding="async"
          onError={() => setFailedSrc(src)}
        />
      ) : (
        <span
          className="team-badge"
          aria-hidden="true"
          title="暂未收录可确认的队徽"
          style={{ backgroundColor: disc.colour }}
        >
          {disc.letter}
        </span>
      )}
      <span className="team-name">{name}</span>
    </span>
  );
}
