// Which country a league belongs to, told from the start of its name.
//
// The team table's country keys come from LEAGUE_COUNTRIES: the first row having a prefix that the
// league name begins with. The reference names use Chinese country names; a few of them stand for
// other prefixes (a league says "英格兰", the reference says "英国"), and clubs of some countries
// play in their neighbour's leagues.

export const COUNTRY_KEYS = [
  "Argentina",
  "Australia",
  "Austria",
  "Belgium",
  "Brazil",
  "Chile",
  "China",
  "Colombia",
  "Croatia",
  "Czech-Republic",
  "Denmark",
  "England",
  "Finland",
  "France",
  "Germany",
  "Greece",
  "Ireland",
  "Italy",
  "Japan",
  "Mexico",
  "Netherlands",
  "Northern-Ireland",
  "Norway",
  "Poland",
  "Portugal",
  "Romania",
  "Russia",
  "Saudi-Arabia",
  "Scotland",
  "Serbia",
  "South-Korea",
  "Spain",
  "Sweden",
  "Switzerland",
  "Turkey",
  "USA",
  "Ukraine",
  "Uruguay",
  "Wales",
  "World",
] as const;
export type CountryKey = (typeof COUNTRY_KEYS)[number];

// In this order: "北爱尔兰" is tested before "爱尔兰".
const LEAGUE_COUNTRIES: readonly [CountryKey, readonly string[]][] = [
  ["England", ["英格兰", "英超", "英冠", "英甲", "英乙"]],
  ["Scotland", ["苏格兰", "苏超"]],
  ["Wales", ["威尔士", "威尔斯"]],
  ["Northern-Ireland", ["北爱尔兰"]],
  ["Ireland", ["爱尔兰"]],
  ["Spain", ["西班牙", "西甲", "西乙"]],
  ["Germany", ["德国", "德甲", "德乙", "德丙"]],
  ["Italy", ["意大利", "意甲", "意乙", "意丙"]],
  ["France", ["法国", "法甲", "法乙"]],
  ["Portugal", ["葡萄牙", "葡超", "葡甲"]],
  ["Netherlands", ["荷兰", "荷甲", "荷乙"]],
  ["Belgium", ["比利时", "比甲"]],
  ["Austria", ["奥地利"]],
  ["Switzerland", ["瑞士"]],
  ["Denmark", ["丹麦"]],
  ["Norway", ["挪威"]],
  ["Sweden", ["瑞典"]],
  ["Finland", ["芬兰"]],
  ["Poland", ["波兰"]],
  ["Czech-Republic", ["捷克"]],
  ["Greece", ["希腊"]],
  ["Turkey", ["土耳其"]],
  ["Russia", ["俄罗斯"]],
  ["Ukraine", ["乌克兰"]],
  ["Croatia", ["克罗地亚"]],
  ["Serbia", ["塞尔维亚"]],
  ["Romania", ["罗马尼亚"]],
  ["Brazil", ["巴西", "巴甲", "巴乙"]],
  ["Argentina", ["阿根廷", "阿甲"]],
  ["USA", ["美国", "美职"]],
  ["Mexico", ["墨西哥"]],
  ["Japan", ["日本", "日职"]],
  ["China", ["中国", "中超", "中甲"]],
  ["South-Korea", ["韩国"]],
  ["Australia", ["澳大利亚", "澳洲", "澳超"]],
  ["Saudi-Arabia", ["沙特"]],
  ["Chile", ["智利"]],
  ["Colombia", ["哥伦比亚"]],
  ["Uruguay", ["乌拉圭"]],
];

/** The team table's country of a league, or null. */
export function leagueCountry(league: string): CountryKey | null {
  const name = league.normalize("NFKC").trim();
  const row = LEAGUE_COUNTRIES.find(([, prefixes]) => prefixes.some((p) => name.startsWith(p)));
  return row ? row[0] : null;
}

const REFERENCE_PREFIXES: Readonly<Record<string, readonly string[]>> = {
  英国: ["英格兰", "苏格兰", "威尔士", "北爱尔兰"],
  威尔斯: ["威尔士"],
  中华人民共和国: ["中国", "香港", "澳门"],
  中华民国: ["中国台北", "台湾"],
  大韩民国: ["韩国"],
  印度尼西亚: ["印度尼西亚", "印尼"],
  爱尔兰共和国: ["爱尔兰"],
  沙特阿拉伯: ["沙特阿拉伯", "沙特"],
  阿拉伯联合酋长国: ["阿联酋"],
};

const NEIGHBOURS: Readonly<Record<string, string>> = {
  英国: "威尔斯",
  威尔斯: "英国",
  法国: "摩纳哥",
  西班牙: "安道尔",
  瑞士: "列支敦斯登",
  美国: "加拿大",
  澳大利亚: "新西兰",
  爱尔兰共和国: "英国",
};

/** The league prefixes a reference country stands for. */
export function countryPrefixes(country: string): readonly string[] {
  return Object.hasOwn(REFERENCE_PREFIXES, country) ? REFERENCE_PREFIXES[country]! : [country];
}

/** A country and the neighbours whose clubs play in its leagues. */
export function allowedCountries(country: string): ReadonlySet<string> {
  const allowed = new Set([country]);
  if (Object.hasOwn(NEIGHBOURS, country)) allowed.add(NEIGHBOURS[country]!);
  return allowed;
}

/** Finds a league's reference country among the given countries: the longest matching prefix
 * wins, ties going to the country listed first. */
export function referenceCountryFinder(
  countries: Iterable<string>,
): (league: string) => string | null {
  const entries: { prefix: string; country: string }[] = [];
  for (const country of new Set(countries)) {
    for (const prefix of countryPrefixes(country)) entries.push({ prefix, country });
  }
  entries.sort((a, b) => b.prefix.length - a.prefix.length);
  return (league) => {
    const name = league.normalize("NFKC").trim();
    return entries.find((e) => name.startsWith(e.prefix))?.country ?? null;
  };
}
