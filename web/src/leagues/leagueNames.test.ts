import { eventLeagues, leagueKey, leagueName } from "./leagueNames";
import { furtherCategory, leagueLabel, leagueRow } from "./leagueTable";

test.each([
  ["甲组 and 甲级", "英格兰甲组联赛", "英格兰甲级联赛"],
  ["blanks and hyphens", "英格兰 - 超级联赛", "英格兰超级联赛"],
  ["dashes of every width", "丹麦－超级联赛", "丹麦—超级 联赛"],
  ["the word 足球", "德国足球丙级联赛", "德国丙组联赛"],
  ["case", "MLS Next", "mls next"],
  ["full-width forms", "Ｊ１联赛", "j1联赛"],
])("leagueKey ignores %s", (_, a, b) => {
  expect(leagueKey(a)).toBe(leagueKey(b));
});

test("women's leagues keep a key of their own", () => {
  expect(leagueKey("英格兰女子超级联赛")).toBe("women:英格兰超级联赛");
  expect(leagueKey("英格兰女足超级联赛")).toBe(leagueKey("英格兰女子超级联赛"));
  expect(leagueKey("英格兰女子超级联赛")).not.toBe(leagueKey("英格兰超级联赛"));
  expect(leagueLabel("英格兰女子超级联赛")).toBeNull();
});

test.each([
  ["英格兰超级联赛", "英超"],
  ["英格兰 - 超级联赛", "英超"],
  ["英格兰  超级联赛", "英超"],
  ["英超", "英超"],
  ["德国 - 德国足球丙级联赛", "德丙"],
  ["意大利 - 丙级联赛B组", "意丙"],
  ["比利时 - 甲组联赛 B", "比乙"],
  ["日本 - J2联赛", "日乙"],
  ["英格兰超级联赛杯", null],
])("leagueLabel(%s) is %s", (name, label) => {
  expect(leagueLabel(name)).toBe(label);
});

test("a row's place in the table is its order", () => {
  expect(leagueRow("英超")?.order).toBe(0);
  expect(leagueRow("埃及超")).toMatchObject({ id: "egy-one", order: 71 });
});

test.each([
  ["英格兰 U21 联赛", "youth"],
  ["U-19 欧洲锦标赛", "youth"],
  ["女足U19联赛", "women"],
  ["Women's Super League", "women"],
  ["中国女联", "women"],
  ["MLS NEXT Pro", "reserves"],
  ["英格兰预备队联赛 U21", "reserves"],
  ["青年联赛杯", "youth"],
  ["足总杯", "cups"],
  ["World Cup Qualifiers", "cups"],
  ["Cupcake League", "other"],
  ["欧洲国家联赛A", "cups"],
  ["欧洲国家联赛 A 附加赛", "other"],
  ["德国地区联赛北部", "regional"],
  ["英格兰业余联赛", "regional"],
  ["瑞典丁级联赛", "regional"],
  ["沙特甲级联赛", "other"],
])("furtherCategory(%s) is %s", (name, category) => {
  expect(furtherCategory(name)).toBe(category);
});

test("leagueName normalises blanks and names the empty league", () => {
  expect(leagueName("  英格兰　 -  超级联赛 ")).toBe("英格兰 - 超级联赛");
  expect(leagueName(" \t ")).toBe("未标注联赛");
});

test("eventLeagues lists each normalised name once, the event's own first", () => {
  const event = {
    league: "英格兰超级联赛 ",
    sourceIdentities: [
      { league: "英格兰超级联赛", source: "皇冠" },
      { league: "英格兰 - 超级联赛", source: "PS3838" },
      { league: "", source: "沙巴" },
    ],
  };
  expect(eventLeagues(event)).toEqual(["英格兰超级联赛", "英格兰 - 超级联赛", "未标注联赛"]);
});
