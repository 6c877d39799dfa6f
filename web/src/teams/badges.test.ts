import { createBadgeLookup, createReferenceLookup, type ReferenceLookup } from "./badges";
import { parseReferenceNames, parseTeamTable } from "./teamData";

// The rows are a small fixture: the shipped table only holds teams whose crest images exist.
const teams = parseTeamTable([
  {
    id: 1,
    names: ["Belgium", "比利时"],
    country: "Belgium",
    national: true,
    kind: '[false,[],"first"]',
  },
  {
    id: 43,
    names: ["Cardiff", "卡迪夫城", "加的夫城"],
    country: "Wales",
    national: false,
    kind: '[false,[],"first"]',
    entity: "Q18662",
  },
  {
    id: 44,
    names: ["Bangor", "班戈城"],
    country: "Wales",
    national: false,
    kind: '[false,[],"first"]',
  },
  {
    id: 229,
    names: ["Benfica B", "本菲卡B队", "本菲卡2队"],
    country: "Portugal",
    national: false,
    kind: '[false,[],"second"]',
    entity: "Q7387221",
  },
  {
    id: 1854,
    names: ["Manchester City W", "曼城(女)"],
    country: "England",
    national: false,
    kind: '[true,[],"first"]',
    entity: "Q3844288",
  },
  {
    id: 7189,
    names: ["Arsenal U21", "阿森纳U21"],
    country: "England",
    national: false,
    kind: '[false,["u21"],"first"]',
  },
  {
    id: 7190,
    names: ["Arsenal", "阿森纳"],
    country: "England",
    national: false,
    kind: '[false,[],"first"]',
  },
  {
    id: 22142,
    names: ["Real Madrid III"],
    country: "Spain",
    national: false,
    kind: '[false,[],"third"]',
    entity: "Q1246437",
  },
  { id: 300, names: ["Nacional"], country: "Uruguay", national: false, kind: '[false,[],"first"]' },
  {
    id: 301,
    names: ["Nacional"],
    country: "Portugal",
    national: false,
    kind: '[false,[],"first"]',
  },
  {
    id: 500,
    names: ["Wolfsburg", "沃尔夫斯堡"],
    country: "Germany",
    national: false,
    kind: '[false,[],"first"]',
    entity: "Q101859",
  },
  {
    id: 501,
    names: ["Castilla"],
    country: "Spain",
    national: false,
    kind: '[false,[],"reserve"]',
    entity: "Q12217",
  },
  {
    id: 600,
    names: ["Everton", "埃弗顿"],
    country: "England",
    national: false,
    kind: '[false,[],"first"]',
    entity: "Q5794",
  },
  {
    id: 502,
    names: ["Dukla Praha"],
    country: "Czech-Republic",
    national: false,
    kind: '[false,[],"first"]',
    entity: "Q1199965",
  },
]);

const references = parseReferenceNames([
  {
    item: "Q101859",
    names: ["沃尔夫斯堡"],
    countries: ["德国"],
    female: false,
    development: false,
  },
  {
    item: "Q1199965",
    names: ["布拉格杜克拉", "杜克拉布拉格"],
    countries: ["捷克", "捷克斯洛伐克"],
    female: false,
    development: false,
  },
  {
    item: "Q1071986",
    names: ["芝加哥红星"],
    countries: ["美国"],
    female: true,
    development: false,
  },
  { item: "Q12217", names: ["卡斯蒂亚"], countries: ["西班牙"], female: false, development: true },
  { item: "Q18662", names: ["卡迪夫城"], countries: ["英国"], female: false, development: false },
  { item: "Q4000", names: ["埃弗顿"], countries: ["英国"], female: false, development: false },
  { item: "Q900", names: ["双子城"], countries: [], female: false, development: false },
  { item: "Q901", names: ["双子城"], countries: [], female: false, development: false },
]);

const referenceItem = createReferenceLookup(references);
const teamBadge = createBadgeLookup(teams, referenceItem);

