// The workspace's next re-evaluation moment, kept from one look to the next. Its answer equals
//   nextReevaluationAt(items, matches.values(), { withinMinutes }, now)
// but it keeps each board match's own next moment in a heap: a look after a poll works out
// again only the matches the poll changed (MatchMap.changedSince), and a look when a moment has
// come only the matches whose moment it was. A board of 20,000 matches and over a million
// confirmation times is otherwise walked whole at every such look.

import { MatchMap } from "./matchMap";
import { itemsMoment, matchMoment, type OpportunityMatch } from "./opportunities";

/** What the moments read of an event item. */
interface Kicking {
  readonly kickoffAt: number | null;
}

export class ReevaluationMoments {
  /** Each match's next moment after `from` (no entry: the match has none). */
  private readonly heap = new MomentHeap();
  private matches: ReadonlyMap<string, OpportunityMatch> | null = null;
  private withinMinutes = 0;
  /** The latest `now` asked for: every kept moment is the first one after some earlier look,
   * so it stays right for any `now` from there until it comes. */
  private from = -Infinity;
  private items: readonly Kicking[] | null = null;
  private itemsMoment = Infinity;

  next(
    items: readonly Kicking[],
    matches: ReadonlyMap<string, OpportunityMatch>,
    withinMinutes: number,
    now: number,
  ): number {
    const changed =
      this.matches === null || withinMinutes !== this.withinMinutes || now < this.from
        ? null
        : matches === this.matches
          ? []
          : matches instanceof MatchMap
            ? matches.changedSince(this.matches)
            : null;
    if (changed === null) {
      this.heap.clear();
      for (const [id, match] of matches) this.place(id, match, withinMinutes, now);
    } else {
      for (const id of changed) this.refresh(id, matches, withinMinutes, now);
    }
    // The matches whose moment has come get their next one.
    let due = this.heap.topId();
    while (due !== undefined && this.heap.topAt() <= now) {
      this.refresh(due, matches, withinMinutes, now);
      due = this.heap.topId();
    }
    if (items !== this.items || this.itemsMoment <= now || changed === null) {
      this.items = items;
      this.itemsMoment = itemsMoment(items, withinMinutes, now);
    }
    this.matches = matches;
    this.withinMinutes = withinMinutes;
    this.from = now;
    return Math.min(this.itemsMoment, this.heap.topAt());
  }

  /** The next moment of the match of `id`; none when the map no longer holds it. */
  private refresh(
    id: string,
    matches: ReadonlyMap<string, OpportunityMatch>,
    withinMinutes: number,
    now: number,
  ): void {
    const match = matches.get(id);
    if (match === undefined) this.heap.delete(id);
    else this.place(id, match, withinMinutes, now);
  }

  private place(id: string, match: OpportunityMatch, withinMinutes: number, now: number): void {
    const at = matchMoment(match, withinMinutes, now);
    if (at === Infinity) this.heap.delete(id);
    else this.heap.set(id, at);
  }
}

/** A binary min-heap of moments, each under an id, with an id's entry found through a map. */
class MomentHeap {
  private readonly ids: string[] = [];
  private readonly ats: number[] = [];
  private readonly places = new Map<string, number>();

  clear(): void {
    this.ids.length = 0;
    this.ats.length = 0;
    this.places.clear();
  }

  topId(): string | undefined {
    return this.ids[0];
  }

  /** The smallest moment; Infinity when empty. */
  topAt(): number {
    return this.ats.length === 0 ? Infinity : (this.ats[0] as number);
  }

  set(id: string, at: number): void {
    const place = this.places.get(id);
    if (place === undefined) {
      this.ids.push(id);
      this.ats.push(at);
      this.places.set(id, this.ids.length - 1);
      this.up(this.ids.length - 1);
      return;
    }
    const before = this.ats[place] as number;
    this.ats[place] = at;
    if (at < before) this.up(place);
    else this.down(place);
  }

  delete(id: string): void {
    const place = this.places.get(id);
    if (place === undefined) return;
    this.places.delete(id);
    const lastId = this.ids.pop() as string;
    const lastAt = this.ats.pop() as number;
    if (place === this.ids.length) return;
    this.ids[place] = lastId;
    this.ats[place] = lastAt;
    this.places.set(lastId, place);
    this.up(place);
    this.down(place);
  }

  private up(place: number): void {
    while (place > 0) {
      const parent = (place - 1) >> 1;
      if ((this.ats[parent] as number) <= (this.ats[place] as number)) return;
      this.swap(place, parent);
      place = parent;
    }
  }

  private down(place: number): void {
    const size = this.ats.length;
    for (;;) {
      const left = 2 * place + 1;
      if (left >= size) return;
      const right = left + 1;
      const child =
        right < size && (this.ats[right] as number) < (this.ats[left] as number) ? right : left;
      if ((this.ats[place] as number) <= (this.ats[child] as number)) return;
      this.swap(place, child);
      place = child;
    }
  }

  private swap(a: number, b: number): void {
    const idA = this.ids[a] as string;
    const idB = this.ids[b] as string;
    const atA = this.ats[a] as number;
    this.ids[a] = idB;
    this.ats[a] = this.ats[b] as number;
    this.ids[b] = idA;
    this.ats[b] = atA;
    this.places.set(idB, a);
    this.places.set(idA, b);
  }
}
