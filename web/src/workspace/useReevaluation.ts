// Renders the workspace again at the next moment when the passing of time alone changes what it
// shows (a kickoff, a match entering the kickoff window, a side confirmation growing stale), so
// opportunities and their alerts follow the clock at once rather than on the next 2 s round.

import { useEffect, useState } from "react";
import type { BoardMatch } from "../market/board";
import type { EventItem } from "../market/groups";
import { ReevaluationMoments } from "../market/reevaluationMoments";
import type { WorkspaceMarket } from "./market";

/** setTimeout's largest delay. */
const MAX_DELAY_MS = 2_147_483_647;
/** Fire a little after the moment so that the store's clock has surely passed it. */
const LATE_MS = 5;

export function useReevaluation(
  feed: WorkspaceMarket | null,
  items: readonly EventItem[],
  matches: ReadonlyMap<string, BoardMatch>,
  withinMinutes: number,
  now: number,
  rerender: () => void,
): void {
  // The moments are kept between renders: a render that changed nothing costs no walk, and one
  // after a poll or at a moment only looks at the matches that changed or whose moment it was.
  const [moments] = useState(() => new ReevaluationMoments());
  useEffect(() => {
    if (!feed) return;
    const at = moments.next(items, matches, withinMinutes, now);
    if (!Number.isFinite(at)) return;
    const delay = Math.min(MAX_DELAY_MS, Math.max(0, at - feed.now) + LATE_MS);
    const timer = setTimeout(rerender, delay);
    return () => clearTimeout(timer);
  });
}