describe("reference names", () => {
  test.each([
    ["杜克拉布拉格", "捷克甲组联赛", "Q1199965"],
    ["布拉格杜克拉", "", "Q1199965"],
    ["杜克拉布拉格", "德国甲组联赛", null],
    ["沃尔夫斯堡", "德国甲组联赛", "Q101859"],
    ["沃尔夫斯堡女足", "德国女子联赛", null],
    ["芝加哥红星", "美国女子职业联赛", "Q1071986"],
    ["芝加哥红星", "美国职业大联盟", null],
    ["卡斯蒂亚", "西班牙乙组联赛", null],
    ["卡斯蒂亚", "西班牙预备队联赛", "Q12217"],
    ["卡迪夫城", "威尔士杯", "Q18662"],
    ["卡迪夫城", "英格兰冠军联赛", "Q18662"],
    ["双子城", "", null],
    ["不认识", "", null],
  ])("referenceItem(%s, %s) is %s", (name, league, item) => {
    expect(referenceItem(name, league)).toBe(item);
  });

  test("a neighbour's clubs are allowed in a country's leagues", () => {
    const lookup = createReferenceLookup(
      parseReferenceNames([
        { item: "Q7", names: ["摩纳哥"], countries: ["摩纳哥"], female: false, development: false },
        { item: "Q8", names: ["巴黎"], countries: ["法国"], female: false, development: false },
        {
          item: "Q9",
          names: ["皇家马德里"],
          countries: ["西班牙"],
          female: false,
          development: false,
        },
      ]),
    );
    expect(lookup("摩纳哥", "法国甲组联赛")).toBe("Q7");
    expect(lookup("摩纳哥", "西班牙甲组联赛")).toBeNull();
  });
});

describe("teamBadge", () => {
  test.each([
    ["Cardiff in an English league: a Welsh club with an item", "Cardiff", "英格兰 - 冠军联赛", 43],
    ["a Welsh club without an item is not trusted there", "Bangor", "英格兰 - 冠军联赛", null],
    ["a Welsh club in its own league", "班戈城", "威尔士超级联赛", 44],
    ["the age group comes from the name", "Arsenal U21", "英格兰超级联赛", 7189],
    ["the age group comes from the league too", "Arsenal", "英格兰 U21 联赛", null],
    ["the senior side", "阿森纳", "英格兰超级联赛", 7190],
    ["a national team plays anywhere", "比利时", "英格兰友谊赛", 1],
    ["a second team's spellings", "本菲卡2队", "葡萄牙甲组联赛", 229],
    ["the first team is not its B side", "Benfica", "葡萄牙超级联赛", null],
    ["a women's team in brackets", "曼城(女)", "英格兰女子超级联赛", 1854],
    ["a third team", "Real Madrid III", "西班牙丙组联赛", 22142],
    ["two teams, no country to tell them apart", "Nacional", "友谊赛", null],
    ["two teams, the league's country tells", "Nacional", "乌拉圭甲组联赛", 300],
    ["a wrong country", "Arsenal", "德国甲组联赛", null],
    ["through the reference names", "杜克拉布拉格", "捷克甲组联赛", 502],
    ["a reference item from another country is no link", "沃尔夫斯堡", "捷克甲组联赛", null],
    ["a row whose item differs from the reference item", "埃弗顿", "英格兰超级联赛", null],
    ["the same row by a name the reference does not hold", "Everton", "英格兰超级联赛", 600],
    ["an empty key matches nothing", "FC", "", null],
  ])("%s", (_, name, league, id) => {
    expect(teamBadge(name, league)).toBe(id);
  });

  test("rows with an id that is not a positive safe integer are skipped", () => {
    const bad = [
      { ...teams[6]!, id: 0 },
      { ...teams[6]!, id: 1.5 },
      { ...teams[6]!, id: 2 ** 60 },
    ];
    const none: ReferenceLookup = () => null;
    expect(createBadgeLookup(bad, none)("Arsenal", "英超")).toBeNull();
    expect(createBadgeLookup([...bad, teams[6]!], none)("Arsenal", "英超")).toBe(7190);
  });
});
