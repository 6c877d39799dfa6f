// Decides which opportunity rows are new. A row is new the first time it is seen, or when it
// comes back at least `repeatMs` after leaving with a quote other than the one it left with; a
// row that only changes its odds, or flickers out and back, is not new again. The first
// evaluation after a reset, and any evaluation asked to be silent, only records the rows.

export interface TrackedRow {
  readonly id: string;
  readonly matchId: string;
  readonly period: string;
  readonly line: number;
  readonly kickoffAt: number;
  readonly homeSide: { readonly source: string; readonly odds: number };
  readonly awaySide: { readonly source: string; readonly odds: number };
}

/**
 * What the tracker knows of one row id: the row as last listed and, while the id is not listed,
 * when it left. Entries are kept from call to call: results reach 100,000 rows and a poll keeps
 * most of their objects, so a row object listed before finds its entry by identity, and only
 * the ids listed last time, or gone, are looked at again.
 *
 * Entries are filed by match, not by row id. A row id (about 190 characters) is made of its
 * match, period, line and sides, and the engine keeps it as joined pieces until something reads
 * it whole; a map keyed by ids would make a whole copy of every id of the board. A row is
 * matched to an entry of its match by those parts first, and by id only when they agree.
 */
interface Entry<R extends TrackedRow> {
  /** The row as last listed: its odds are the quote it left with once it is gone. */
  row: R;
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

export class AlertTracker<R extends TrackedRow = TrackedRow> {
  /** The entries of each match id. */
  private readonly entries = new Map<string, Entry<R>[]>();
  /** The entry of each row object listed so far. */
  private byRow = new WeakMap<R, Entry<R>>();
  /** The entries the last evaluation listed, and those of the ids gone since. */
  private listed: Entry<R>[] = [];
  private readonly gone = new Set<Entry<R>>();
  /** Counts the evaluations: an entry's `listed` tells which one listed it last. */
  private evaluation = 0;
  private primed = false;

  constructor(readonly repeatMs: number = DEFAULT_REPEAT_MS) {}

  reset(): void {
    for (const list of this.entries.values()) for (const entry of list) entry.listed = FORGOTTEN;
    this.entries.clear();
    this.byRow = new WeakMap();
    this.listed = [];
    this.gone.clear();
    this.primed = false;
  }

  /**
   * Records the rows of the current scope and answers the new ones in display order. `at` is
   * the page's monotonic clock (ms), `now` the server-time estimate (Unix ms) against which
   * kickoffs are compared.
   */
  next(rows: readonly R[], at: number, now: number, suppress = false): R[] {
    const last = this.evaluation;
    const current = (this.evaluation += 1);
    const listed: Entry<R>[] = [];
    // The ids the last evaluation did not list, in order, with the row each had left with.
    const arrived: Entry<R>[] = [];
    const leftWith: (R | null)[] = [];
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

    const fresh: R[] = [];
    if (this.primed && !suppress) {
      arrived.forEach((entry, i) => {
        const left = leftWith[i];
        const longGone = at - entry.leftAt >= this.repeatMs;
        if (!left || (longGone && !sameQuote(left, entry.row))) fresh.push(entry.row);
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
  private entryOf(row: R): Entry<R> {
    const known = this.byRow.get(row);
    if (known !== undefined && known.listed !== FORGOTTEN) return known;
    let list = this.entries.get(row.matchId);
    if (list === undefined) {
      list = [];
      this.entries.set(row.matchId, list);
    }
    let entry = list.find((kept) => sameId(kept.row, row));
    if (entry === undefined) {
      entry = { row, listed: FORGOTTEN, leftAt: NaN };
      list.push(entry);
    }
    this.byRow.set(row, entry);
    return entry;
  }

  private forget(entry: Entry<R>): void {
    entry.listed = FORGOTTEN;
    const list = this.entries.get(entry.row.matchId);
    if (list !== undefined) {
      const at = list.indexOf(entry);
      if (at >= 0) list.splice(at, 1);
      if (list.length === 0) this.entries.delete(entry.row.matchId);
    }
    this.gone.delete(entry);
  }
}

/**
 * Whether two rows of one match have the same id. Rows of the same id have the same period,
 * line and sides, so the ids are compared only when those agree.
 */
function sameId(a: TrackedRow, b: TrackedRow): boolean {
  return (
    a.period === b.period &&
    a.line === b.line &&
    a.homeSide.source === b.homeSide.source &&
    a.awaySide.source === b.awaySide.source &&
    a.id === b.id
  );
}
