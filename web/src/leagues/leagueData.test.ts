// Checks the shipped league table (leagues.json) and that the checker refuses what would make a
// name ambiguous or unstorable.

import leaguesData from "./leagues.json";
import { parseLeagueTable } from "./leagueTable";

test("the shipped table holds 72 sound rows", () => {
  const rows = parseLeagueTable(leaguesData);
  expect(rows).toHaveLength(72);
  expect(rows[0]).toMatchObject({ id: "eng-premier", label: "英超", order: 0 });
  expect(rows[71]).toMatchObject({ id: "egy-one", label: "埃及超", order: 71 });
});

const row = (id: string, label: string, names: string[]) => ({ id, label, names });

test.each([
  [
    "a duplicate id",
    [row("eng-one", "英甲", ["英格兰甲组联赛"]), row("eng-one", "英乙", ["英格兰乙组联赛"])],
    /duplicate id/,
  ],
  [
    "a key in two rows",
    [row("eng-one", "英甲", ["英格兰甲组联赛"]), row("eng-x", "英x", ["英格兰 - 甲级联赛"])],
    /also in eng-one/,
  ],
  [
    "a label that is another row's key",
    [row("a", "英甲", ["x联赛"]), row("b", "英 甲", ["y联赛"])],
    /bad name|also in a/,
  ],
  ["a name not normalised", [row("a", "英甲", ["英格兰  甲级联赛"])], /bad name/],
  ["an empty label", [row("a", "", ["英格兰甲组联赛"])], /bad name/],
  ["no names", [row("a", "英甲", [])], /no names/],
  ["a bad id", [row("Eng One", "英甲", ["英格兰甲组联赛"])], /bad id/],
  ["not a list", { rows: [] }, /not a list/],
])("refuses %s", (_, data, message) => {
  expect(() => parseLeagueTable(data)).toThrow(message);
});

test("the same key twice within one row is allowed", () => {
  expect(
    parseLeagueTable([row("a", "英甲", ["英格兰甲组联赛", "英格兰 - 甲级联赛"])]),
  ).toHaveLength(1);
});
