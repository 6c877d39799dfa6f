// Which badge, if any, a team name in a league stands for. The lookup refuses to guess: it
// answers a badge only when exactly one team fits the name, the league's country and the kind of
// team the name and league describe. Reference names link Chinese spellings the team table does
// not hold to a team through its Wikidata item, under the same refusal to guess.
//
// Both lookups index their table once; a call touches only the rows under one key.

import { allowedCountries, leagueCountry, referenceCountryFinder } from "./countries";
import { REFERENCE_NAMES, TEAMS, type ReferenceRow, type TeamRow } from "./teamData";
import { kindOf, teamKey } from "./teamKey";

function push<K, V>(index: Map<K, V[]>, key: K, value: V) {
  const list = index.get(key);
  if (list) list.push(value);
  else index.set(key, [value]);
}

/** The Wikidata item of the one reference row a name in a league can mean, or null. */
export type ReferenceLookup = (name: string, league: string) => string | null;

export function createReferenceLookup(rows: readonly ReferenceRow[]): ReferenceLookup {
  const byKey = new Map<string, ReferenceRow[]>();
  for (const row of rows) {
    for (const key of new Set(row.names.map(teamKey))) if (key) push(byKey, key, row);
  }
  const countryOf = referenceCountryFinder(rows.flatMap((row) => row.countries));

  return (name, league) => {
    const key = teamKey(name);
    const found = key ? byKey.get(key) : undefined;
    if (!found) return null;
    const [female, ages, tier] = kindOf(name, league);
    const development = ages.length > 0 || tier !== "first";
    const country = countryOf(league);
    const allowed = country === null ? null : allowedCountries(country);
    const left = found.filter(
      (row) =>
        row.female === female &&
        row.development === development &&
        (!allowed || row.countries.length === 0 || row.countries.some((c) => allowed.has(c))),
    );
    return left.length === 1 ? left[0]!.item : null;
  };
}

/** The badge id of the one team a name in a league stands for, or null. */
export type BadgeLookup = (name: string, league: string) => number | null;

export function createBadgeLookup(
  teams: readonly TeamRow[],
  references: ReferenceLookup,
): BadgeLookup {
  const byKey = new Map<string, TeamRow[]>();
  const byEntity = new Map<string, TeamRow[]>();
  for (const row of teams) {
    if (!Number.isSafeInteger(row.id) || row.id <= 0) continue;
    for (const key of new Set(row.names.map(teamKey))) if (key) push(byKey, key, row);
    if (row.entity) push(byEntity, row.entity, row);
  }

  return (name, league) => {
    const country = leagueCountry(league);
    const kind = JSON.stringify(kindOf(name, league));
    const reference = references(name, league);
    const key = teamKey(name);
    const candidates = [
      ...((key && byKey.get(key)) || []),
      ...((reference && byEntity.get(reference)) || []),
    ];
    const ids = new Set(
      candidates
        .filter(
          (row) =>
            row.kind === kind &&
            (country === null ||
              row.national ||
              row.country === country ||
              // Welsh clubs play in the English leagues; only those with an item are trusted.
              (country === "England" && row.country === "Wales" && row.entity !== undefined)) &&
            (reference === null || row.entity === undefined || row.entity === reference),
        )
        .map((row) => row.id),
    );
    return ids.size === 1 ? [...ids][0]! : null;
  };
}

export const referenceItem: ReferenceLookup = createReferenceLookup(REFERENCE_NAMES);
export const teamBadge: BadgeLookup = createBadgeLookup(TEAMS, referenceItem);

/** The address of a badge image. */
export function badgeSrc(id: number): string {
  return `/team-badges/${id}.png`;
}
