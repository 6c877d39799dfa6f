// Decides which opportunity rows are new. A row is new the first time it is seen, or when it
// comes back at least `repeatMs` after leaving with a quote other than the one it left with; a
// row that only changes its odds, or flickers out and back, is not new again. The first
// evaluation after a reset, and any evaluation asked to be silent, only records the rows.

export interface TrackedRow {
  readonly id: string;
  readonly kickoffAt: number;
  readonly homeSide: { readonly odds: number };
  readonly awaySide: { readonly odds: number };
}

interface Seen {
  readonly quote: string;
  readonly kickoffAt: number;
}

interface Gone extends Seen {
  /** Monotonic ms at which the row was found missing. */
  readonly at: number;
}

export const DEFAULT_REPEAT_MS = 60_000;

/** The row's odds as the page writes numbers: 0.96/1.02. */
export function quoteOf(row: TrackedRow): string {
  return `${row.homeSide.odds}/${row.awaySide.odds}`;
}

export class AlertTracker {
  private seen = new Map<string, Seen>();
  private readonly gone = new Map<string, Gone>();
  private primed = false;

  constructor(readonly repeatMs: number = DEFAULT_REPEAT_MS) {}

  reset(): void {
    this.seen = new Map();
    this.gone.clear();
    this.primed = false;
  }

  /**
   * Records the rows of the current scope and answers the ids of the new ones in display order.
   * `at` is the page's monotonic clock (ms), `now` the server-time estimate (Unix ms) against
   * which kickoffs are compared.
   */
  next(rows: readonly TrackedRow[], at: number, now: number, suppress = false): string[] {
    const current = new Map<string, Seen>();
    for (const row of rows) current.set(row.id, { quote: quoteOf(row), kickoffAt: row.kickoffAt });

    for (const [id, last] of this.seen) {
      if (!current.has(id)) this.gone.set(id, { at, ...last });
    }

    const fresh: string[] = [];
    if (this.primed && !suppress) {
      for (const [id, row] of current) {
        if (this.seen.has(id)) continue;
        const left = this.gone.get(id);
        if (!left || (at - left.at >= this.repeatMs && left.quote !== row.quote)) fresh.push(id);
      }
    }

    for (const [id, left] of this.gone) {
      if (current.has(id) || left.kickoffAt <= now) this.gone.delete(id);
    }
    this.seen = current;
    this.primed = true;
    return fresh;
  }
}
