// Renders the workspace again at the next moment when the passing of time alone changes what it
// shows (a kickoff, a match entering the kickoff window, a side confirmation growing stale), so
// opportunities and their alerts follow the clock at once rather than on the next 2 s round.

import { useEffect, useRef, useState } from "react";
import type { BoardMatch } from "../market/board";
import type { EventItem } from "../market/groups";
import { ReevaluationMoments } from "../market/reevaluationMoments";
import type { WorkspaceMarket } from "./market";

/** setTimeout's largest delay. */
const MAX_DELAY_MS = 2_147_483_647;
/** Fire a little after the moment so that the store's clock has surely passed it. */
const LATE_MS = 5;

interface Next {
  readonly items: readonly EventItem[];
  readonly matches: ReadonlyMap<string, BoardMatch>;
  readonly withinMinutes: number;
  readonly at: number;
}

export function useReevaluation(
  feed: WorkspaceMarket | null,
  items: readonly EventItem[],
  matches: ReadonlyMap<string, BoardMatch>,
  withinMinutes: number,
  now: number,
  rerender: () => void,
): void {
  // The next moment stays the same until the data changes or the moment has passed; even then
  // only the matches that changed or whose moment it was are looked at again.
  const next = useRef<Next | null>(null);
  const [moments] = useState(() => new ReevaluationMoments());
  useEffect(() => {
    if (!feed) return;
    let known = next.current;
    if (
      !known ||
      known.items !== items ||
      known.matches !== matches ||
      known.withinMinutes !== withinMinutes ||
      now >= known.at
    ) {
      const at = moments.next(items, matches, withinMinutes, now);
      known = { items, matches, withinMinutes, at };
      next.current = known;
    }
    if (!Number.isFinite(known.at)) return;
    const delay = Math.min(MAX_DELAY_MS, Math.max(0, known.at - feed.now) + LATE_MS);
    const timer = setTimeout(rerender, delay);
    return () => clearTimeout(timer);
  });
}
