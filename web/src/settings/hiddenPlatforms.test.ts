import type { PlatformId } from "../display/labels";
import { BoardMatch, type BoardLine } from "../market/board";
import type { DirectoryRow } from "../market/directory";
import { eventItems, groupDirectory } from "../market/groups";
import { hiddenPlatformFilter } from "./hiddenPlatforms";

const KICKOFF = Date.UTC(2026, 11, 14, 12);
const MATCH = "m1";
const SOURCES: PlatformId[] = ["crown", "ps3838", "saba"];

/** One match on three platforms (each names its teams its own way) and a lone saba event. */
function directory(): DirectoryRow[] {
  const members = SOURCES.map((source) => ({ source, event_id: `${source}-1` }));
  const rows: DirectoryRow[] = SOURCES.map((source) => ({
    id: `${source}-1`,
    source,
    source_event_id: `${source}-e1`,
    home: `${source} 主`,
    away: `${source} 客`,
    league: `${source} 联赛`,
    kickoff_at_ms: KICKOFF,
    mapping: { match_id: MATCH, members },
  }));
  rows.push({
    id: "saba-2",
    source: "saba",
    source_event_id: "saba-e2",
    home: "独主",
    away: "独客",
    league: "独联",
    kickoff_at_ms: KICKOFF,
    mapping: null,
  });
  return rows;
}

const line = (source: PlatformId): BoardLine => ({
  source,
  period: "FT",
  line: -2,
  home: 0.95,
  away: 0.97,
  ok: true,
  main: true,
  changedAt: 0,
  eventId: `${source}-1`,
  // Times that tell the lines and their sides apart.
  homeConfirmedAt: 1_000 + SOURCES.indexOf(source),
  awayConfirmedAt: 2_000 + SOURCES.indexOf(source),
});

const matchOf = (sources: PlatformId[]): BoardMatch =>
  BoardMatch.of(
    {
      id: MATCH,
      kickoffAt: KICKOFF,
      members: sources.map((source) => ({ source, event_id: `${source}-1` })),
    },
    sources.map(line),
  );

describe("event items", () => {
  const items = eventItems(groupDirectory(directory()));

  it("keeps the same list when nothing is hidden, and an item that loses nothing", () => {
    expect(hiddenPlatformFilter([]).items(items)).toBe(items);
    const filtered = hiddenPlatformFilter(["liji"]).items(items);
    filtered.forEach((item, i) => expect(item).toBe(items[i]));
  });

  it("rebuilds a match from its remaining members, the names from the first of them", () => {
    const match = hiddenPlatformFilter(["crown"])
      .items(items)
      .find((item) => item.id === MATCH);
    expect(match).toMatchObject({
      id: MATCH,
      paired: true,
      sources: ["PS3838", "沙巴"],
      league: "ps3838 联赛",
      home: "ps3838 主",
      away: "ps3838 客",
      kickoffAt: KICKOFF,
    });
    expect(match?.members.map((m) => m.source)).toEqual(["ps3838", "saba"]);
    expect(match?.event).toMatchObject({
      league: "ps3838 联赛",
      home: "ps3838 主",
      away: "ps3838 客",
    });
    expect(match?.event.sourceIdentities.map((s) => s.source)).toEqual(["PS3838", "沙巴"]);
  });

  it("unpairs a match left with one member and drops an item left with none", () => {
    const filtered = hiddenPlatformFilter(["crown", "saba"]).items(items);
    expect(filtered.map((item) => [item.id, item.paired, item.sources])).toEqual([
      [MATCH, false, ["PS3838"]],
    ]);
  });

  it("answers the same filtered copies for the same input", () => {
    const filter = hiddenPlatformFilter(["crown"]);
    expect(filter.items(items)).toBe(filter.items(items));
    const copy = filter.items([...items]);
    filter.items(items).forEach((item, i) => expect(copy[i]).toBe(item));
  });
});

describe("board matches", () => {
  it("removes the lines and members of hidden platforms, keeping untouched matches as they are", () => {
    const touched = matchOf(["crown", "saba", "ps3838"]);
    const untouched = matchOf(["crown", "ps3838"]);
    const filter = hiddenPlatformFilter(["saba"]);
    const matches = filter.matches(
      new Map([
        ["a", touched],
        ["b", untouched],
      ]),
    );
    expect(matches.get("a")).toEqual(matchOf(["crown", "ps3838"]));
    expect(matches.get("b")).toBe(untouched);
    // A new board map with the same match objects reuses the filtered copies.
    expect(filter.matches(new Map([["a", touched]])).get("a")).toBe(matches.get("a"));
  });

  it("filters the lines of a two-platform board, which has no members", () => {
    const twoPlatformLine = (source: PlatformId) => ({
      ...line(source),
      eventId: undefined,
      homeConfirmedAt: undefined,
      awayConfirmedAt: undefined,
    });
    const pair = BoardMatch.of({ id: MATCH, kickoffAt: KICKOFF, crown: "c", ps3838: "p" }, [
      twoPlatformLine("crown"),
      twoPlatformLine("ps3838"),
    ]);
    const filtered = hiddenPlatformFilter(["crown"])
      .matches(new Map([["a", pair]]))
      .get("a");
    expect(filtered?.lines).toEqual([twoPlatformLine("ps3838")]);
    expect(filtered).toMatchObject({ id: MATCH, crown: "c", ps3838: "p", members: undefined });
  });
});
