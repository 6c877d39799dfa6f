// The league filter record stored per account as "radar.leagues.v1".
//
// A name is accepted when it is selected, or when the record takes new leagues ("includeNew") and
// the name is not yet known. Records are plain values: every operation answers a new one.

import { eventLeagues, leagueName, type LeagueEvent } from "./leagueNames";

export interface LeagueRecord {
  readonly version: 1;
  readonly selected: readonly string[];
  readonly known: readonly string[];
  readonly includeNew: boolean;
}

export const DEFAULT_LEAGUE_RECORD: LeagueRecord = {
  version: 1,
  selected: [],
  known: [],
  includeNew: true,
};

export const LEAGUE_RECORD_KEY = "radar.leagues.v1";
export const LEAGUE_READ_ERROR = "联赛筛选无法读取，已保留原记录；本次选择暂不保存。";

const MAX_TEXT = 2_097_152;
const MAX_NAMES = 20_000;
const MAX_NAME_CHARS = 300;

// Membership sets built once per record object; records are never mutated.
const setsOf = new WeakMap<LeagueRecord, { selected: Set<string>; known: Set<string> }>();
function sets(record: LeagueRecord) {
  let found = setsOf.get(record);
  if (!found) {
    found = { selected: new Set(record.selected), known: new Set(record.known) };
    setsOf.set(record, found);
  }
  return found;
}

export function acceptsLeague(record: LeagueRecord, name: string): boolean {
  const { selected, known } = sets(record);
  return selected.has(name) || (record.includeNew && !known.has(name));
}

/** An event passes when any of its league names is accepted. */
export function acceptsEvent(record: LeagueRecord, event: LeagueEvent): boolean {
  return eventLeagues(event).some((name) => acceptsLeague(record, name));
}

export function acceptsAll(record: LeagueRecord): boolean {
  const { selected } = sets(record);
  return record.includeNew && record.known.every((name) => selected.has(name));
}

function union(list: readonly string[], more: Iterable<string>): string[] {
  const out = new Set(list);
  for (const name of more) out.add(name);
  return [...out];
}

/** Makes the names known, and selected (on) or unselected (off). */
export function markLeagues(
  record: LeagueRecord,
  names: Iterable<string>,
  on: boolean,
): LeagueRecord {
  const given = new Set(names);
  const selected = on
    ? union(record.selected, given)
    : record.selected.filter((name) => !given.has(name));
  return { ...record, known: union(record.known, given), selected };
}

/** Freezes what the names show now: accepted ones become selected, the others unselected, and
 * all of them known, so "includeNew" no longer decides about them. */
export function settleLeagues(record: LeagueRecord, names: Iterable<string>): LeagueRecord {
  const accepted: string[] = [];
  const refused = new Set<string>();
  for (const name of names) {
    if (acceptsLeague(record, name)) accepted.push(name);
    else refused.add(name);
  }
  return {
    ...record,
    known: union(record.known, [...accepted, ...refused]),
    selected: union(
      record.selected.filter((name) => !refused.has(name)),
      accepted,
    ),
  };
}

/** Characters a list of names takes in the stored text between its brackets. */
function listChars(names: readonly string[]): number {
  let chars = Math.max(names.length - 1, 0); // the commas
  for (const name of names) chars += JSON.stringify(name).length;
  return chars;
}

/** The record as its own read takes it back: unchanged while within the read's limits on names
 * and stored text, else without just enough of the names whose state is what "includeNew" gives
 * a name never seen (unselected while new leagues are hidden, selected while they are shown),
 * those known longest first. Dropping those changes no league's acceptance while "includeNew"
 * stays; it does once "includeNew" is turned, so no more are dropped than needed. When all of
 * them are not enough the answer still breaks the limits. */
export function fitLeagueRecord(record: LeagueRecord): LeagueRecord {
  let knownCount = record.known.length;
  let selectedCount = record.selected.length;
  let chars =
    JSON.stringify({ ...record, selected: [], known: [] }).length +
    listChars(record.known) +
    listChars(record.selected);
  const fits = () => knownCount <= MAX_NAMES && selectedCount <= MAX_NAMES && chars <= MAX_TEXT;
  if (fits()) return record;

  const { selected } = sets(record);
  const dropped = new Set<string>();
  for (const name of record.known) {
    if (fits()) break;
    const isSelected = selected.has(name);
    if (isSelected !== record.includeNew) continue;
    dropped.add(name);
    // The name leaves "known", and "selected" too when it is there, each with a comma if any
    // name is left in that list.
    const nameChars = JSON.stringify(name).length;
    knownCount -= 1;
    chars -= nameChars + (knownCount > 0 ? 1 : 0);
    if (isSelected) {
      selectedCount -= 1;
      chars -= nameChars + (selectedCount > 0 ? 1 : 0);
    }
  }
  const keep = (name: string) => !dropped.has(name);
  return { ...record, known: record.known.filter(keep), selected: record.selected.filter(keep) };
}

function nameList(value: unknown): string[] | null {
  if (!Array.isArray(value) || value.length > MAX_NAMES) return null;
  const seen = new Set<string>();
  for (const name of value as unknown[]) {
    if (typeof name !== "string" || seen.has(name)) return null;
    const chars = [...name].length;
    if (chars < 1 || chars > MAX_NAME_CHARS || leagueName(name) !== name) return null;
    seen.add(name);
  }
  return [...seen];
}

/** A stored record's text (null when none) read into a record; a text that is not a sound record
 * gives the default with the error to show. */
export function readLeagueRecord(text: string | null): {
  record: LeagueRecord;
  error: string | null;
} {
  if (text === null) return { record: DEFAULT_LEAGUE_RECORD, error: null };
  const refused = { record: DEFAULT_LEAGUE_RECORD, error: LEAGUE_READ_ERROR };
  if (text.length > MAX_TEXT) return refused;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return refused;
  }
  if (typeof value !== "object" || value === null) return refused;
  const { version, selected, known, includeNew } = value as Record<string, unknown>;
  if (version !== 1 || typeof includeNew !== "boolean") return refused;
  const selectedNames = nameList(selected);
  const knownNames = nameList(known);
  if (!selectedNames || !knownNames) return refused;
  const knownSet = new Set(knownNames);
  if (!selectedNames.every((name) => knownSet.has(name))) return refused;
  return {
    record: { version: 1, selected: selectedNames, known: knownNames, includeNew },
    error: null,
  };
}
