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
/** Totals from 1.9 and sides from 0.88 qualify; `withinMinutes` 0: any kickoff ahead. */
const settingsWithin = (withinMinutes: number): OpportunitySettings => ({
  minTotal: 1.9,
  minLow: 0.88,
  withinMinutes,
  scope: "all",
});

/**
 * A loose id of random hex digits and dashes, so the id order is exercised in full; now and then
 * with capitals and other signs, which the locale orders otherwise than their code units.
 */
function looseId(r: Random): string {
  const chars = r.random() < 0.01 ? "0123456789abcdefABCDEF-_" : "0123456789abcdef-";
  return Array.from({ length: 36 }, () => r.pick([...chars])).join("");
}

const eventKey = (r: Random) => Array.from({ length: 64 }, () => r.pick([..."0f"])).join("");

interface Kind {
  /** The number of events the board keeps about. */
  count: number;
  multi: boolean;
  /** Boards change as the page's do (a draft of the last map), else as copies of a plain Map. */
  drafts: boolean;
  /**
   * Every match quotes its main line only, one side of it at 0.97 on each platform, and kicks
   * off at one of two times: most rows tie on total and kickoff, and the ids alone order them.
   */
  tied: boolean;
}

interface World {
  kind: Kind;
  items: OpportunityEvent[];
  matches: ReadonlyMap<string, BoardMatch>;
}

/** Odds on a coarse grid around evens, so totals and kickoffs tie often. */
const odds = (r: Random) =>
  r.random() < 0.1 ? null : 0.86 + r.below(12) / 100 + r.below(2) / 2000;

/** One of the few kickoff times that items share. */
function kickoffSlot(r: Random, kind: Kind): number {
  return NOW + (kind.tied ? 50 + r.below(2) * 10 : r.below(6) * 10) * MINUTE;
}

function makeItem(r: Random, id: string, kind: Kind): OpportunityEvent {
  const count = kind.multi ? 2 + r.below(3) : 2;
  const sources = PLATFORM_IDS.slice(0, kind.multi ? 4 : 2)
    .slice()
    .sort(() => r.random() - 0.5)
    .slice(0, count);
  return {
    id,
    paired: r.random() > 0.05,
    kickoffAt: r.random() < 0.03 ? null : kickoffSlot(r, kind),
    league: "英超",
    home: "主队",
    away: "客队",
    members: sources.map((source) => ({ source, id: eventKey(r) })),
  };
}

/** A board match of the item, as it comes at `now`. */
function makeMatch(r: Random, item: OpportunityEvent, kind: Kind, now: number): BoardMatch {
  const lines: BoardLine[] = [];
  const members: BoardMember[] = [];
  for (const member of item.members) {
    // Now and then the board's event of a platform is no longer the item's member.
    const eventId = r.random() < 0.05 ? eventKey(r) : member.id;
    members.push({ source: member.source, event_id: eventId });
    for (const period of ["FT", "1H"] as const) {
      for (let line = -2; line <= 2; line += 1) {
        if (kind.tied ? period !== "FT" || line !== 0 : r.random() < 0.2) continue;
        // A tied board's line quotes one side, so that most matches have a single row.
        const home = kind.tied ? r.random() < 0.5 : true;
        lines.push({
          source: member.source,
          period,
          line,
          home: kind.tied ? (home ? 0.97 : null) : odds(r),
          away: kind.tied ? (home ? null : 0.97) : odds(r),
          ok: r.random() > 0.1,
          main: line === 0,
          changedAt: NOW - r.below(1000),
          ...(kind.multi ? { homeConfirmedAt: NOW, awayConfirmedAt: NOW } : {}),
        });
      }
    }
  }
  // Now and then a kickoff of the board's own: one the items share, or a moment of its own close
  // to now, which the clock soon passes (and may come back before).
  const roll = r.random();
  const kickoffAt =
    roll < 0.1
      ? kickoffSlot(r, kind)
      : roll < 0.4
        ? now + (r.below(120) - 30) * 1_000
        : (item.kickoffAt ?? NOW + 5 * MINUTE);
  const base = { id: item.id, kickoffAt };
  return BoardMatch.of(kind.multi ? { ...base, members } : base, lines);
}

function makeWorld(r: Random, kind: Kind): World {
  const items: OpportunityEvent[] = [];
  const matches = new Map<string, BoardMatch>();
  for (let i = 0; i < kind.count; i += 1) {
    const item = makeItem(r, looseId(r), kind);
    items.push(item);
    if (r.random() < 0.9) matches.set(item.id, makeMatch(r, item, kind, NOW + 5 * MINUTE));
  }
  return { kind, items, matches: kind.drafts ? MatchMap.of(matches.values()) : matches };
}

