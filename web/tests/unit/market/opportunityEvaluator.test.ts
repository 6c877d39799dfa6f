import { BoardMatch, type BoardLine, type BoardMember } from "../../../src/market/board";
import {
  boardOpportunities,
  scopeOpportunities,
  type OpportunityEvent,
  type OpportunitySettings,
} from "../../../src/market/opportunities";
import { MatchMap } from "../../../src/market/matchMap";
import { createOpportunityEvaluator } from "../../../src/market/opportunityEvaluator";
import { PLATFORM_IDS } from "../../../src/market/platforms";
import { generator, type Random } from "./random";

const NOW = 1_700_000_000_000;
const MINUTE = 60_000;

/**
 * A loose id of random hex digits and dashes, so the id order is exercised in full; now and then
 * with capitals and other signs, which the locale orders otherwise than their code units.
 */
function looseId(r: Random): string {
  const chars = r.random() < 0.01 ? "0123456789abcdefABCDEF-_" : "0123456789abcdef-";
  return Array.from({ length: 36 }, () => r.pick([...chars])).join("");
}

const eventKey = (r: Random) => Array.from({ length: 64 }, () => r.pick([..."0f"])).join("");

/** Odds on a coarse grid around evens, so totals and kickoffs tie often. */
const odds = (r: Random) =>
  r.random() < 0.1 ? null : 0.86 + r.below(12) / 100 + r.below(2) / 2000;

interface World {
  items: OpportunityEvent[];
  matches: ReadonlyMap<string, BoardMatch>;
  /** Boards change as the page's do (a draft of the last map), else as copies of a plain Map. */
  drafts: boolean;
}

function makeItem(r: Random, id: string, multi: boolean): OpportunityEvent {
  const count = multi ? 2 + r.below(3) : 2;
  const sources = PLATFORM_IDS.slice(0, multi ? 4 : 2)
    .slice()
    .sort(() => r.random() - 0.5)
    .slice(0, count);
  return {
    id,
    paired: r.random() > 0.05,
    kickoffAt: r.random() < 0.03 ? null : NOW + r.below(6) * 10 * MINUTE,
    league: "英超",
    home: "主队",
    away: "客队",
    members: sources.map((source) => ({ source, id: eventKey(r) })),
  };
}

function makeMatch(r: Random, item: OpportunityEvent, multi: boolean): BoardMatch {
  const lines: BoardLine[] = [];
  const members: BoardMember[] = [];
  for (const member of item.members) {
    // Now and then the board's event of a platform is no longer the item's member.
    const eventId = r.random() < 0.05 ? eventKey(r) : member.id;
    members.push({ source: member.source, event_id: eventId });
    for (const period of ["FT", "1H"] as const) {
      for (let line = -2; line <= 2; line += 1) {
        if (r.random() < 0.2) continue;
        lines.push({
          source: member.source,
          period,
          line,
          home: odds(r),
          away: odds(r),
          ok: r.random() > 0.1,
          main: line === 0,
          changedAt: NOW - r.below(1000),
          ...(multi ? { homeConfirmedAt: NOW, awayConfirmedAt: NOW } : {}),
        });
      }
    }
  }
  const kickoffAt =
    r.random() < 0.1 ? NOW + r.below(6) * 10 * MINUTE : (item.kickoffAt ?? NOW + 5 * MINUTE);
  const base = { id: item.id, kickoffAt };
  return BoardMatch.of(multi ? { ...base, members } : base, lines);
}

function makeWorld(r: Random, count: number, multi: boolean, drafts: boolean): World {
  const items: OpportunityEvent[] = [];
  const matches = new Map<string, BoardMatch>();
  for (let i = 0; i < count; i += 1) {
    const item = makeItem(r, looseId(r), multi);
    items.push(item);
    if (r.random() < 0.9) matches.set(item.id, makeMatch(r, item, multi));
  }
  return { items, matches: drafts ? MatchMap.of(matches.values()) : matches, drafts };
}

