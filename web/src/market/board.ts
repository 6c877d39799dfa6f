// The odds board model and the checks that turn a service board reply into it.
//
// applyBoardPayload(state, reply, ...) answers {state, changed} and never changes `state`:
// a failed check throws a MarketCheckError and the caller keeps its state. Matches that a reply
// does not touch keep their objects, and a reply that changes nothing keeps the previous map
// object, so screens can skip work by identity. A match that a reply sends again with the same
// content (a full board repeating what the page holds) keeps its object too. A match keeps its
// lines as numbers (see boardMatch.ts).

import { isPlatformId, platformRank, platformRankOf, type PlatformId } from "./platforms";
import {
  MarketCheckError,
  isHex64,
  isLooseId,
  isObject,
  isSafeIntAtLeast,
  isUuid4,
  type JsonObject,
} from "./rules";

import {
  BoardMatch,
  FLAG_MAIN,
  FLAG_OK,
  LINE_AWAY,
  LINE_CHANGED_AT,
  LINE_CODE,
  LINE_FIELDS,
  LINE_HOME,
  LINE_KEYS,
  codeFlags,
  codeKey,
  lineCode,
  lineKind,
  rankKind,
  sameTable,
  withFlags,
  type BoardMember,
  type Period,
} from "./boardMatch";

import { MatchMap, type MatchMapDraft } from "./matchMap";

export { BoardMatch, type BoardLine, type BoardMember, type Period } from "./boardMatch";
export { MatchMap } from "./matchMap";

export interface BoardState {
  readonly available: boolean;
  readonly loaded: boolean;
  readonly id: string;
  readonly revision: number;
  readonly computedAt: number;
  readonly receivedAt: number;
  readonly matches: ReadonlyMap<string, BoardMatch>;
  readonly error: string;
}

export function emptyBoard(available = false): BoardState {
  return {
    available,
    loaded: false,
    id: "",
    revision: 0,
    computedAt: 0,
    receivedAt: 0,
    matches: MatchMap.EMPTY,
    error: "",
  };
}

const BOARD_INVALID = "全市场赔率表格式无效。";
const NEEDS_BASELINE = "新赔率表需要完整基线。";
const REVISION_BACK = "全市场赔率表版本倒退。";
const DUPLICATE_MATCH = "赔率表含重复赛事。";
const DUPLICATE_LINE = "赔率表含重复盘口。";
const MEMBERS_INVALID = "多平台赔率表成员无效。";
const LINE_MEMBER_INVALID = "赔率确认时间或来源无效。";
const CONFIRMS_INVALID = "赔率确认格式无效。";
const DUPLICATE_CONFIRM = "赔率确认含重复盘口。";
const CONFIRMS_RESYNC = "赔率确认无法合并，正在重新读取完整表。";

/** Error code of a confirmation that cannot be merged: the caller reads the board whole again. */
export const BOARD_RESYNC = "board_resync";

const MAX_MATCHES = 20_000;
const MAX_LINES = 400;
const MAX_LINE = 200;

const fail = (message: string): never => {
  throw new MarketCheckError(message);
};

