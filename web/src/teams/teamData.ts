// The team table (teams.json: which badge belongs to which team names) and the reference names
// (reference-names.json: Chinese club names keyed by their Wikidata item), checked when loaded.
// A team row is shipped only together with its badge image in public/team-badges/<id>.png.

import referenceData from "./reference-names.json";
import teamsData from "./teams.json";
import { COUNTRY_KEYS, type CountryKey } from "./countries";

export interface TeamRow {
  readonly id: number;
  readonly names: readonly string[];
  readonly country: CountryKey;
  readonly national: boolean;
  /** The kind signature as JSON text, e.g. '[false,[],"first"]'. */
  readonly kind: string;
  readonly entity?: string;
}

export interface ReferenceRow {
  readonly item: string;
  readonly names: readonly string[];
  readonly countries: readonly string[];
  readonly female: boolean;
  readonly development: boolean;
}

export const MAX_BADGE_ID = 28_597;
const ENTITY = /^Q\d+$/u;
const TIERS: readonly unknown[] = ["first", "second", "third", "reserve"];

function fields(entry: unknown, where: string): Record<string, unknown> {
  if (typeof entry !== "object" || entry === null || Array.isArray(entry)) {
    throw new Error(`${where}: not an object`);
  }
  return entry as Record<string, unknown>;
}

function texts(value: unknown, min: number, max: number, where: string): string[] {
  if (!Array.isArray(value) || value.length < min || value.length > max) {
    throw new Error(`${where}: needs ${min} to ${max} texts`);
  }
  for (const text of value as unknown[]) {
    if (typeof text !== "string" || text.trim() === "") throw new Error(`${where}: bad text`);
  }
  return value as string[];
}

/** A kind signature text is sound when it is the canonical JSON of [female, ages, tier]. */
export function isKindSignature(text: string): boolean {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return false;
  }
  if (!Array.isArray(value) || value.length !== 3) return false;
  const [female, ages, tier] = value as unknown[];
  if (typeof female !== "boolean" || !TIERS.includes(tier) || !Array.isArray(ages)) return false;
  const list = ages as unknown[];
  const sound = list.every(
    (a, i) =>
      typeof a === "string" && /^u\d{2}$/u.test(a) && (i === 0 || a > (list[i - 1] as string)),
  );
  return sound && JSON.stringify(value) === text;
}

export function parseTeamTable(data: unknown): TeamRow[] {
  if (!Array.isArray(data)) throw new Error("team table: not a list");
  const ids = new Set<number>();
  return data.map((entry: unknown, at) => {
    const where = `team table row ${at + 1}`;
    const { id, names, country, national, kind, entity } = fields(entry, where);
    if (typeof id !== "number" || !Number.isSafeInteger(id) || id < 1 || id > MAX_BADGE_ID) {
      throw new Error(`${where}: bad id`);
    }
    if (ids.has(id)) throw new Error(`${where}: duplicate id ${id}`);
    ids.add(id);
    if (typeof country !== "string" || !(COUNTRY_KEYS as readonly string[]).includes(country)) {
      throw new Error(`${where}: bad country`);
    }
    if (typeof national !== "boolean") throw new Error(`${where}: bad national flag`);
    if (typeof kind !== "string" || !isKindSignature(kind)) throw new Error(`${where}: bad kind`);
    if (entity !== undefined && (typeof entity !== "string" || !ENTITY.test(entity))) {
      throw new Error(`${where}: bad entity`);
    }
    const row: TeamRow = {
      id,
      names: texts(names, 1, 5, where),
      country: country as CountryKey,
      national,
      kind,
    };
    return entity === undefined ? row : { ...row, entity };
  });
}

export function parseReferenceNames(data: unknown): ReferenceRow[] {
  if (!Array.isArray(data)) throw new Error("reference names: not a list");
  const items = new Set<string>();
  return data.map((entry: unknown, at) => {
    const where = `reference row ${at + 1}`;
    const { item, names, countries, female, development } = fields(entry, where);
    if (typeof item !== "string" || !ENTITY.test(item)) throw new Error(`${where}: bad item`);
    if (items.has(item)) throw new Error(`${where}: duplicate item ${item}`);
    items.add(item);
    if (typeof female !== "boolean" || typeof development !== "boolean") {
      throw new Error(`${where}: bad flags`);
    }
    return {
      item,
      names: texts(names, 1, Infinity, where),
      countries: texts(countries, 0, Infinity, where),
      female,
      development,
    };
  });
}

export const TEAMS: readonly TeamRow[] = parseTeamTable(teamsData);
export const REFERENCE_NAMES: readonly ReferenceRow[] = parseReferenceNames(referenceData);
