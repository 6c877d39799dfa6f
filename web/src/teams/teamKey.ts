// How team names are compared, and what kind of team a name in a league stands for.
//
// teamKey folds the spellings the platforms use for one team into one text: club suffixes,
// "FC", brackets around age groups and women's or reserve marks, and the many ways of writing a
// women's, second or third team. kindSignature tells female, age groups and tier apart so that a
// first team's crest is never shown for its youth, women's or reserve side.

const HAN = String.raw`\p{Script=Han}`;
const FC = String.raw`f\.?c\.?`;

const CLUB_SUFFIX = /足球(?:俱乐部|俱樂部|会|會)(?=$|\s|\(|u\d{2}|[bc二三23]队|女足|女子)/gu;
const FOOTBALL_CLUB = /\bfootball\s+club\b/gu;
const ONLY_FC = new RegExp(`^${FC}$`, "u");
const LEADING_FC = new RegExp(`^${FC}\\s+`, "u");
const TRAILING_FC = new RegExp(`\\s+${FC}$`, "u");
const FC_BEFORE_HAN = new RegExp(`^fc(?=${HAN})`, "u");
const FC_AFTER_HAN = new RegExp(`(?<=${HAN})fc$`, "u");
const UNDER_AGE = /(\d{2})岁以下/gu;
const BRACKETED = /\((u[ -]?\d{2}|女|w|女子|女足|b|c|ii|iii)\)/gu;
const WOMEN_END = /(?:女队|女子|女足|\s+(?:women|w|女))$/u;
const SECOND_END = /(?:二队|2队|b队|\s+(?:b|ii))$/u;
const THIRD_END = /(?:三队|3队|c队|\s+(?:c|iii))$/u;
const SEPARATORS = /[\s·•._-]/gu;

export function teamKey(name: string): string {
  let key = name.normalize("NFKC").toLowerCase().trim();
  key = key.replace(CLUB_SUFFIX, "").replace(FOOTBALL_CLUB, "");
  if (ONLY_FC.test(key)) key = "";
  key = key.replace(LEADING_FC, "").replace(TRAILING_FC, "");
  key = key.replace(FC_BEFORE_HAN, "").replace(FC_AFTER_HAN, "");
  key = key.replace(UNDER_AGE, "u$1").replace(BRACKETED, " $1");
  key = key.replace(WOMEN_END, "女足").replace(SECOND_END, "b队").replace(THIRD_END, "c队");
  return key.replace(SEPARATORS, "");
}

export type Tier = "first" | "second" | "third" | "reserve";
export type KindSignature = [female: boolean, ages: string[], tier: Tier];

const AGE = /u[ -]?(\d{2})|(\d{2})岁以下/gu;
const FEMALE = /女子|女足|女队|women|female|(?<=[(\s])(?:女|w)(?=[)\s]|$)/u;
const SECOND = /(?:b队|(?<![a-z])(?:b|ii))$/u;
const THIRD = /(?:c队|(?<![a-z])(?:c|iii))$/u;
const RESERVE = /预备|后备|青年队|\b(?:reserves?|youth)\b/u;

/** The kind of team a name in a league stands for, as a list of three. */
export function kindOf(name: string, league: string): KindSignature {
  const text = `${league} ${name}`.normalize("NFKC").toLowerCase();
  const ages = new Set<string>();
  for (const match of text.matchAll(AGE)) ages.add("u" + (match[1] ?? match[2]));
  const key = teamKey(name)
    .replace(/u\d{2}/gu, "")
    .replace(/女足$/u, "");
  const tier: Tier = SECOND.test(key)
    ? "second"
    : THIRD.test(key)
      ? "third"
      : RESERVE.test(text)
        ? "reserve"
        : "first";
  return [FEMALE.test(text), [...ages].sort(), tier];
}

/** The kind signature as the JSON text the team table stores, e.g. '[false,["u21"],"first"]'. */
export function kindSignature(name: string, league: string): string {
  return JSON.stringify(kindOf(name, league));
}
