import { AlertTracker } from "./alertTracker";
import { KICKOFF, row } from "./testRows";

const NOW = KICKOFF - 3_600_000;

/** One evaluation: the rows present (id or [id, home, away]) at a monotonic second. */
type Step = {
  at: number;
  rows: (string | [string, number, number])[];
  suppress?: boolean;
  expect: string[];
};

function play(steps: Step[]) {
  const tracker = new AlertTracker();
  return steps.map((step) =>
    tracker.next(
      step.rows.map((r) => (typeof r === "string" ? row(r) : row(r[0], r[1], r[2]))),
      step.at * 1000,
      NOW,
      step.suppress,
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
    const tracker = new AlertTracker();
    tracker.next([row("a")], 0, NOW);
    tracker.reset();
    expect(tracker.next([row("a"), row("b")], 1000, NOW)).toEqual([]);
    expect(tracker.next([row("a"), row("b"), row("c")], 2000, NOW)).toEqual(["c"]);
  });

  it("forgets a row that left once its kickoff has passed", () => {
    const tracker = new AlertTracker();
    tracker.next([row("a")], 0, NOW);
    tracker.next([], 1000, KICKOFF);
    // Same quote, same minute: only a forgotten row can be new again.
    expect(tracker.next([row("a")], 2000, KICKOFF)).toEqual(["a"]);
  });
});