/** One change as a poll or a directory read brings it; answers the next world. */
function change(r: Random, world: World, multi: boolean): World {
  const items = world.items.slice();
  const matches = world.drafts ? MatchMap.edit(world.matches) : new Map(world.matches);
  const next = () => ({
    items,
    matches: matches instanceof Map ? matches : matches.done(),
    drafts: world.drafts,
  });
  const step = r.below(5);
  if (step === 0) {
    // A poll: a few matches change, one goes.
    for (let i = 0; i < 3; i += 1) {
      const item = r.pick(items);
      matches.set(item.id, makeMatch(r, item, multi));
    }
    matches.delete(r.pick(items).id);
    // The item list stays the same object, as a board poll leaves the directory.
    return { ...next(), items: world.items };
  } else if (step === 1) {
    // A regrouped directory: new item objects, most of them equal.
    for (let i = 0; i < items.length; i += 1) items[i] = { ...(items[i] as OpportunityEvent) };
    const at = r.below(items.length);
    items[at] = { ...(items[at] as OpportunityEvent), kickoffAt: NOW + r.below(6) * 10 * MINUTE };
  } else if (step === 2) {
    // Events come and go.
    const gone = items.splice(r.below(items.length), 1)[0] as OpportunityEvent;
    matches.delete(gone.id);
    const item = makeItem(r, looseId(r), multi);
    items.splice(r.below(items.length), 0, item);
    matches.set(item.id, makeMatch(r, item, multi));
  } else if (step === 3) {
    // A member of one item changes: its lines of the old member no longer pair.
    const at = r.below(items.length);
    const item = items[at] as OpportunityEvent;
    const members = item.members.map((m, i) => (i === 0 ? { ...m, id: eventKey(r) } : m));
    items[at] = { ...item, members };
  } else {
    // Nothing but a new board map object.
    const id = r.pick(items).id;
    const same = matches.get(id);
    if (same !== undefined) matches.set(id, same);
    return { ...next(), items: world.items };
  }
  return next();
}

function reference(
  world: World,
  now: number,
  settings: OpportunitySettings,
  monitored: ReadonlySet<string>,
) {
  const rows = boardOpportunities(world.items, world.matches, now, settings);
  return scopeOpportunities(rows, settings, monitored, now);
}

const line = (source: BoardLine["source"], home: number, away: number): BoardLine => ({
  source,
  period: "FT",
  line: 0,
  home,
  away,
  ok: true,
  main: true,
  changedAt: NOW - 1,
});

/** An item and its match with one row: crown's home side (0.95) with ps3838's away side. */
const event = (id: string, item: number, match: number, away = 0.99) => ({
  item: {
    id,
    paired: true,
    kickoffAt: NOW + item * MINUTE,
    league: "英超",
    home: "主队",
    away: "客队",
    members: [
      { source: "crown" as const, id: `c${id}` },
      { source: "ps3838" as const, id: `p${id}` },
    ],
  },
  match: BoardMatch.of({ id, kickoffAt: NOW + match * MINUTE }, [
    line("crown", 0.95, 0.9),
    line("ps3838", 0.9, away),
  ]),
});