export function applyBoardPayload(
  state: BoardState,
  reply: unknown,
  origin: string,
  receivedAt: number,
  multi: boolean,
  allowed: readonly PlatformId[],
): { state: BoardState; changed: boolean } {
  if (
    !isObject(reply) ||
    reply.protocol !== 1 ||
    reply.type !== (multi ? "board-multi" : "board") ||
    reply.origin !== origin ||
    typeof reply.ready !== "boolean"
  ) {
    fail(BOARD_INVALID);
  }
  const payload = reply as JsonObject;
  if (payload.ready === false) {
    if (state.error === "") return { state, changed: false };
    return { state: { ...state, error: "" }, changed: true };
  }

  const { board, revision, computed_at_ms: computedAt, full, matches, removed } = payload;
  if (
    !isUuid4(board) ||
    !isSafeIntAtLeast(revision, 0) ||
    !isSafeIntAtLeast(computedAt, 0) ||
    typeof full !== "boolean" ||
    !Array.isArray(matches) ||
    matches.length > MAX_MATCHES ||
    !Array.isArray(removed) ||
    removed.length > MAX_MATCHES
  ) {
    return fail(BOARD_INVALID);
  }

  const replacing = full || board !== state.id;
  if (multi && board !== state.id && !full) fail(NEEDS_BASELINE);
  if (!replacing && revision < state.revision) fail(REVISION_BACK);

  const confirms = payload.confirms;
  const mergesConfirms = multi && !replacing && confirms !== undefined;

  // The reply's changes go to a draft of the map, which leaves the state's map as it is.
  const draft = MatchMap.edit(replacing ? MatchMap.EMPTY : state.matches);

  // The ids of the reply's matches, to refuse one sent twice. A replacing reply's draft starts
  // empty and holds only the reply's matches: it tells that by itself.
  const replyIds = replacing ? null : new Set<string>();
  for (const entry of matches as unknown[]) {
    const known = isObject(entry) ? state.matches.get(entry.id as string) : undefined;
    const match = parseBoardMatch(entry, multi, allowed, known);
    if (replyIds ? replyIds.has(match.id) : draft.get(match.id) !== undefined) {
      fail(DUPLICATE_MATCH);
    }
    replyIds?.add(match.id);
    draft.set(match.id, match);
  }
  for (const id of removed as unknown[]) {
    if (typeof id !== "string") fail(BOARD_INVALID);
    draft.delete(id as string);
  }
  // Confirmations are looked at only once the matches and removals have passed their checks.
  if (!multi && confirms !== undefined) fail(CONFIRMS_INVALID);
  const confirmed =
    mergesConfirms && replyIds ? mergeConfirms(draft, confirms, allowed, replyIds) : false;

  const changed =
    replacing ||
    matches.length > 0 ||
    removed.length > 0 ||
    confirmed ||
    !state.loaded ||
    state.error !== "";
  return {
    state: {
      available: state.available,
      loaded: true,
      id: board,
      revision,
      computedAt,
      receivedAt,
      matches: changed ? draft.done() : state.matches,
      error: "",
    },
    changed,
  };
}

/** Key of a line within one match: its kind and line value (see codeKey). */
const lineKey = (kind: number, line: number) => codeKey(lineCode(kind, line, 0));

// Repeated lines of one match are found with a table stamped per match: a line code is taken
// when its slot holds the current stamp. Spares a set per match on boards of 20,000 matches.
const lineStamps = new Uint32Array(LINE_KEYS);
let lineStamp = 0;

function nextLineStamp(): number {
  lineStamp += 1;
  if (lineStamp === 0xffffffff) {
    lineStamps.fill(0);
    lineStamp = 1;
  }
  return lineStamp;
}

function hasMember(members: readonly BoardMember[], source: string, eventId: unknown): boolean {
  for (const member of members) {
    if (member.source === source && member.event_id === eventId) return true;
  }
  return false;
}

const isPeriod = (value: unknown): value is Period => value === "FT" || value === "1H";

function isLineValue(value: unknown): value is number {
  return typeof value === "number" && Number.isSafeInteger(value) && Math.abs(value) <= MAX_LINE;
}

const POWERS_OF_TEN = [1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12];
const DIGIT_0 = 48;
const DIGIT_1 = 49;
const DIGIT_9 = 57;
const DOT = 46;

/**
 * Board odds: null, or the value of an odds text (1 to 7 digits, optionally "." and 1 to 12
 * digits, above 0); undefined for anything else. Checks and converts in one pass over the text:
 * an integer of at most 15 digits divided by a power of ten is exact on both sides, so the
 * quotient is the double nearest to the text, as Number() gives it.
 */
