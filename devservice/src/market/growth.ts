// A board that grows to its full size the way a reader can take it: it starts with `step`
// matches, and a board read from a reader that already holds the whole board (its baseline is
// the current board and revision) first lists `step` more, until `target` matches are listed.
// The odds stand still meanwhile, so every reply carries at most one step of matches: a whole
// board read gets the board as it stands, a reader that refused or missed an increment gets the
// same matches again.
import type { MarketSim, TickChanges } from "./sim.ts";

export class BoardGrowth {
  constructor(
    private readonly sim: MarketSim,
    /** Matches listed at the start and added for each caught-up read. */
    readonly step: number,
    /** Matches listed once the board is grown. */
    readonly target: number,
  ) {}

  /** Matches the board starts with. */
  static initialMatches(step: number, target: number): number {
    return Math.min(step, target);
  }

  /** Before a board read answers: lists the next matches when the reader holds the whole board;
   * null otherwise, and once the board is grown. */
  beforeRead(since: number | null, board: string): TickChanges | null {
    if (since !== this.sim.boardRevision || board !== this.sim.boardId) return null;
    const missing = this.target - this.sim.live().length;
    if (missing <= 0) return null;
    return this.sim.addMatches(Math.min(this.step, missing));
  }
}
