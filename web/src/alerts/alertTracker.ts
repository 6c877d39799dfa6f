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

/**
 * What the tracker knows of one row id: the row as last listed and, while the id is not listed,
 * when it left. Entries are kept from call to call: results reach 100,000 rows and a poll keeps
 * most of their objects, so a row object listed before finds its entry by identity, and only
 * the ids listed last time, or gone, are looked at again.
 */
interface Entry {
  /** The row as last listed: its odds are the quote it left with once it is gone. */
  row: TrackedRow;
  /** The evaluation that last listed the id; FORGOTTEN once the entry is dropped. */
  listed: number;
  /** Monotonic ms at which the id was found missing; meaningful only while it is gone. */
  leftAt: number;
}

const FORGOTTEN = -1;

export const DEFAULT_REPEAT_MS = 60_000;

type Quoted = Pick<TrackedRow, "homeSide" | "awaySide">;

/** Whether two rows have the same quote: their odds as the page writes numbers (0.96/1.02). */
export function sameQuote(a: Quoted, b: Quoted): boolean {
  return sameOdds(a.homeSide.odds, b.homeSide.odds) && sameOdds(a.awaySide.odds, b.awaySide.odds);
}

/** Whether two odds write as the same text (NaN as NaN; 0 and -0 both as 0). */
const sameOdds = (a: number, b: number) => a === b || (Number.isNaN(a) && Number.isNaN(b));

export class AlertTracker {
  private readonly entries = new Map<string, Entry>();
  /** The entry of each row object listed so far. */
  private byRow = new WeakMap<TrackedRow, Entry>();
  /** The entries the last evaluation listed, and those of the ids gone since. */
  private listed: Entry[] = [];
  private readonly gone = new Set<Entry>();
  /** Counts the evaluations: an entry's `listed` tells which one listed it last. */
  private evaluation = 0;
  private primed = false;

  constructor(readonly repeatMs: number = DEFAULT_REPEAT_MS) {}

  reset(): void {
    for (const entry of this.entries.values()) entry.listed = FORGOTTEN;
    this.entries.clear();
    this.byRow = new WeakMap();
    this.listed = [];
    this.gone.clear();
    this.primed = false;
  }

  /**
   * Records the rows of the current scope and answers the ids of the new ones in display order.
   * `at` is the page's monotonic clock (ms), `now` the server-time estimate (Unix ms) against
   * which kickoffs are compared.
   */
  next(rows: readonly TrackedRow[], at: number, now: number, suppress = false): string[] {
    const last = this.evaluation;
    const current = (this.evaluation += 1);
    const listed: Entry[] = [];
    // The ids the last evaluation did not list, in order, with the row each had left with.
    const arrived: Entry[] = [];
    const leftWith: (TrackedRow | null)[] = [];
    for (const row of rows) {
      const entry = this.entryOf(row);
      if (entry.listed === current) {
        entry.row = row; // an id listed twice counts once, with its last row
        continue;
      }
      if (entry.listed !== last) {
        arrived.push(entry);
        leftWith.push(entry.listed === FORGOTTEN ? null : entry.row);
      }
      entry.row = row;
      entry.listed = current;
      listed.push(entry);
    }

    const fresh: string[] = [];
    if (this.primed && !suppress) {
      arrived.forEach((entry, i) => {
        const left = leftWith[i];
        const longGone = at - entry.leftAt >= this.repeatMs;
        if (!left || (longGone && !sameQuote(left, entry.row))) fresh.push(entry.row.id);
      });
    }

    // Ids that just left are gone from now; a gone id is forgotten once its kickoff has come.
    for (const entry of this.gone) {
      if (entry.listed === current) this.gone.delete(entry);
      else if (entry.row.kickoffAt <= now) this.forget(entry);
    }
    for (const entry of this.listed) {
      if (entry.listed === current) continue;
      entry.leftAt = at;
      if (entry.row.kickoffAt <= now) this.forget(entry);
      else this.gone.add(entry);
    }
    this.listed = listed;
    this.primed = true;
    return fresh;
  }

  /** The row's entry: found by the row object, else by its id, else new (never listed). */
  private entryOf(row: TrackedRow): Entry {
    const known = this.byRow.get(row);
    if (known !== undefined && known.listed !== FORGOTTEN) return known;
    let entry = this.entries.get(row.id);
    if (entry === undefined) {
      entry = { row, listed: FORGOTTEN, leftAt: NaN };
      this.entries.set(row.id, entry);
    }
    this.byRow.set(row, entry);
    return entry;
  }

  private forget(entry: Entry): void {
    entry.listed = FORGOTTEN;
    this.entries.delete(entry.row.id);
    this.gone.delete(entry);
  }
}