function odds(value: unknown): number | null | undefined {
  // Most odds are one digit, a dot and three or four digits: read those in a short loop.
  if (typeof value === "string" && value.charCodeAt(1) === DOT) {
    const length = value.length;
    let whole = value.charCodeAt(0) - DIGIT_0;
    // A character below "0" wraps to a large unsigned number.
    let digits = whole >>> 0 < 10 && (length === 5 || length === 6);
    for (let i = 2; digits && i < length; i += 1) {
      const digit = value.charCodeAt(i) - DIGIT_0;
      digits = digit >>> 0 < 10;
      whole = whole * 10 + digit;
    }
    if (digits && whole > 0) return whole / (length === 5 ? 1000 : 10000);
  }
  return anyOdds(value);
}

/** odds for any text. */
function anyOdds(value: unknown): number | null | undefined {
  if (value === null) return null;
  if (typeof value !== "string") return undefined;
  const length = value.length;
  let whole = 0;
  let digits = 0;
  let fraction = -1; // digits after the dot; -1 while there is no dot
  let nonZero = false;
  for (let i = 0; i < length; i += 1) {
    const c = value.charCodeAt(i);
    if (c === DOT) {
      if (fraction >= 0 || digits === 0) return undefined;
      fraction = 0;
      continue;
    }
    if (c < DIGIT_0 || c > DIGIT_9) return undefined;
    if (c >= DIGIT_1) nonZero = true;
    digits += 1;
    if (fraction >= 0) fraction += 1;
    whole = whole * 10 + (c - DIGIT_0);
  }
  const integerDigits = fraction < 0 ? digits : digits - fraction;
  if (!nonZero || integerDigits < 1 || integerDigits > 7 || fraction === 0 || fraction > 12) {
    return undefined;
  }
  if (digits > 15) return Number(value);
  return fraction > 0 ? whole / (POWERS_OF_TEN[fraction] as number) : whole;
}

/** Whether two numbers are the same value (0 and -0 apart, as the service's JSON wrote them). */
const sameNumber = (a: number | undefined, b: number | undefined) =>
  a === b && (a !== 0 || Object.is(a, b));

// A match's lines are checked into these tables first, so that a match sent again unchanged
// costs no new table (the page runs on one thread). Filled by pushing, so that the engine
// keeps them, and the copies made of them, as arrays of plain numbers without holes.
const scratch: number[] = [];
for (let i = 0; i < MAX_LINES * LINE_FIELDS; i += 1) scratch.push(NaN);
const scratchConfirmed: number[] = [];
for (let i = 0; i < MAX_LINES * 2; i += 1) scratchConfirmed.push(NaN);

/**
 * Checks one match of a reply and answers its model. `known`, the board's match of the same id,
 * is answered itself when the reply sends it again with the same content.
 */
