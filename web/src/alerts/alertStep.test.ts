import { platformLabel } from "../display/labels";
import { scopeOpportunities, type OpportunityRow } from "../market/opportunities";
import { DEFAULT_SETTINGS, type RadarSettings } from "../settings/settings";
import { AlertStep } from "./alertStep";
import { criteriaKey } from "./alertText";
import { KICKOFF, row } from "./testRows";

const NOW = KICKOFF - 3_600_000;

/** The workspace's state at one render. */
interface World {
  candidates: OpportunityRow[];
  settings: RadarSettings;
  monitored: string[];
  directoryLoaded: boolean;
  boardUsable: boolean;
}

/** Runs the step the way the workspace does: scope the rows, key the criteria, evaluate. */
function evaluate(step: AlertStep, world: World, at: number): string[] {
  const hidden = world.settings.hiddenSources.map(platformLabel);
  const visible = world.candidates.filter(
    (r) => !hidden.includes(r.homeSide.source) && !hidden.includes(r.awaySide.source),
  );
  const { rows } = scopeOpportunities(visible, world.settings, new Set(world.monitored), NOW);
  return step
    .run({
      directoryLoaded: world.directoryLoaded,
      boardUsable: world.boardUsable,
      criteriaKey: criteriaKey(world.settings, world.monitored),
      rows,
      at,
      now: NOW,
    })
    .map((r) => r.id);
}

// Twenty rows just under the default total (1.92) and one clearly above it.
const LOW_ROWS = Array.from({ length: 20 }, (_, i) => row(`low${i}`, 0.95, 0.97));
const START: World = {
  candidates: [row("a", 0.97, 1.0)],
  settings: DEFAULT_SETTINGS,
  monitored: [],
  directoryLoaded: true,
  boardUsable: true,
};

type Change = (world: World) => World;
const withSettings =
  (patch: Partial<RadarSettings>): Change =>
  (w) => ({ ...w, settings: { ...w.settings, ...patch } });
const addRows =
  (...rows: OpportunityRow[]): Change =>
  (w) => ({ ...w, candidates: [...w.candidates, ...rows] });

/** Plays changes from START, one render each, a second apart; answers the new ids of each. */
function play(...changes: Change[]): string[][] {
  const step = new AlertStep();
  let world = { ...START, candidates: [...START.candidates, ...LOW_ROWS] };
  const answers = [evaluate(step, world, 0)];
  changes.forEach((change, i) => {
    world = change(world);
    answers.push(evaluate(step, world, (i + 1) * 1000));
  });
  return answers;
}

describe("rows the user's own changes bring in never alert", () => {
  it.each<[string, Change]>([
    ["lowering minTotal until twenty rows qualify", withSettings({ minTotal: 1.9 })],
    ["lowering minLow", withSettings({ minTotal: 1.9, minLow: 0.5 })],
  ])("%s", (_, change) => {
    expect(play(change)).toEqual([[], []]);
  });

  it("widening the time window", () => {
    const later = row("later", 1.0, 1.0, { kickoffAt: KICKOFF + 3_600_000 });
    expect(
      play(withSettings({ withinMinutes: 60 }), addRows(later), withSettings({ withinMinutes: 0 })),
    ).toEqual([[], [], [], []]);
  });

  it("switching the scope and changing the monitored events", () => {
    const monitorA: Change = (w) => ({ ...w, monitored: ["m-a"] });
    const monitorB: Change = (w) => ({ ...w, monitored: ["m-a", "m-b"] });
    expect(
      play(
        withSettings({ scope: "monitored" }),
        addRows(row("b", 1, 1)),
        monitorA,
        monitorB,
        withSettings({ scope: "all" }),
      ),
    ).toEqual([[], [], [], [], [], []]);
  });

  it("showing a hidden platform again", () => {
    const saba = row("s", 1, 1, { awaySide: { source: "沙巴", odds: 1, changedAt: 0 } });
    expect(
      play(
        withSettings({ hiddenSources: ["saba"] }),
        addRows(saba),
        withSettings({ hiddenSources: [] }),
      ),
    ).toEqual([[], [], [], []]);
  });

  it("while data that arrives on its own still alerts right after", () => {
    expect(play(withSettings({ minTotal: 1.9 }), addRows(row("b", 1, 1)))).toEqual([[], [], ["b"]]);
  });
});

describe("data refreshes", () => {
  it("a row of an unmonitored match in the monitored scope is not new", () => {
    const monitored: Change = (w) => ({
      ...w,
      settings: { ...w.settings, scope: "monitored" },
      monitored: ["m-a", "m-c"],
    });
    expect(play(monitored, addRows(row("b", 1, 1)), addRows(row("c", 1, 1)))).toEqual([
      [],
      [],
      [],
      ["c"],
    ]);
  });

  it("a directory reload resets the tracker, so what is there when it ends is not new", () => {
    const reloading: Change = (w) => ({ ...w, directoryLoaded: false });
    const loaded: Change = (w) => ({ ...w, directoryLoaded: true });
    expect(play(reloading, addRows(row("b", 1, 1)), loaded, addRows(row("c", 1, 1)))).toEqual([
      [],
      [],
      [],
      [],
      ["c"],
    ]);
  });

  it("a paused board keeps the tracker: rows that came meanwhile are new afterwards", () => {
    const paused: Change = (w) => ({ ...w, boardUsable: false });
    const resumed: Change = (w) => ({ ...w, boardUsable: true });
    expect(play(paused, addRows(row("b", 1, 1)), resumed)).toEqual([[], [], [], ["b"]]);
  });

  it("a criteria change during a pause still silences the first evaluation after it", () => {
    const paused: Change = (w) => ({ ...w, boardUsable: false });
    const resumed: Change = (w) => ({ ...w, boardUsable: true });
    expect(play(paused, withSettings({ minTotal: 1.9 }), resumed)).toEqual([[], [], [], []]);
  });
});
