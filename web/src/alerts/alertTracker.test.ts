import { generator } from "../../tests/unit/market/random";
import type { OpportunityRow } from "../market/opportunities";
import { AlertTracker, DEFAULT_REPEAT_MS } from "./alertTracker";
import { KICKOFF, row } from "./testRows";

const NOW = KICKOFF - 3_600_000;

/** One evaluation: the rows present (id or [id, home, away]) at a monotonic second. */
type Step = {
  at: number;
  rows: (string | [string, number, number])[];
  suppress?: boolean;
  expect: string[];
};

/** The ids of the rows the tracker answers as new. */
const idsOf = (rows: readonly OpportunityRow[]) => rows.map((r) => r.id);

function play(steps: Step[]) {
  const tracker = new AlertTracker<OpportunityRow>();
  return steps.map((step) =>
    idsOf(
      tracker.next(
        step.rows.map((r) => (typeof r === "string" ? row(r) : row(r[0], r[1], r[2]))),
        step.at * 1000,
        NOW,
        step.suppress,
      ),
    ),
  );
}

describe("which rows are new", () => {
  it.each<[string, Step[]]>([
    [
      "rows present at the first evaluation never are; one appearing later is",
      [
        { at: 0, rows: ["a", "b", "c"], expect: [] },
        { at: 1, rows: ["a", "b", "c"], expect: [] },
        { at: 2, rows: ["a", "d", "b", "c"], expect: ["d"] },
      ],
    ],
    [
      "new rows come in display order",
      [
        { at: 0, rows: [], expect: [] },
        { at: 1, rows: ["z", "a", "m"], expect: ["z", "a", "m"] },
      ],
    ],
    [
      "a change of odds is not new",
      [
        { at: 0, rows: [], expect: [] },
        { at: 1, rows: [["a", 0.96, 1.02]], expect: ["a"] },
        { at: 2, rows: [["a", 0.97, 1.01]], expect: [] },
      ],
    ],
    [
      "back after 30 s with other odds is not new",
      [
        { at: 0, rows: ["a"], expect: [] },
        { at: 10, rows: [], expect: [] },
        { at: 40, rows: [["a", 0.97, 1.01]], expect: [] },
      ],
    ],
    [
      "back after 90 s with other odds is new",
      [
        { at: 0, rows: ["a"], expect: [] },
        { at: 10, rows: [], expect: [] },
        { at: 100, rows: [["a", 0.97, 1.01]], expect: ["a"] },
      ],
    ],
    [
      "back after 90 s with the same odds is not new",
      [
        { at: 0, rows: ["a"], expect: [] },
        { at: 10, rows: [], expect: [] },
        { at: 100, rows: ["a"], expect: [] },
      ],
    ],
    [
      "the 60 s are counted from the last time the row left",
      [
        { at: 0, rows: ["a"], expect: [] },
        { at: 10, rows: [], expect: [] },
        { at: 50, rows: ["a"], expect: [] },
        { at: 60, rows: [], expect: [] },
        { at: 100, rows: [["a", 0.97, 1.01]], expect: [] },
        { at: 110, rows: [], expect: [] },
        { at: 170, rows: [["a", 0.98, 1.0]], expect: ["a"] },
      ],
    ],
    [
      "a silent evaluation records the rows without answering them",
      [
        { at: 0, rows: [], expect: [] },
        { at: 1, rows: ["a", "b"], suppress: true, expect: [] },
        { at: 2, rows: ["a", "b", "c"], expect: ["c"] },
      ],
    ],
  ])("%s", (_, steps) => {
    expect(play(steps)).toEqual(steps.map((step) => step.expect));
  });

  it("reset makes the next evaluation silent again", () => {
    const tracker = new AlertTracker<OpportunityRow>();
    tracker.next([row("a")], 0, NOW);
    tracker.reset();
    expect(idsOf(tracker.next([row("a"), row("b")], 1000, NOW))).toEqual([]);
    expect(idsOf(tracker.next([row("a"), row("b"), row("c")], 2000, NOW))).toEqual(["c"]);
  });

  it("forgets a row that left once its kickoff has passed", () => {
    const tracker = new AlertTracker<OpportunityRow>();
    tracker.next([row("a")], 0, NOW);
    tracker.next([], 1000, KICKOFF);
    // Same quote, same minute: only a forgotten row can be new again.
    expect(idsOf(tracker.next([row("a")], 2000, KICKOFF))).toEqual(["a"]);
  });
});

