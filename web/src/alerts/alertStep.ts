// The workspace's alert step, run after each render whose inputs changed: it feeds the rows of
// the current scope to the tracker, keeping the tracker reset while the directory is (re)loading,
// untouched while the board cannot be used, and silent for the evaluation right after the user
// changed what qualifies.

import { AlertTracker, type TrackedRow } from "./alertTracker";

export interface AlertStepInput<R extends TrackedRow = TrackedRow> {
  /** False while there is no market store or its directory is not fully loaded. */
  readonly directoryLoaded: boolean;
  /** The board is loaded and its display is not paused. */
  readonly boardUsable: boolean;
  /** `criteriaKey` of the current settings and monitored ids. */
  readonly criteriaKey: string;
  /** The rows of the current scope, in display order. */
  readonly rows: readonly R[];
  /** Monotonic ms. */
  readonly at: number;
  /** The store's server-time estimate, Unix ms. */
  readonly now: number;
}

export class AlertStep<R extends TrackedRow = TrackedRow> {
  private lastCriteria = "";

  constructor(readonly tracker: AlertTracker<R> = new AlertTracker<R>()) {}

  /** The rows to mark and alert as new, in display order. */
  run(input: AlertStepInput<R>): R[] {
    if (!input.directoryLoaded) {
      this.tracker.reset();
      return [];
    }
    if (!input.boardUsable) return [];
    const suppress = input.criteriaKey !== this.lastCriteria;
    this.lastCriteria = input.criteriaKey;
    return this.tracker.next(input.rows, input.at, input.now, suppress);
  }
}
