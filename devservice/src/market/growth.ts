// A board that grows to its full size the way a reader can take it: it starts with `step`
// matches and, each time a board read has been answered, lists `step` more, until `target`
// matches are listed. The odds stand still meanwhile, so every increment a reader gets holds
// only the matches added since its last read, and its size stays that of `step` matches (a
// reader that falls behind gets the sum of the steps it missed).
import type { MarketSim, TickChanges } from "./sim.ts";

export class BoardGrowth {
  constructor(
    private readonly sim: MarketSim,
    /** Matches listed at the start and added after each answered read. */
    readonly step: number,
    /** Matches listed once the board is grown. */
    readonly target: number,
  ) {}

  /** Matches the board starts with. */
  static initialMatches(step: number, target: number): number {
    return Math.min(step, target);
  }

  /** After a board read was answered: lists the next matches; null once the board is grown. */
  afterRead(): TickChanges | null {
    const missing = this.target - this.sim.live().length;
    if (missing <= 0) return null;
    return this.sim.addMatches(Math.min(this.step, missing));
  }
}