/** One change as a poll or a directory read brings it at `now`; answers the next world. */
function change(r: Random, world: World, now: number): World {
  const { kind } = world;
  const items = world.items.slice();
  const matches = kind.drafts ? MatchMap.edit(world.matches) : new Map(world.matches);
  const next = () => ({
    kind,
    items,
    matches: matches instanceof Map ? matches : matches.done(),
  });
  // Polls and events coming and going are the commonest changes.
  const step = r.pick([0, 0, 1, 2, 2, 3, 4]);
  if (step === 0) {
    // A poll: a few matches change, one goes.
    for (let i = 0; i < 3; i += 1) {
      const item = r.pick(items);
      matches.set(item.id, makeMatch(r, item, kind, now));
    }
    matches.delete(r.pick(items).id);
    // The item list stays the same object, as a board poll leaves the directory.
    return { ...next(), items: world.items };
  } else if (step === 1) {
    // A regrouped directory: new item objects, most of them equal.
    for (let i = 0; i < items.length; i += 1) items[i] = { ...(items[i] as OpportunityEvent) };
    const at = r.below(items.length);
    items[at] = { ...(items[at] as OpportunityEvent), kickoffAt: kickoffSlot(r, kind) };
  } else if (step === 2) {
    // Events come and go, several at once, while another's match changes; about as many arrive
    // as leave, so that the board keeps about its size.
    const leaving = 1 + r.below(5);
    const arriving = Math.max(0, leaving + r.below(3) - (items.length < kind.count ? 0 : 2));
    for (let i = 0; i < leaving && items.length > 1; i += 1) {
      const gone = items.splice(r.below(items.length), 1)[0] as OpportunityEvent;
      matches.delete(gone.id);
    }
    for (let i = 0; i < arriving; i += 1) {
      const item = makeItem(r, looseId(r), kind);
      items.splice(r.below(items.length), 0, item);
      matches.set(item.id, makeMatch(r, item, kind, now));
    }
    const item = r.pick(items);
    matches.set(item.id, makeMatch(r, item, kind, now));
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
  world: Pick<World, "items" | "matches">,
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
  // A patch limit of 0 merges every change into the kept result instead of patching it in. The
  // tied boards are small, so that a few changes at once still take the patching path, and run
  // long: a misplaced tied row needs leaving, staying and arriving ids next to one another, and a
  // missed one a clock that passes a changed kickoff and comes back before it, both rare.
  test.each([
    {
      seed: 1,
      multi: false,
      drafts: true,
      tied: false,
      patchLimit: undefined,
      count: 120,
      rounds: 80,
    },
    {
      seed: 2,
      multi: true,
      drafts: true,
      tied: false,
      patchLimit: undefined,
      count: 120,
      rounds: 80,
    },
    {
      seed: 3,
      multi: true,
      drafts: false,
      tied: false,
      patchLimit: undefined,
      count: 120,
      rounds: 80,
    },
    {
      seed: 4,
      multi: false,
      drafts: false,
      tied: false,
      patchLimit: undefined,
      count: 120,
      rounds: 80,
    },
    { seed: 5, multi: true, drafts: true, tied: false, patchLimit: 0, count: 120, rounds: 80 },
    { seed: 6, multi: false, drafts: false, tied: false, patchLimit: 0, count: 120, rounds: 80 },
    {
      seed: 154,
      multi: false,
      drafts: true,
      tied: true,
      patchLimit: undefined,
      count: 32,
      rounds: 1500,
    },
    {
      seed: 103,
      multi: false,
      drafts: false,
      tied: true,
      patchLimit: undefined,
      count: 32,
      rounds: 1500,
    },
    {
      seed: 126,
      multi: true,
      drafts: true,
      tied: true,
      patchLimit: undefined,
      count: 32,
      rounds: 1500,
    },
  ])(
    "equals the full evaluation through a run of changes (seed $seed, multi $multi, drafts $drafts, tied $tied, patch limit $patchLimit)",
    ({ seed, multi, drafts, tied, patchLimit, count, rounds }) => {
      const r = generator(seed);
      let world = makeWorld(r, { count, multi, drafts, tied });
      let now = NOW - MINUTE;
      let settings = settingsWithin(0);
      let monitored = new Set<string>();
      const evaluator = createOpportunityEvaluator(patchLimit);
      let compared = 0;

      for (let round = 0; round < rounds; round += 1) {
        const what = r.below(10);
        if (what < 5) world = change(r, world, now);
        else if (what === 6) settings = { ...settings, withinMinutes: r.pick([0, 10, 20, 45]) };
        else if (what === 7) settings = { ...settings, minTotal: r.pick([1.88, 1.9, 1.93]) };
        else if (what === 8)
          settings = { ...settings, scope: r.pick(["all", "monitored"] as const) };
        else if (what === 9)
          monitored = new Set(world.items.filter(() => r.random() < 0.3).map((i) => i.id));
        // The clock moves alone or with a change, forwards and backwards alike, staying among the
        // kickoffs.
        if (what === 5 || r.random() < 0.5) {
          const step = r.pick([1, 10_000, 30_000, 5 * MINUTE, 10 * MINUTE]);
          now += r.random() < 0.5 ? -step : step;
          now = Math.min(Math.max(now, NOW - 10 * MINUTE), NOW + 50 * MINUTE);
        }

        const expected = reference(world, now, settings, monitored);
        const result = evaluator.evaluate(world.items, world.matches, now, settings, monitored);
        expect(result, `round ${round}`).toEqual(expected);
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
      const settings = settingsWithin(withinMinutes);
      const evaluator = createOpportunityEvaluator();
      const first = evaluator.evaluate(items, before, NOW, settings, new Set());
      const now = NOW + passedAt * MINUTE;
      const second = evaluator.evaluate(items, after, now, settings, new Set());
      // The target's row came or went.
      const targetRows = (result: typeof first) =>
        result.allRows.filter((row) => row.matchId === "a").length;
      expect(targetRows(first) + targetRows(second)).toBe(1);
      expect(second).toEqual(reference({ items, matches: after }, now, settings, new Set()));
    },
  );

  test("a poll seen at an earlier time than the last look still looks at every entry", () => {
    // The match's kickoff moves to 30 s from now; a look at 60 s finds it passed, and a look at
    // 10 s (the clock read earlier) must find it ahead again.
    const target = event("a", 60, 60);
    const before = MatchMap.of([target.match]);
    const draft = MatchMap.edit(before);
    draft.set("a", BoardMatch.of({ id: "a", kickoffAt: NOW + 30_000 }, target.match.lines));
    const after = draft.done();
    const items = [target.item];
    const settings = settingsWithin(0);
    const evaluator = createOpportunityEvaluator();
    expect(evaluator.evaluate(items, before, NOW, settings, new Set()).allRows).toHaveLength(1);
    expect(evaluator.evaluate(items, after, NOW + 60_000, settings, new Set()).allRows).toEqual([]);
    const earlier = evaluator.evaluate(items, after, NOW + 10_000, settings, new Set());
    expect(earlier.allRows).toHaveLength(1);
    expect(earlier).toEqual(
      reference({ items, matches: after }, NOW + 10_000, settings, new Set()),
    );
  });

  test("keeps rows of equal total and kickoff in id order as events leave and others arrive", () => {
    // Every event has one row of total 1.94; the first seven kick off in an hour, the rest in two.
    const id = (n: number) => String(n).padStart(2, "0");
    const ids = [6, 8, 14, 15, 18, 25, 27, 38, 39, 43, 46, 53, 57];
    const events = ids.map((n, i) => event(id(n), i < 7 ? 60 : 120, i < 7 ? 60 : 120));
    const before = MatchMap.of(events.map((e) => e.match));
    const settings = settingsWithin(0);
    const evaluator = createOpportunityEvaluator();
    evaluator.evaluate(
      events.map((e) => e.item),
      before,
      NOW,
      settings,
      new Set(),
    );

    // 27 and 46 leave as 54 arrives.
    const arriving = event(id(54), 120, 120);
    const items = [...events.map((e) => e.item), arriving.item].filter(
      (item) => item.id !== "27" && item.id !== "46",
    );
    const draft = MatchMap.edit(before);
    draft.delete("27");
    draft.delete("46");
    draft.set("54", arriving.match);
    const after = draft.done();
    const result = evaluator.evaluate(items, after, NOW, settings, new Set());
    expect(result.allRows.slice(-4).map((row) => row.matchId)).toEqual(["43", "53", "54", "57"]);
    expect(result).toEqual(reference({ items, matches: after }, NOW, settings, new Set()));
  });

  test("orders a result whose totals lie far apart", () => {
    // Totals 1.94, 3.50 and 7.00: too wide a spread to place by counting.
    const events = [event("a", 60, 60), event("b", 60, 60, 2.55), event("c", 60, 60, 6.05)];
    const world = {
      items: events.map((e) => e.item),
      matches: MatchMap.of(events.map((e) => e.match)),
    };
    const settings = settingsWithin(0);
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
    const world = makeWorld(r, { count: 40, multi: false, drafts: true, tied: false });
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
    const world = makeWorld(r, { count: 40, multi: true, drafts: false, tied: false });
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
