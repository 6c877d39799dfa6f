// The board's matches by id: an immutable map that a reply changes at a cost that grows with the
// reply, not with the board. A poll that changes 200 of 20,000 matches would otherwise copy the
// whole map.
//
// A map shares a base map with the maps it was made from and keeps its own changes (matches
// replaced, added or removed since that base) apart. Reads look at the changes first. Once the
// changes grow past a share of the base they are folded into a new base, so a read costs at most
// two lookups and the changes stay small. Iteration keeps a Map's order for what a board does:
// a replaced match keeps its place and an added one comes last (a match removed and added again
// keeps its old place).

import type { BoardMatch } from "./boardMatch";

const REMOVED = Symbol("removed");
type Change = BoardMatch | typeof REMOVED;

/** Changes are folded into a new base once they outnumber this share of the base, plus a few. */
const FOLD_SHARE = 1 / 8;
const FOLD_MIN = 64;

const EMPTY_BASE: ReadonlyMap<string, BoardMatch> = new Map();
const NO_CHANGES: ReadonlyMap<string, Change> = new Map();

/** The map a draft started from (held weakly: a map must not keep its predecessors alive) and
 * the ids the draft set or deleted, each at least once. */
interface Lineage {
  readonly parent: WeakRef<MatchMap>;
  readonly edited: readonly string[];
}

export class MatchMap implements ReadonlyMap<string, BoardMatch> {
  /** Made by `of`, `edit` and a draft's `done`. */
  constructor(
    private readonly base: ReadonlyMap<string, BoardMatch>,
    private readonly changes: ReadonlyMap<string, Change>,
    readonly size: number,
    private readonly lineage: Lineage | null = null,
  ) {}

  static readonly EMPTY = new MatchMap(EMPTY_BASE, NO_CHANGES, 0);

  /** A map of these matches (each keyed by its id), in their order. */
  static of(matches: Iterable<BoardMatch>): MatchMap {
    const base = new Map<string, BoardMatch>();
    for (const match of matches) base.set(match.id, match);
    return new MatchMap(base, NO_CHANGES, base.size);
  }

  /** A draft of a map that starts as `from`, which stays as it is. */
  static edit(from: ReadonlyMap<string, BoardMatch>): MatchMapDraft {
    return from instanceof MatchMap
      ? new MatchMapDraft(from, from.base, new Map(from.changes))
      : new MatchMapDraft(from, from, new Map());
  }

  get(id: string): BoardMatch | undefined {
    const change = this.changes.get(id);
    if (change !== undefined) return change === REMOVED ? undefined : change;
    return this.base.get(id);
  }

  has(id: string): boolean {
    return this.get(id) !== undefined;
  }

  /**
   * The ids whose match may differ between `earlier` and this map (a superset, in no order)
   * when `earlier` is the map a reply edited into this one, else null. A reader that kept the
   * last map can then look at what a poll changed instead of at every match.
   */
  changedSince(earlier: ReadonlyMap<string, unknown>): readonly string[] | null {
    if (earlier === this) return [];
    return this.lineage?.parent.deref() === earlier ? this.lineage.edited : null;
  }

  *entries(): MapIterator<[string, BoardMatch]> {
    for (const [id, match] of this.base) {
      const change = this.changes.get(id);
      if (change === undefined) yield [id, match];
      else if (change !== REMOVED) yield [id, change];
    }
    for (const [id, change] of this.changes) {
      if (change !== REMOVED && !this.base.has(id)) yield [id, change];
    }
  }

  *keys(): MapIterator<string> {
    for (const [id] of this.entries()) yield id;
  }

  *values(): MapIterator<BoardMatch> {
    for (const [, match] of this.entries()) yield match;
  }

  [Symbol.iterator](): MapIterator<[string, BoardMatch]> {
    return this.entries();
  }

  forEach(
    callback: (match: BoardMatch, id: string, map: ReadonlyMap<string, BoardMatch>) => void,
  ): void {
    for (const [id, match] of this.entries()) callback(match, id, this);
  }
}

/** The changes of one reply, made on a draft of a map and turned into a new map by `done`. */
export class MatchMapDraft {
  private size: number;
  /** The ids set or deleted so far, each at least once. */
  private readonly edited: string[] = [];

  constructor(
    private readonly from: ReadonlyMap<string, BoardMatch>,
    private readonly base: ReadonlyMap<string, BoardMatch>,
    private readonly changes: Map<string, Change>,
  ) {
    this.size = from.size;
  }

  get(id: string): BoardMatch | undefined {
    const change = this.changes.get(id);
    if (change !== undefined) return change === REMOVED ? undefined : change;
    return this.base.get(id);
  }

  set(id: string, match: BoardMatch): void {
    this.edited.push(id);
    if (this.get(id) === undefined) this.size += 1;
    // Setting the base's own match again is no change.
    if (this.base.get(id) === match) this.changes.delete(id);
    else this.changes.set(id, match);
  }

  delete(id: string): void {
    this.edited.push(id);
    if (this.get(id) === undefined) return;
    this.size -= 1;
    if (this.base.has(id)) this.changes.set(id, REMOVED);
    else this.changes.delete(id);
  }

  /** The new map; the map the draft started from when nothing was set or deleted. */
  done(): ReadonlyMap<string, BoardMatch> {
    if (this.edited.length === 0) return this.from;
    const lineage =
      this.from instanceof MatchMap
        ? { parent: new WeakRef(this.from), edited: this.edited }
        : null;
    // Over an empty base the changes are all additions: they become the base as they are.
    if (this.base.size === 0) {
      return new MatchMap(this.changes as Map<string, BoardMatch>, NO_CHANGES, this.size, lineage);
    }
    const map = new MatchMap(this.base, this.changes, this.size, lineage);
    if (this.changes.size <= this.base.size * FOLD_SHARE + FOLD_MIN) return map;
    const base = new Map(map);
    return new MatchMap(base, NO_CHANGES, base.size, lineage);
  }
}
