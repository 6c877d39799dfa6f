// The table of common leagues (leagues.json): one row per league with its id, the short label the
// lists show and the names under which the platforms publish it. A league name belongs to a row
// when its leagueKey equals the key of one of the row's names or of its label. Leagues outside the
// table fall into one of the further categories by what their name says.

import leaguesData from "./leagues.json";
import { leagueKey, leagueName } from "./leagueNames";

export interface LeagueRow {
  readonly id: string;
  readonly label: string;
  readonly names: readonly string[];
  /** The row's place in the table, from 0. */
  readonly order: number;
}

const ID_PATTERN = /^[a-z]+(?:-[a-z]+)*$/u;

/** Checks the table's rows and answers them; throws with the first fault found. */
export function parseLeagueTable(data: unknown): LeagueRow[] {
  if (!Array.isArray(data)) throw new Error("league table: not a list");
  const ids = new Set<string>();
  const keys = new Map<string, string>();
  return data.map((entry: unknown, order) => {
    const where = `league table row ${order + 1}`;
    if (typeof entry !== "object" || entry === null) throw new Error(`${where}: not an object`);
    const { id, label, names } = entry as Record<string, unknown>;
    if (typeof id !== "string" || !ID_PATTERN.test(id)) throw new Error(`${where}: bad id`);
    if (ids.has(id)) throw new Error(`${where}: duplicate id ${id}`);
    ids.add(id);
    if (!Array.isArray(names) || names.length === 0) throw new Error(`${where}: no names`);
    const texts: unknown[] = [label, ...(names as unknown[])];
    for (const text of texts) {
      // Names are stored in filter records, which only hold names in their normalised form.
      if (typeof text !== "string" || text === "" || leagueName(text) !== text) {
        throw new Error(`${where}: bad name ${JSON.stringify(text)}`);
      }
      const key = leagueKey(text);
      const owner = keys.get(key);
      if (owner !== undefined && owner !== id)
        throw new Error(`${where}: key ${key} also in ${owner}`);
      keys.set(key, id);
    }
    return { id, label: label as string, names: names as string[], order };
  });
}

export const LEAGUES: readonly LeagueRow[] = parseLeagueTable(leaguesData);

const rowByKey = new Map<string, LeagueRow>();
for (const row of LEAGUES) {
  for (const text of [row.label, ...row.names]) rowByKey.set(leagueKey(text), row);
}

/** The table row of a league name, or null. */
export function leagueRow(name: string): LeagueRow | null {
  return rowByKey.get(leagueKey(name)) ?? null;
}

/** The short label of a league name, or null when the table does not know it. */
export function leagueLabel(name: string): string | null {
  return leagueRow(name)?.label ?? null;
}

export const FURTHER_CATEGORIES = [
  { id: "cups", label: "杯赛 / 国家队" },
  { id: "women", label: "女足赛事" },
  { id: "youth", label: "青年赛事" },
  { id: "reserves", label: "预备队赛事" },
  { id: "regional", label: "地区 / 低级别" },
  { id: "other", label: "其它足球" },
] as const;
export type FurtherCategory = (typeof FURTHER_CATEGORIES)[number]["id"];

// Tested in this order: a women's youth league is a women's league.
const PATTERNS: readonly [FurtherCategory, RegExp][] = [
  ["women", /女子|女足|women|女联/iu],
  ["reserves", /预备|后备|reserve|MLS NEXT/iu],
  ["youth", /青年|少年|youth|u[ -]?\d{2}/iu],
  ["cups", /杯|国家队|\bcup\b|国家联赛[a-d]$/iu],
  ["regional", /丙|丁|戊|业余|地区|北部|南部|西部|东北部|西南部|regional|amateur/iu],
];

/** The further category of a league name outside the table. */
export function furtherCategory(name: string): FurtherCategory {
  return PATTERNS.find(([, pattern]) => pattern.test(name))?.[0] ?? "other";
}
