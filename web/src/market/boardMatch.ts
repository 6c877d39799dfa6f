// A board match and its lines. A match keeps its lines as numbers, LINE_FIELDS per line in one
// array (`table`): a board of 20,000 matches of 40 lines is then 20,000 arrays of numbers
// rather than 800,000 objects, and the opportunity rule reads them without making any. Line
// objects are made on the first read of `lines`, which screens do for the few matches they
// show. (A plain array rather than a typed one: typed arrays live outside the script heap,
// where many of them make the engine collect garbage far more often.)

import { PLATFORM_IDS, platformRank, type PlatformId } from "./platforms";

export type Period = "FT" | "1H";

export interface BoardLine {
  readonly source: PlatformId;
  readonly period: Period;
  /** Handicap in quarter goals; negative: the home side gives. */
  readonly line: number;
  /** Hong Kong odds, or null when the side is not offered. */
  readonly home: number | null;
  readonly away: number | null;
  readonly ok: boolean;
  readonly main: boolean;
  readonly changedAt: number;
  /** Multi-platform boards only. */
  readonly eventId?: string;
  readonly homeConfirmedAt?: number;
  readonly awayConfirmedAt?: number;
}

export interface BoardMember {
  readonly source: PlatformId;
  readonly event_id: string;
}

/** What a match is besides its lines. */
export interface MatchFields {
  readonly id: string;
  readonly kickoffAt: number;
  /** Multi-platform boards only. */
  readonly members?: readonly BoardMember[] | undefined;
  /** Two-platform boards only: the two platforms' event ids. */
  readonly crown?: string | undefined;
  readonly ps3838?: string | undefined;
}

// The fields of line i start at i * LINE_FIELDS: the line's code (its kind, handicap and flags
// in one whole number, see lineCode), its two odds (NaN for a side not offered) and its change
// time. The two confirmation times of a multi-platform line are kept apart, at 2 * i and
// 2 * i + 1 of the match's `confirmed`: two-platform lines have none. A two-platform line is
// then four numbers, not eight, and a full board needs half the fresh memory.
export const LINE_FIELDS = 4;
export const LINE_CODE = 0;
export const LINE_HOME = 1;
export const LINE_AWAY = 2;
export const LINE_CHANGED_AT = 3;

export const FLAG_OK = 1;
export const FLAG_MAIN = 2;

/** A line's kind: the platform's rank times two, plus one for the first half. */
export const lineKind = (source: PlatformId, period: Period) =>
  rankKind(platformRank(source), period);
/** The same from the platform's rank. */
export const rankKind = (rank: number, period: Period) => rank * 2 + (period === "1H" ? 1 : 0);
export const kindSource = (kind: number) => PLATFORM_IDS[kind >> 1] as PlatformId;
export const kindPeriod = (kind: number): Period => (kind & 1 ? "1H" : "FT");

/** Handicaps a line code holds: within ±MAX_CODED_LINE quarter goals. */
const MAX_CODED_LINE = 511;

/**
 * A line's kind, handicap and flags as one whole number: from the high bits down, the kind
 * (3 bits), the handicap plus 512 (10 bits) and the flags (2 bits).
 */
export function lineCode(kind: number, line: number, flags: number): number {
  if (!Number.isInteger(line) || Math.abs(line) > MAX_CODED_LINE) {
    throw new RangeError(`handicap out of range: ${line}`);
  }
  return (kind * 1024 + line + 512) * 4 + flags;
}
export const codeKind = (code: number) => code >> 12;
export const codeLine = (code: number) => ((code >> 2) & 1023) - 512;
export const codeFlags = (code: number) => code & 3;
/** The code with other flags. */
export const withFlags = (code: number, flags: number) => code - codeFlags(code) + flags;
/** What tells a match's lines apart: the kind and the handicap, 0 to LINE_KEYS - 1. */
export const codeKey = (code: number) => code >> 2;
export const LINE_KEYS = 8 * 1024;
/** The period and the handicap, 0 to 2,047: lines pair only within one of these. */
export const codeBucket = (code: number) => (code >> 2) & 2047;

export class BoardMatch implements MatchFields {
  readonly id: string;
  readonly kickoffAt: number;
  readonly members: readonly BoardMember[] | undefined;
  readonly crown: string | undefined;
  readonly ps3838: string | undefined;
  /** The lines as numbers, in board order (see LINE_FIELDS). */
  readonly table: readonly number[];
  /** Multi-platform matches: the home and away confirmation times of each line, in order. */
  readonly confirmed: readonly number[] | undefined;
  #lines: readonly BoardLine[] | undefined;

