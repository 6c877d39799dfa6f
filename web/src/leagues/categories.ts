// What the league filter offers. Choices are the distinct league names of the events on offer;
// categories gather choices: a common league's names under its table row, every other name in a
// category of its own, placed in one of the further sections.

import { PLATFORM_IDS, platformLabel, platformName } from "../display/labels";
import { eventLeagues, leagueKey, leagueName, type LeagueEvent } from "./leagueNames";
import { acceptsLeague, type LeagueRecord } from "./leagueRecord";
import { furtherCategory, leagueRow, LEAGUES, type FurtherCategory } from "./leagueTable";

export interface LeagueChoice {
  readonly name: string;
  /** How many events have this league name. */
  readonly count: number;
  /** List labels of the platforms publishing it, in platform order. */
  readonly platforms: readonly string[];
}

export type CategorySection = "common" | FurtherCategory;

export interface LeagueCategory {
  readonly id: string;
  readonly label: string;
  readonly section: CategorySection;
  /** The choice names in the category. */
  readonly names: readonly string[];
  /** What ticking the category marks: the table row's names and label plus the choice names. */
  readonly selectionNames: readonly string[];
  readonly platforms: readonly string[];
  /** Ids of its events; an event counts once however many of its names fall in. */
  readonly eventIds: ReadonlySet<string>;
  readonly order: number;
}

/** An offered event: its id and the record the filter reads. */
export interface FilterEvent {
  readonly id: string;
  readonly event: LeagueEvent;
}

const collator = new Intl.Collator("zh-CN", { numeric: true });
const LABEL_ORDER: readonly string[] = PLATFORM_IDS.map(platformLabel);
const byPlatform = (a: string, b: string) => rank(a) - rank(b) || collator.compare(a, b);
function rank(label: string): number {
  const at = LABEL_ORDER.indexOf(label);
  return at < 0 ? LABEL_ORDER.length : at;
}

export function leagueChoices(events: readonly FilterEvent[]): LeagueChoice[] {
  const found = new Map<string, { count: number; platforms: Set<string> }>();
  for (const { event } of events) {
    for (const name of eventLeagues(event)) {
      const choice = found.get(name) ?? { count: 0, platforms: new Set<string>() };
      choice.count += 1;
      found.set(name, choice);
    }
    for (const member of event.sourceIdentities) {
      found.get(leagueName(member.league))?.platforms.add(member.source);
    }
  }
  return [...found]
    .map(([name, { count, platforms }]) => ({
      name,
      count,
      platforms: [...platforms].sort(byPlatform),
    }))
    .sort((a, b) => collator.compare(a.name, b.name));
}

interface Draft {
  id: string;
  label: string;
  section: CategorySection;
  names: string[];
  selectionNames: Set<string>;
  platforms: Set<string>;
  eventIds: Set<string>;
  order: number;
}

export function leagueCategories(
  choices: readonly LeagueChoice[],
  events: readonly FilterEvent[],
): LeagueCategory[] {
  const drafts = new Map<string, Draft>();
  const categoryOf = new Map<string, Draft>();
  for (const choice of choices) {
    const row = leagueRow(choice.name);
    const id = row ? row.id : "raw:" + leagueKey(choice.name);
    let draft = drafts.get(id);
    if (!draft) {
      draft = {
        id,
        label: row ? row.label : choice.name,
        section: row ? "common" : furtherCategory(choice.name),
        names: [],
        selectionNames: new Set(row ? [...row.names, row.label] : []),
        platforms: new Set(),
        eventIds: new Set(),
        order: row ? row.order : LEAGUES.length,
      };
      drafts.set(id, draft);
    }
    draft.names.push(choice.name);
    draft.selectionNames.add(choice.name);
    for (const platform of choice.platforms) draft.platforms.add(platform);
    categoryOf.set(choice.name, draft);
  }
  for (const { id, event } of events) {
    for (const name of eventLeagues(event)) categoryOf.get(name)?.eventIds.add(id);
  }
  return [...drafts.values()]
    .map((d) => ({
      id: d.id,
      label: d.label,
      section: d.section,
      names: d.names,
      selectionNames: [...d.selectionNames],
      platforms: [...d.platforms].sort(byPlatform),
      eventIds: d.eventIds,
      order: d.order,
    }))
    .sort((a, b) => a.order - b.order || collator.compare(a.label, b.label));
}

export type CategoryState = "all" | "some" | "none";

/** How many of the names the record accepts: all, some or none (none for no names). */
export function namesState(record: LeagueRecord, names: readonly string[]): CategoryState {
  const accepted = names.filter((name) => acceptsLeague(record, name)).length;
  if (accepted === 0) return "none";
  return accepted === names.length ? "all" : "some";
}

/** One box standing for several categories: their names, selection names and events merged. */
export function mergeCategories(
  id: string,
  label: string,
  section: CategorySection,
  parts: readonly LeagueCategory[],
): LeagueCategory {
  const unionOf = (pick: (c: LeagueCategory) => Iterable<string>) =>
    new Set(parts.flatMap((c) => [...pick(c)]));
  return {
    id,
    label,
    section,
    names: [...unionOf((c) => c.names)],
    selectionNames: [...unionOf((c) => c.selectionNames)],
    platforms: [...unionOf((c) => c.platforms)].sort(byPlatform),
    eventIds: unionOf((c) => c.eventIds),
    order: LEAGUES.length,
  };
}

/** Whether a category matches the search text (already normalised and lower-cased). */
export function categoryMatches(category: LeagueCategory, query: string): boolean {
  const text = [
    category.label,
    ...category.names,
    ...category.platforms,
    ...category.platforms.map(platformName),
  ]
    .join(" ")
    .toLowerCase();
  return text.includes(query);
}

export function searchQuery(text: string): string {
  return text.normalize("NFKC").trim().toLowerCase();
}