/** The rule written plainly: a map of every row's quote at each evaluation, and one of the gone. */
class ReferenceTracker {
  private seen = new Map<string, { quote: string; kickoffAt: number }>();
  private gone = new Map<string, { quote: string; kickoffAt: number; at: number }>();
  private primed = false;

  reset() {
    this.seen = new Map();
    this.gone.clear();
    this.primed = false;
  }

  next(rows: readonly OpportunityRow[], at: number, now: number, suppress: boolean): string[] {
    const current = new Map<string, { quote: string; kickoffAt: number }>();
    for (const r of rows) {
      current.set(r.id, { quote: `${r.homeSide.odds}/${r.awaySide.odds}`, kickoffAt: r.kickoffAt });
    }
    for (const [id, last] of this.seen) if (!current.has(id)) this.gone.set(id, { ...last, at });
    const fresh: string[] = [];
    if (this.primed && !suppress) {
      for (const [id, r] of current) {
        if (this.seen.has(id)) continue;
        const left = this.gone.get(id);
        if (!left || (at - left.at >= DEFAULT_REPEAT_MS && left.quote !== r.quote)) fresh.push(id);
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

describe("random evaluations give what the plain rule gives", () => {
  test.each([1, 2, 3, 4, 5, 6, 7, 8])("seed %i", (seed) => {
    const random = generator(seed);
    const ids = Array.from({ length: 12 }, (_, i) => `r${i}`);
    // Three matches of four ids each; in each match two ids have the same period, line and
    // sides (as when a platform's event changes) and the others differ in one of them.
    const shapeOf = (id: string) => {
      const i = Number(id.slice(1));
      return { matchId: `m${i % 3}`, period: i % 2 === 0 ? "FT" : "1H", line: i >> 3 } as const;
    };
    // Odds that write alike while differing as numbers (0 and -0) are among them.
    const odds = [0.96, 0.97, 1.02, 0, -0];
    const tracker = new AlertTracker<OpportunityRow>();
    const reference = new ReferenceTracker();
    const made = new Map<string, OpportunityRow>();
    let at = 0;
    let now = NOW;
    for (let step = 0; step < 300; step += 1) {
      at += random.pick([0, 1_000, 20_000, 61_000]);
      now += random.pick([0, 0, 3_600_000]);
      if (random.below(30) === 0) {
        tracker.reset();
        reference.reset();
      }
      // Half the rows are the objects an earlier evaluation listed, as a poll keeps them.
      const rows = ids
        .filter(() => random.below(3) > 0)
        .sort(() => random.random() - 0.5)
        .map((id) => {
          const earlier = made.get(id);
          if (earlier && random.below(2) === 0) return earlier;
          const fresh = row(id, random.pick(odds), random.pick(odds), {
            ...shapeOf(id),
            kickoffAt: NOW + random.pick([1, 2, 3, 4]) * 3_600_000,
          });
          made.set(id, fresh);
          return fresh;
        });
      // Now and then an id twice: its last row counts.
      if (rows.length > 0 && random.below(8) === 0) {
        const twice = random.pick(rows);
        rows.push({ ...twice, homeSide: { ...twice.homeSide, odds: random.pick(odds) } });
      }
      const suppress = random.below(10) === 0;
      expect(idsOf(tracker.next(rows, at, now, suppress))).toEqual(
        reference.next(rows, at, now, suppress),
      );
    }
  });
});