export function parseBoardMatch(
  match: unknown,
  multi: boolean,
  allowed: readonly PlatformId[],
  known?: BoardMatch,
): BoardMatch {
  if (!isObject(match)) return fail(BOARD_INVALID);
  const rawMembers = match.members;
  const single = multi && Array.isArray(rawMembers) && rawMembers.length === 1;
  const idOk = single
    ? isObject(rawMembers[0]) &&
      typeof match.id === "string" &&
      match.id === rawMembers[0].event_key
    : isLooseId(match.id);
  const lines = match.lines;
  if (
    !idOk ||
    !isSafeIntAtLeast(match.kickoff_at_ms, 1) ||
    (!multi && (!isHex64(match.crown) || !isHex64(match.ps3838))) ||
    !Array.isArray(lines) ||
    lines.length > MAX_LINES
  ) {
    return fail(BOARD_INVALID);
  }
  const members = multi ? parseMembers(rawMembers, allowed) : undefined;
  let allowedRanks = 0;
  for (const source of allowed) allowedRanks |= 1 << platformRank(source);
  const count = lines.length;
  const t = scratch;
  const c = scratchConfirmed;
  const seen = nextLineStamp();
  for (let i = 0; i < count; i += 1) {
    const raw: unknown = lines[i];
    if (!isObject(raw)) return fail(BOARD_INVALID);
    const source = raw.source;
    const rank = platformRankOf(source);
    const period = raw.period;
    const line = raw.line;
    const home = odds(raw.home);
    const away = odds(raw.away);
    const changedAt = raw.changed_at_ms;
    if (
      rank < 0 ||
      (allowedRanks & (1 << rank)) === 0 ||
      !isPeriod(period) ||
      !isLineValue(line) ||
      home === undefined ||
      away === undefined ||
      typeof raw.ok !== "boolean" ||
      typeof raw.main !== "boolean" ||
      !isSafeIntAtLeast(changedAt, 0)
    ) {
      return fail(BOARD_INVALID);
    }
    const code = lineCode(
      rankKind(rank, period),
      line,
      (raw.ok ? FLAG_OK : 0) | (raw.main ? FLAG_MAIN : 0),
    );
    const key = codeKey(code);
    if (lineStamps[key] === seen) fail(DUPLICATE_LINE);
    lineStamps[key] = seen;
    const at = i * LINE_FIELDS;
    t[at + LINE_CODE] = code;
    t[at + LINE_HOME] = home ?? NaN;
    t[at + LINE_AWAY] = away ?? NaN;
    t[at + LINE_CHANGED_AT] = changedAt;
    if (!members) continue;
    // Every line belongs to its platform's member event.
    const homeConfirmedAt = raw.home_confirmed_at_ms;
    const awayConfirmedAt = raw.away_confirmed_at_ms;
    if (
      !hasMember(members, source as string, raw.event_key) ||
      !isSafeIntAtLeast(homeConfirmedAt, 0) ||
      !isSafeIntAtLeast(awayConfirmedAt, 0)
    ) {
      return fail(LINE_MEMBER_INVALID);
    }
    c[2 * i] = homeConfirmedAt;
    c[2 * i + 1] = awayConfirmedAt;
  }

  const size = count * LINE_FIELDS;
  const id = match.id as string;
  const kickoffAt = match.kickoff_at_ms;
  if (
    known !== undefined &&
    known.id === id &&
    sameNumber(known.kickoffAt, kickoffAt) &&
    (members
      ? sameMembers(known.members, members)
      : known.members === undefined &&
        known.crown === match.crown &&
        known.ps3838 === match.ps3838) &&
    sameTable(known.table, t, size) &&
    (members ? sameTable(known.confirmed ?? [], c, count * 2) : known.confirmed === undefined)
  ) {
    return known;
  }
  if (!members) {
    const fields = { id, kickoffAt, crown: match.crown as string, ps3838: match.ps3838 as string };
    return new BoardMatch(fields, t.slice(0, size));
  }
  return new BoardMatch({ id, kickoffAt, members }, t.slice(0, size), c.slice(0, count * 2));
}

function sameMembers(
  known: readonly BoardMember[] | undefined,
  members: readonly BoardMember[],
): boolean {
  if (known === undefined || known.length !== members.length) return false;
  return known.every((member, i) => {
    const other = members[i] as BoardMember;
    return member.source === other.source && member.event_id === other.event_id;
  });
}

function parseMembers(value: unknown, allowed: readonly PlatformId[]): BoardMember[] {
  if (!Array.isArray(value) || value.length < 1 || value.length > 4) return fail(MEMBERS_INVALID);
  const members: BoardMember[] = [];
  for (const raw of value as unknown[]) {
    if (
      !isObject(raw) ||
      !isPlatformId(raw.source) ||
      !allowed.includes(raw.source) ||
      !isHex64(raw.event_key) ||
      members.some((m) => m.source === raw.source || m.event_id === raw.event_key)
    ) {
      return fail(MEMBERS_INVALID);
    }
    members.push({ source: raw.source, event_id: raw.event_key });
  }
  return members;
}

/**
 * Merges the side confirmations of a multi-platform reply into `matches`, a draft owned by the
 * caller: a changed match is replaced by a copy, earlier objects are never changed.
 * Answers whether any line changed. A confirmation of a match or line the page does not hold
 * throws with the code "board_resync".
 */