describe("the incremental opportunity rule", () => {
  // A patch limit of 0 merges every change into the kept result instead of patching it in.
  test.each([
    [1, false, true, undefined],
    [2, true, true, undefined],
    [3, true, false, undefined],
    [4, false, false, undefined],
    [5, true, true, 0],
    [6, false, false, 0],
  ])(
    "equals the full evaluation through a run of changes (seed %i, multi %s, drafts %s, patch limit %s)",
    (seed, multi, drafts, patchLimit) => {
      const r = generator(seed);
      let world = makeWorld(r, 120, multi, drafts);
      let now = NOW - MINUTE;
      let settings: OpportunitySettings = {
        minTotal: 1.9,
        minLow: 0.88,
        withinMinutes: 0,
        scope: "all",
      };
      let monitored = new Set<string>();
      const evaluator = createOpportunityEvaluator(patchLimit);
      let compared = 0;

      for (let round = 0; round < 80; round += 1) {
        const what = r.below(10);
        if (what < 5) world = change(r, world, multi);
        else if (what === 5) now += r.pick([1, 5 * MINUTE, 10 * MINUTE]);
        else if (what === 6) settings = { ...settings, withinMinutes: r.pick([0, 10, 20, 45]) };
        else if (what === 7) settings = { ...settings, minTotal: r.pick([1.88, 1.9, 1.93]) };
        else if (what === 8)
          settings = { ...settings, scope: r.pick(["all", "monitored"] as const) };
        else monitored = new Set(world.items.filter(() => r.random() < 0.3).map((i) => i.id));

        const expected = reference(world, now, settings, monitored);
        expect(evaluator.evaluate(world.items, world.matches, now, settings, monitored)).toEqual(
          expected,
        );
        compared += expected.allRows.length;
      }
      // The run must have had rows to compare, and orders with ties in it.
      expect(compared).toBeGreaterThan(1000);
    },
  );

  // After a look at every entry, a poll looks only at the entries of changed matches, until the
  // passing of time moves an entry in or out of the result.
  test.each([
    ["the item's kickoff", 10, 30, 0, 10],
    ["the board match's kickoff", 30, 10, 0, 10],
    ["the start of the time window", 60, 60, 45, 15],
  ])(
    "a poll after %s passed looks at every entry again",
    (_, itemKickoff, matchKickoff, withinMinutes, passedAt) => {
      const target = event("a", itemKickoff, matchKickoff);
      const other = event("b", 300, 300);
      const items = [target.item, other.item];
      const before = MatchMap.of([target.match, other.match]);
      const draft = MatchMap.edit(before);
      draft.set("b", event("b", 300, 300, 0.98).match);
      const after = draft.done();
      const settings: OpportunitySettings = {
        minTotal: 1.9,
        minLow: 0.88,
        withinMinutes,
        scope: "all",
      };
      const evaluator = createOpportunityEvaluator();
      const first = evaluator.evaluate(items, before, NOW, settings, new Set());
      const now = NOW + passedAt * MINUTE;
      const second = evaluator.evaluate(items, after, now, settings, new Set());
      // The target's row came or went.
      const targetRows = (result: typeof first) =>
        result.allRows.filter((row) => row.matchId === "a").length;
      expect(targetRows(first) + targetRows(second)).toBe(1);
      expect(second).toEqual(
        reference({ items, matches: after, drafts: true }, now, settings, new Set()),
      );
    },
  );

  test("orders a result whose totals lie far apart", () => {
    // Totals 1.94, 3.50 and 7.00: too wide a spread to place by counting.
    const events = [event("a", 60, 60), event("b", 60, 60, 2.55), event("c", 60, 60, 6.05)];
    const world = {
      items: events.map((e) => e.item),
      matches: MatchMap.of(events.map((e) => e.match)),
      drafts: true,
    };
    const settings: OpportunitySettings = {
      minTotal: 1.9,
      minLow: 0.88,
      withinMinutes: 0,
      scope: "all",
    };
    const result = createOpportunityEvaluator().evaluate(
      world.items,
      world.matches,
      NOW,
      settings,
      new Set(),
    );
    expect(result.allRows.map((row) => row.total)).toEqual([7, 3.5, 1.94]);
    expect(result).toEqual(reference(world, NOW, settings, new Set()));
  });

  test("keeps the result's arrays while the clock moves nothing in or out", () => {
    const r = generator(11);
    const world = makeWorld(r, 40, false, true);
    const evaluator = createOpportunityEvaluator();
    const monitored = new Set(world.items.map((item) => item.id));
    const settings: OpportunitySettings = {
      minTotal: 1.8,
      minLow: 0.8,
      withinMinutes: 0,
      scope: "monitored",
    };
    const first = evaluator.evaluate(world.items, world.matches, NOW - MINUTE, settings, monitored);
    const second = evaluator.evaluate(world.items, world.matches, NOW - 1, settings, monitored);
    expect(first.monitoredRows.length).toBeGreaterThan(0);
    expect(second.allRows).toBe(first.allRows);
    expect(second.monitoredRows).toBe(first.monitoredRows);
    expect(second.rows).toBe(first.rows);
  });

  test("builds a match's rows again only when its item or board match changed", () => {
    const r = generator(7);
    const world = makeWorld(r, 40, true, false);
    const settings: OpportunitySettings = {
      minTotal: 1.8,
      minLow: 0.8,
      withinMinutes: 0,
      scope: "all",
    };
    const evaluator = createOpportunityEvaluator();
    const first = evaluator.evaluate(world.items, world.matches, NOW - MINUTE, settings, new Set());
    expect(first.allRows.length).toBeGreaterThan(10);

    // One match changes: every other match's rows are the same objects as before.
    const changed = world.items.find((item) =>
      first.allRows.some((row) => row.matchId === item.id),
    );
    const matches = new Map(world.matches);
    const item = changed as OpportunityEvent;
    const same = matches.get(item.id) as BoardMatch;
    matches.set(item.id, new BoardMatch(same, same.table, same.confirmed));
    const second = evaluator.evaluate(world.items, matches, NOW - MINUTE + 1, settings, new Set());
    const before = new Set(first.allRows);
    for (const row of second.allRows) {
      expect(before.has(row)).toBe(row.matchId !== item.id);
    }
  });
});