  constructor(fields: MatchFields, table: readonly number[], confirmed?: readonly number[]) {
    this.id = fields.id;
    this.kickoffAt = fields.kickoffAt;
    this.members = fields.members;
    this.crown = fields.crown;
    this.ps3838 = fields.ps3838;
    this.table = table;
    this.confirmed = confirmed;
  }

  /** A match of the given line objects. */
  static of(fields: MatchFields, lines: readonly BoardLine[]): BoardMatch {
    const table: number[] = [];
    for (const line of lines) pushLine(table, line);
    if (fields.members === undefined) return new BoardMatch(fields, table);
    const confirmed: number[] = [];
    for (const line of lines) {
      confirmed.push(line.homeConfirmedAt ?? NaN, line.awayConfirmedAt ?? NaN);
    }
    return new BoardMatch(fields, table, confirmed);
  }

  get lineCount(): number {
    return this.table.length / LINE_FIELDS;
  }

  /** The lines as objects, made once per match on first read. */
  get lines(): readonly BoardLine[] {
    this.#lines ??= Array.from({ length: this.lineCount }, (_, i) => this.line(i));
    return this.#lines;
  }

  /** The event of a platform on a multi-platform board (the event every line of it belongs to). */
  memberEvent(source: PlatformId): string | undefined {
    if (this.members === undefined) return undefined;
    for (const member of this.members) if (member.source === source) return member.event_id;
    return undefined;
  }

  private line(i: number): BoardLine {
    const t = this.table;
    const at = i * LINE_FIELDS;
    const code = t[at + LINE_CODE] as number;
    const source = kindSource(codeKind(code));
    const line: BoardLine = {
      source,
      period: kindPeriod(codeKind(code)),
      line: codeLine(code),
      home: orNull(t[at + LINE_HOME] as number),
      away: orNull(t[at + LINE_AWAY] as number),
      ok: (codeFlags(code) & FLAG_OK) !== 0,
      main: (codeFlags(code) & FLAG_MAIN) !== 0,
      changedAt: t[at + LINE_CHANGED_AT] as number,
    };
    if (this.members === undefined) return line;
    return {
      ...line,
      eventId: this.memberEvent(source),
      homeConfirmedAt: this.confirmed?.[2 * i],
      awayConfirmedAt: this.confirmed?.[2 * i + 1],
    };
  }
}

const orNull = (odds: number) => (Number.isNaN(odds) ? null : odds);

/** Appends a line object's fields to `table`, in the order of the offsets above. */
function pushLine(table: number[], line: BoardLine): void {
  table.push(
    lineCode(
      lineKind(line.source, line.period),
      line.line,
      (line.ok ? FLAG_OK : 0) | (line.main ? FLAG_MAIN : 0),
    ),
    line.home ?? NaN,
    line.away ?? NaN,
    line.changedAt,
  );
}

/**
 * The table and confirmation times of the lines of `match` whose platform `keep` accepts, or
 * null when it keeps all.
 */
export function keepLines(
  match: BoardMatch,
  keep: (source: PlatformId) => boolean,
): { table: number[]; confirmed: number[] | undefined } | null {
  const t = match.table;
  const c = match.confirmed;
  const table: number[] = [];
  const confirmed: number[] | undefined = c && [];
  for (let i = 0, at = 0; at < t.length; i += 1, at += LINE_FIELDS) {
    if (!keep(kindSource(codeKind(t[at + LINE_CODE] as number)))) continue;
    table.push(...t.slice(at, at + LINE_FIELDS));
    confirmed?.push(c?.[2 * i] as number, c?.[2 * i + 1] as number);
  }
  return table.length === t.length ? null : { table, confirmed };
}

/**
 * Whether `table` holds the first `size` numbers of `scratch` and no more (0 and -0 apart, NaN
 * equal to NaN).
 */
export function sameTable(
  table: readonly number[],
  scratch: readonly number[],
  size: number,
): boolean {
  if (table.length !== size) return false;
  for (let i = 0; i < size; i += 1) {
    const x = table[i] as number;
    const y = scratch[i] as number;
    if (x === y ? x === 0 && 1 / x !== 1 / y : x === x || y === y) return false;
  }
  return true;
}