export function mergeConfirms(
  matches: MatchMapDraft,
  confirms: unknown,
  allowed: readonly PlatformId[],
  replyIds: ReadonlySet<string>,
): boolean {
  if (confirms === undefined) return false;
  if (!Array.isArray(confirms) || confirms.length > MAX_MATCHES) return fail(CONFIRMS_INVALID);
  const ids = new Set<string>();
  for (const entry of confirms as unknown[]) {
    if (
      !isObject(entry) ||
      // A single (a one-member match) is confirmed under its member's event key.
      !(isLooseId(entry.id) || isHex64(entry.id)) ||
      ids.has(entry.id) ||
      !Array.isArray(entry.lines) ||
      entry.lines.length < 1 ||
      entry.lines.length > MAX_LINES
    ) {
      return fail(CONFIRMS_INVALID);
    }
    ids.add(entry.id);
  }

  let changed = false;
  for (const entry of confirms as JsonObject[]) {
    const id = entry.id as string;
    if (replyIds.has(id)) continue; // the match came whole in this reply
    // A match the page does not hold needs the whole board, whatever its lines look like.
    const match = matches.get(id);
    if (!match) throw new MarketCheckError(CONFIRMS_RESYNC, BOARD_RESYNC);
    const updates = confirmLines(entry.lines as unknown[], allowed);
    // Each line's place, by its key.
    const index = new Map<number, number>();
    for (let i = 0; i < match.lineCount; i += 1) {
      index.set(codeKey(match.table[i * LINE_FIELDS + LINE_CODE] as number), i);
    }
    let table: number[] | null = null;
    let confirmed: number[] | null = null;
    for (const update of updates) {
      const i = index.get(update.key);
      if (i === undefined) throw new MarketCheckError(CONFIRMS_RESYNC, BOARD_RESYNC);
      const at = i * LINE_FIELDS + LINE_CODE;
      const code = (table ?? match.table)[at] as number;
      // A multi-platform match always has its confirmation times.
      const times: readonly number[] = confirmed ?? match.confirmed ?? [];
      const flags = codeFlags(code);
      const ok = update.ok ?? (flags & FLAG_OK) !== 0;
      if (
        times[2 * i] === update.homeAt &&
        times[2 * i + 1] === update.awayAt &&
        ((flags & FLAG_OK) !== 0) === ok
      ) {
        continue;
      }
      table ??= match.table.slice();
      confirmed ??= times.slice();
      table[at] = withFlags(code, (flags & ~FLAG_OK) | (ok ? FLAG_OK : 0));
      confirmed[2 * i] = update.homeAt;
      confirmed[2 * i + 1] = update.awayAt;
    }
    if (table) {
      matches.set(id, new BoardMatch(match, table, confirmed ?? undefined));
      changed = true;
    }
  }
  return changed;
}

interface ConfirmUpdate {
  key: number;
  homeAt: number;
  awayAt: number;
  ok: boolean | undefined;
}

/** Reads an entry's lines: every line's format first, then repeats. */
function confirmLines(raw: readonly unknown[], allowed: readonly PlatformId[]): ConfirmUpdate[] {
  const seen = new Set<number>();
  let repeated = false;
  const updates: ConfirmUpdate[] = [];
  for (const line of raw) {
    if (
      !isObject(line) ||
      !isPlatformId(line.source) ||
      !allowed.includes(line.source) ||
      !isPeriod(line.period) ||
      !isLineValue(line.line) ||
      !isSafeIntAtLeast(line.home_confirmed_at_ms, 0) ||
      !isSafeIntAtLeast(line.away_confirmed_at_ms, 0) ||
      (line.ok !== undefined && typeof line.ok !== "boolean")
    ) {
      return fail(CONFIRMS_INVALID);
    }
    const key = lineKey(lineKind(line.source, line.period), line.line);
    if (seen.has(key)) repeated = true;
    seen.add(key);
    updates.push({
      key,
      homeAt: line.home_confirmed_at_ms,
      awayAt: line.away_confirmed_at_ms,
      ok: line.ok,
    });
  }
  return repeated ? fail(DUPLICATE_CONFIRM) : updates;
}
