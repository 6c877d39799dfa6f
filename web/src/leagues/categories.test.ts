import {
  categoryMatches,
  leagueCategories,
  leagueChoices,
  mergeCategories,
  namesState,
  searchQuery,
  type FilterEvent,
} from "./categories";
import { DEFAULT_LEAGUE_RECORD, markLeagues, settleLeagues } from "./leagueRecord";
import type { EventItem } from "../market/groups";

// The event list hands its event items to the filter as they are.
export const itemsAreFilterEvents = (items: readonly EventItem[]): readonly FilterEvent[] => items;

function item(id: string, ...members: [source: string, league: string][]): FilterEvent {
  return {
    id,
    event: {
      league: members[0]![1],
      sourceIdentities: members.map(([source, league]) => ({ source, league })),
    },
  };
}

const events = [
  item("m1", ["皇冠", "英格兰超级联赛"], ["PS3838", "英格兰 - 超级联赛"]),
  item("m2", ["皇冠", "英格兰超级联赛"]),
  item("m3", ["沙巴", "英格兰 U21 联赛"]),
  item("m4", ["利记", "女足U19联赛"], ["皇冠", "女足U19联赛"]),
  item("m5", ["PS3838", "德国 - 德甲"]),
  item("m6", ["皇冠", "联赛10"]),
  item("m7", ["皇冠", "联赛9"]),
];

test("choices count events per name and list the platforms publishing it", () => {
  expect(leagueChoices(events)).toEqual([
    { name: "德国 - 德甲", count: 1, platforms: ["PS3838"] },
    { name: "联赛9", count: 1, platforms: ["皇冠"] },
    { name: "联赛10", count: 1, platforms: ["皇冠"] },
    { name: "女足U19联赛", count: 1, platforms: ["皇冠", "利记"] },
    { name: "英格兰 - 超级联赛", count: 1, platforms: ["PS3838"] },
    { name: "英格兰 U21 联赛", count: 1, platforms: ["沙巴"] },
    { name: "英格兰超级联赛", count: 2, platforms: ["皇冠"] },
  ]);
});

describe("categories", () => {
  const categories = leagueCategories(leagueChoices(events), events);
  const byId = new Map(categories.map((c) => [c.id, c]));

  test("the two spellings of the Premier League form one common category", () => {
    const premier = byId.get("eng-premier")!;
    expect(premier).toMatchObject({ label: "英超", section: "common", order: 0 });
    expect(premier.names).toEqual(["英格兰 - 超级联赛", "英格兰超级联赛"]);
    expect(premier.selectionNames).toEqual(
      expect.arrayContaining(["英格兰超级联赛", "英格兰 - 超级联赛", "英超"]),
    );
    expect(premier.platforms).toEqual(["皇冠", "PS3838"]);
    expect([...premier.eventIds]).toEqual(["m1", "m2"]);
  });

  test("common leagues come first in table order, then the rest by label", () => {
    expect(categories.map((c) => c.id)).toEqual([
      "eng-premier",
      "ger-one",
      "raw:联赛9",
      "raw:联赛10",
      "raw:women:u19联赛",
      "raw:英格兰u21联赛",
    ]);
    expect(byId.get("raw:women:u19联赛")).toMatchObject({ label: "女足U19联赛", section: "women" });
    expect(byId.get("raw:英格兰u21联赛")).toMatchObject({
      section: "youth",
      selectionNames: ["英格兰 U21 联赛"],
    });
  });

  test("one tick selects the league on every platform, including spellings not yet seen", () => {
    const premier = byId.get("eng-premier")!;
    const none = settleLeagues({ ...DEFAULT_LEAGUE_RECORD, includeNew: false }, []);
    const ticked = markLeagues(none, premier.selectionNames, true);
    expect(namesState(ticked, premier.names)).toBe("all");
    expect(namesState(none, premier.names)).toBe("none");
    expect(namesState(markLeagues(none, ["英格兰超级联赛"], true), premier.names)).toBe("some");
  });

  test("a merged box unions its categories and counts each event once", () => {
    const merged = mergeCategories("youth+women", "x", "youth", [
      byId.get("raw:women:u19联赛")!,
      byId.get("raw:英格兰u21联赛")!,
      byId.get("raw:英格兰u21联赛")!,
    ]);
    expect(merged.names).toEqual(["女足U19联赛", "英格兰 U21 联赛"]);
    expect(merged.eventIds.size).toBe(2);
  });

  test.each([
    ["英超", "eng-premier", true],
    ["  ＰＳ3838 ", "eng-premier", true],
    ["平博", "eng-premier", true],
    ["英格兰 - 超", "eng-premier", true],
    ["利记", "eng-premier", false],
    ["德甲", "ger-one", true],
  ])("search %s in %s: %s", (text, id, found) => {
    expect(categoryMatches(byId.get(id)!, searchQuery(text))).toBe(found);
  });
});
