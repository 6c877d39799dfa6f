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

// The fields of line i start at i * LINE_FIELDS. A side that is not offered is NaN, and so are
// the confirmation times of a two-platform line. The kind holds the platform and the period.
export const LINE_FIELDS = 8;
export const LINE_VALUE = 0;
export const LINE_KIND = 1;
export const LINE_HOME = 2;
export const LINE_AWAY = 3;
export const LINE_FLAGS = 4;
export const LINE_CHANGED_AT = 5;
export const LINE_HOME_CONFIRMED_AT = 6;
export const LINE_AWAY_CONFIRMED_AT = 7;

export const FLAG_OK = 1;
export const FLAG_MAIN = 2;

/** A line's kind: the platform's rank times two, plus one for the first half. */
export const lineKind = (source: PlatformId, period: Period) =>
  platformRank(source) * 2 + (period === "1H" ? 1 : 0);
export const kindSource = (kind: number) => PLATFORM_IDS[kind >> 1] as PlatformId;
export const kindPeriod = (kind: number): Period => (kind & 1 ? "1H" : "FT");

export class BoardMatch implements MatchFields {
  readonly id: string;
  readonly kickoffAt: number;
  readonly members: readonly BoardMember[] | undefined;
  readonly crown: string | undefined;
  readonly ps3838: string | undefined;
  /** The lines as numbers, in board order (see LINE_FIELDS). */
  readonly table: readonly number[];
  #lines: readonly BoardLine[] | undefined;

  constructor(fields: MatchFields, table: readonly number[]) {
    this.id = fields.id;
    this.kickoffAt = fields.kickoffAt;
    this.members = fields.members;
    this.crown = fields.crown;
    this.ps3838 = fields.ps3838;
    this.table = table;
  }

  /** A match of the given line objects. */
  static of(fields: MatchFields, lines: readonly BoardLine[]): BoardMatch {
    const table: number[] = [];
    for (const line of lines) pushLine(table, line);
    return new BoardMatch(fields, table);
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
    const kind = t[at + LINE_KIND] as number;
    const source = kindSource(kind);
    const line: BoardLine = {
      source,
      period: kindPeriod(kind),
      line: t[at + LINE_VALUE] as number,
      home: orNull(t[at + LINE_HOME] as number),
      away: orNull(t[at + LINE_AWAY] as number),
      ok: ((t[at + LINE_FLAGS] as number) & FLAG_OK) !== 0,
      main: ((t[at + LINE_FLAGS] as number) & FLAG_MAIN) !== 0,
      changedAt: t[at + LINE_CHANGED_AT] as number,
    };
    if (this.members === undefined) return line;
    return {
      ...line,
      eventId: this.memberEvent(source),
      homeConfirmedAt: t[at + LINE_HOME_CONFIRMED_AT],
      awayConfirmedAt: t[at + LINE_AWAY_CONFIRMED_AT],
    };
  }
}

const orNull = (odds: number) => (Number.isNaN(odds) ? null : odds);

/** Appends a line object's fields to `table`, in the order of the offsets above. */
function pushLine(table: number[], line: BoardLine): void {
  table.push(
    line.line,
    lineKind(line.source, line.period),
    line.home ?? NaN,
    line.away ?? NaN,
    (line.ok ? FLAG_OK : 0) | (line.main ? FLAG_MAIN : 0),
    line.changedAt,
    line.homeConfirmedAt ?? NaN,
    line.awayConfirmedAt ?? NaN,
  );
}

/** The table of the lines of `match` whose platform `keep` accepts, or null when it keeps all. */
export function keepLines(
  match: BoardMatch,
  keep: (source: PlatformId) => boolean,
): number[] | null {
  const t = match.table;
  const table: number[] = [];
  for (let at = 0; at < t.length; at += LINE_FIELDS) {
    if (keep(kindSource(t[at + LINE_KIND] as number))) table.push(...t.slice(at, at + LINE_FIELDS));
  }
  return table.length === t.length ? null : table;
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
