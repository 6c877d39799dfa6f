// The opportunity rule: the home side of one platform and the away side of another, on the
// same match, period and line, whose odds reach the user's thresholds. Stateless: every call
// computes from its arguments; `now` is the caller's (server-clock) time in Unix ms.
//
// Thresholds compare in whole thousandths, each value rounded as the decimal it is written as
// (0.5005 -> 501), which plain `x * 1000` gets wrong for some values.

import type { BoardMatch, Period } from "./board";
import {
  FLAG_OK,
  LINE_AWAY,
  LINE_CHANGED_AT,
  LINE_CODE,
  LINE_FIELDS,
  LINE_HOME,
  codeBucket,
  codeFlags,
  codeKind,
  codeLine,
  kindPeriod,
  kindSource,
  lineCode,
} from "./boardMatch";
import type { EventItem } from "./groups";
import { PLATFORM_IDS, platformLabel, platformRank, type PlatformId } from "./platforms";

export interface OpportunitySettings {
  readonly minTotal: number;
  readonly minLow: number;
  /** Only matches kicking off within this many minutes; 0 or less: no limit. */
  readonly withinMinutes: number;
  readonly scope: "all" | "monitored";
}

/** What the rule reads of an event item (a hidden-platform filtered item serves too). */
export type OpportunityEvent = Pick<
  EventItem,
  "id" | "paired" | "kickoffAt" | "league" | "home" | "away"
> & { readonly members: readonly { readonly source: PlatformId; readonly id: string }[] };

/** What the rule reads of a board match. */
export type OpportunityMatch = Pick<
  BoardMatch,
  "kickoffAt" | "table" | "confirmed" | "members" | "memberEvent"
>;

export interface OpportunitySide {
  /** The platform's list label. */
  readonly source: string;
  readonly odds: number;
  readonly changedAt: number;
}

export interface OpportunityRow {
  readonly id: string;
  readonly matchId: string;
  readonly kickoffAt: number;
  readonly league: string;
  readonly home: string;
  readonly away: string;
  readonly period: Period;
  readonly line: number;
  readonly total: number;
  /** The smaller of the two odds as received (compared in thousandths). */
  readonly low: number;
  readonly homeSide: OpportunitySide;
  readonly awaySide: OpportunitySide;
}

export interface ScopedOpportunities {
  readonly allRows: readonly OpportunityRow[];
  readonly monitoredRows: readonly OpportunityRow[];
  readonly rows: readonly OpportunityRow[];
  readonly matchCount: number;
}

/** x × 1000 rounded to the nearest integer, halves upwards, reading x as the shortest decimal
 * that names it (the odds text it came from). */
export function thousandths(x: number): number {
  const scaled = x * 1000;
  const floor = Math.floor(scaled);
  // Away from a half, the float product rounds the same way as the decimal does.
  if (Math.abs(scaled - floor - 0.5) > Math.abs(scaled) * 1e-12 + 1e-9) return Math.round(scaled);
  // Near a half, compare x with the double nearest to the half itself, (floor + 0.5) / 1000:
  // x's decimal text is at or above the half exactly when x is at or above that double.
  return x >= (2 * floor + 1) / 2000 ? floor + 1 : floor;
}

/** The opportunity rows of one match, before thresholds and time window. */
export function matchOpportunities(
  event: OpportunityEvent,
  match: OpportunityMatch | null | undefined,
  now: number,
): OpportunityRow[] {
  const rows: OpportunityRow[] = [];
  if (match && isOpenAt(event, match, now)) pairLines(event, match, null, rows);
  return rows;
}

/** Whether a match can have rows at `now`: paired, and neither kickoff has come yet. */
function isOpenAt(event: OpportunityEvent, match: OpportunityMatch, now: number): boolean {
  return event.paired && event.kickoffAt !== null && event.kickoffAt > now && match.kickoffAt > now;
}

/** Limits in thousandths that a row must reach to be built at all (null: build every row). */
export interface RowFloor {
  readonly total: number;
  readonly low: number;
}

export function rowFloor(thresholds: Pick<OpportunitySettings, "minTotal" | "minLow">): RowFloor {
  return { total: thousandths(thresholds.minTotal), low: thousandths(thresholds.minLow) };
}

// Lines pair only within one (period, line) bucket. The buckets of one match are kept as
// linked lists of candidate positions in scratch tables shared by every call (the page runs on
// one thread), so pairing a board of 20,000 matches allocates nothing but its rows.
const BUCKETS = 2048; // (period, line) keys (see codeBucket)
const bucketStamp = new Uint32Array(BUCKETS);
const bucketHead = new Int32Array(BUCKETS);
const bucketTail = new Int32Array(BUCKETS);
/** The best away side of each bucket in thousandths: a home side that cannot reach the floor
 * with it pairs with no line of the bucket. */
const bucketBestAway = new Float64Array(BUCKETS);
let stamp = 0;
// Per candidate, by its place among the candidates: the next of its bucket, its platform rank,
// and its two sides in thousandths (NaN: not offered).
let nextInBucket = new Int32Array(64);
let candidateRank = new Int32Array(64);
let homeThousandths = new Float64Array(64);
let awayThousandths = new Float64Array(64);
const awaySides: (OpportunitySide | undefined)[] = [];
/** Positions in the match's table of the lines that may pair. */
let candidates = new Int32Array(64);

// A row id is put together from parts made once each: "|period|line|" per bucket for good, and
// per match "platform:event" and "|platform:event" per platform. A row then adds one joined
// string to its home side's, not the five or six pieces that writing the id out in full makes.
const bucketTexts: (string | undefined)[] = new Array<string | undefined>(BUCKETS);
const memberTexts: (string | undefined)[] = [];
/** The match's event of each platform rank, as collectCandidates found them. */
const rankEvents: (string | undefined)[] = [];
const awayTexts: (string | undefined)[] = [];

/** "|period|line|" of the line kind `kind` and handicap `line`. */
function bucketText(kind: number, line: number, key: number): string {
  return periodBucketText(kindPeriod(kind), line, key);
}

/** The key of a (period, line) bucket: the bucket of a line code of that period and handicap
 * (only the period bit of the kind goes into a bucket). */
const bucketKey = (period: Period, line: number) =>
  codeBucket(lineCode(period === "1H" ? 1 : 0, line, 0));

/** Each made bucket text's place in id order, worked out again after a new text is made
 * (rarely: once for each period and handicap the page meets). */
const bucketPlaces = new Int32Array(BUCKETS);
let bucketPlacesStale = false;

/** "|period|line|", made once for each bucket. */
function periodBucketText(period: Period, line: number, key = bucketKey(period, line)): string {
  let text = bucketTexts[key];
  if (text === undefined) {
    text = `|${period}|${line}|`;
    bucketTexts[key] = text;
    bucketPlacesStale = true;
  }
  return text;
}

function bucketPlace(period: Period, line: number): number {
  const key = bucketKey(period, line);
  periodBucketText(period, line, key);
  if (bucketPlacesStale) {
    const keys: number[] = [];
    bucketTexts.forEach((text, at) => text !== undefined && keys.push(at));
    keys.sort((a, b) => compareIds(bucketTexts[a] as string, bucketTexts[b] as string));
    keys.forEach((at, place) => (bucketPlaces[at] = place));
    bucketPlacesStale = false;
  }
  return bucketPlaces[key] as number;
}

/** "platform:event" of the platform of rank `rank` on the match (multi-platform boards). */
function memberText(rank: number): string {
  let text = memberTexts[rank];
  if (text === undefined) {
    text = `${PLATFORM_IDS[rank] as PlatformId}:${rankEvents[rank] as string}`;
    memberTexts[rank] = text;
  }
  return text;
}

/** "|platform:event": the away side's part of a multi-platform row id. */
function awayText(rank: number): string {
  let text = awayTexts[rank];
  if (text === undefined) {
    text = `|${memberText(rank)}`;
    awayTexts[rank] = text;
  }
  return text;
}

/**
 * Appends the rows of one match to `rows`, skipping those under `floor`, in the order of the
 * full ordered-pairs scan: each candidate A in order as the home side, with each candidate B of
 * its bucket in order as the away side; A and B pair when they are of different platforms.
 * Time is not looked at: callers check `isOpenAt`.
 */
export function pairLines(
  event: OpportunityEvent,
  match: OpportunityMatch,
  floor: RowFloor | null,
  rows: OpportunityRow[],
): void {
  if (!event.paired) return;
  const t = match.table;
  const count = collectCandidates(event, match);
  if (nextInBucket.length < count) {
    nextInBucket = new Int32Array(count * 2);
    candidateRank = new Int32Array(count * 2);
    homeThousandths = new Float64Array(count * 2);
    awayThousandths = new Float64Array(count * 2);
  }
  stamp = stamp === 0xffffffff ? 1 : stamp + 1;
  if (stamp === 1) bucketStamp.fill(0);
  // Each side is rounded once, not once per pair.
  for (let i = 0; i < count; i += 1) {
    const at = candidates[i] as number;
    const code = t[at + LINE_CODE] as number;
    const key = codeBucket(code);
    const home = t[at + LINE_HOME] as number;
    const away = t[at + LINE_AWAY] as number;
    candidateRank[i] = codeKind(code) >> 1;
    homeThousandths[i] = Number.isNaN(home) ? NaN : thousandths(home);
    const awayAt = Number.isNaN(away) ? NaN : thousandths(away);
    awayThousandths[i] = awayAt;
    nextInBucket[i] = -1;
    if (bucketStamp[key] !== stamp) {
      bucketStamp[key] = stamp;
      bucketHead[key] = i;
      bucketBestAway[key] = -Infinity;
    } else {
      nextInBucket[bucketTail[key] as number] = i;
    }
    bucketTail[key] = i;
    if (awayAt > (bucketBestAway[key] as number)) bucketBestAway[key] = awayAt;
  }
  // A line's side and its part of the row id are made once, for all the rows it takes part in.
  const multi = match.members !== undefined;
  awaySides.length = count;
  awaySides.fill(undefined);
  memberTexts.fill(undefined);
  awayTexts.fill(undefined);
  const floorTotal = floor ? floor.total : -Infinity;
  const floorLow = floor ? floor.low : -Infinity;
  for (let i = 0; i < count; i += 1) {
    const home = homeThousandths[i] as number;
    // NaN fails both comparisons: a side not offered pairs with nothing.
    if (!(home >= floorLow)) continue;
    const a = candidates[i] as number;
    const codeA = t[a + LINE_CODE] as number;
    const key = codeBucket(codeA);
    if (home + (bucketBestAway[key] as number) < floorTotal) continue;
    const rankA = candidateRank[i] as number;
    let homeSide: OpportunitySide | undefined;
    let homeId = "";
    for (let j = bucketHead[key] as number; j >= 0; j = nextInBucket[j] as number) {
      const away = awayThousandths[j] as number;
      // Rounding to thousandths keeps order, so the low side's thousandths is the smaller one.
      if (!(away >= floorLow) || home + away < floorTotal || candidateRank[j] === rankA) continue;
      const kindA = codeKind(codeA);
      const period = kindPeriod(kindA);
      const line = codeLine(codeA);
      const homeOdds = t[a + LINE_HOME] as number;
      if (homeSide === undefined) {
        homeSide = side(t, a, homeOdds);
        // With two platforms the home platform fixes the pair; with more, both sides' events.
        homeId =
          event.id + bucketText(kindA, line, key) + (multi ? memberText(rankA) : kindSource(kindA));
      }
      let awaySide = awaySides[j];
      if (awaySide === undefined) {
        const b = candidates[j] as number;
        awaySide = side(t, b, t[b + LINE_AWAY] as number);
        awaySides[j] = awaySide;
      }
      const id = multi ? homeId + awayText(candidateRank[j] as number) : homeId;
      rows.push({
        id,
        matchId: event.id,
        kickoffAt: match.kickoffAt,
        league: event.league,
        home: event.home,
        away: event.away,
        period,
        line,
        total: (home + away) / 1000,
        low: Math.min(homeOdds, awaySide.odds),
        homeSide,
        awaySide,
      });
    }
  }
  awaySides.length = 0;
}

/**
 * Fills `candidates` with the table positions of the usable lines and answers their count. On
 * a multi-platform board only the lines of the event's own platform events take part: the
 * match's member for the line's platform (the event every line of that platform belongs to)
 * must be the event's member.
 */
function collectCandidates(event: OpportunityEvent, match: OpportunityMatch): number {
  const t = match.table;
  const lines = t.length / LINE_FIELDS;
  if (candidates.length < lines) candidates = new Int32Array(lines * 2);
  // Per platform rank: whether its lines may take part.
  let platforms = 0b1111;
  if (match.members !== undefined) {
    platforms = 0;
    // A platform's first member is its event (as memberEvent reads it).
    let seen = 0;
    for (const { source, event_id } of match.members) {
      const rank = platformRank(source);
      const bit = 1 << rank;
      if ((seen & bit) !== 0) continue;
      seen |= bit;
      rankEvents[rank] = event_id;
      if (event_id === eventMemberId(event, source)) platforms |= bit;
    }
  }
  let count = 0;
  for (let i = 0, at = 0; i < lines; i += 1, at += LINE_FIELDS) {
    const code = t[at + LINE_CODE] as number;
    if ((codeFlags(code) & FLAG_OK) === 0) continue;
    if ((platforms & (1 << (codeKind(code) >> 1))) === 0) continue;
    candidates[count] = at;
    count += 1;
  }
  return count;
}

function eventMemberId(event: OpportunityEvent, source: PlatformId): string | undefined {
  for (const member of event.members) if (member.source === source) return member.id;
  return undefined;
}

const LABELS = PLATFORM_IDS.map(platformLabel);

/** The side of the line at `at` in `table`, at `odds`. */
function side(table: readonly number[], at: number, odds: number): OpportunitySide {
  return {
    source: LABELS[codeKind(table[at + LINE_CODE] as number) >> 1] as string,
    odds,
    changedAt: table[at + LINE_CHANGED_AT] as number,
  };
}

export function meetsThresholds(
  total: number | null | undefined,
  low: number | null | undefined,
  settings: Pick<OpportunitySettings, "minTotal" | "minLow">,
): boolean {
  return (
    total != null &&
    low != null &&
    thousandths(total) >= thousandths(settings.minTotal) &&
    thousandths(low) >= thousandths(settings.minLow)
  );
}

const idOrder = new Intl.Collator();

/** Each platform label's place when the platforms' ids, followed by `suffix`, are in id order. */
function platformOrder(suffix: string): ReadonlyMap<string, number> {
  const sorted = [...PLATFORM_IDS].sort((a, b) => compareIds(a + suffix, b + suffix));
  return new Map(
    PLATFORM_IDS.map((source, rank) => [LABELS[rank] as string, sorted.indexOf(source)]),
  );
}

/** A two-platform row's id ends with its home platform; a multi-platform row's sides are
 * "platform:event" parts. */
const LAST_PART_ORDER = platformOrder("");
const SIDE_PART_ORDER = platformOrder(":");

/**
 * The order of compareOpportunities for two rows that pairLines made for one match (of a
 * multi-platform board or not), without reading their ids. Such rows share their kickoff, match
 * id and the start of their ids; the rest of an id is "|period|line|", then the home platform (a
 * two-platform row's id ends there), then on a multi-platform board "platform:event" of the home
 * side and "|platform:event" of the away side, each platform's event being the match's one event
 * of that platform. The parts are plain ASCII, and two different parts differ at a character
 * both of them have, never in case alone, so the first part that differs orders the two ids as
 * it orders itself. Comparing the ids would first write each joined id out whole.
 */
export function compareRowsOfMatch(
  multi: boolean,
): (a: OpportunityRow, b: OpportunityRow) => number {
  const sides = multi ? SIDE_PART_ORDER : LAST_PART_ORDER;
  const place = (side: OpportunitySide) => sides.get(side.source) ?? -1;
  return (a, b) =>
    b.total - a.total ||
    bucketPlace(a.period, a.line) - bucketPlace(b.period, b.line) ||
    place(a.homeSide) - place(b.homeSide) ||
    (multi ? place(a.awaySide) - place(b.awaySide) : 0);
}

/** The page's locale-aware text order, used for the ids of matches and rows. */
export function compareIds(a: string, b: string): number {
  return a === b ? 0 : idOrder.compare(a, b);
}

/** Lowercase hex digits and dashes: the service's ids. */
const PLAIN_ID = /^[-0-9a-f]*$/;

/**
 * Whether the page's order puts plain ids in the order of their code units, which a plain
 * comparison gives many times faster. Checked once, on every text of one or two of those
 * characters: that also shows a pair of them that the locale sorts as one letter.
 */
const PLAIN_IN_CODE_ORDER = (() => {
  const chars = [..."-0123456789abcdef"];
  const texts = [...chars, ...chars.flatMap((a) => chars.map((b) => a + b))].sort();
  return texts.every((text, i) => i === 0 || idOrder.compare(texts[i - 1] as string, text) < 0);
})();

/** Whether compareCodeUnits (groups.ts) orders `id` among other plain ids as compareIds does. */
export function isPlainId(id: string): boolean {
  return PLAIN_IN_CODE_ORDER && PLAIN_ID.test(id);
}

/**
 * The order of qualifying rows: best total, then earliest kickoff, then by id. Ids are compared
 * match id first, so that rows of one match keep together among equal totals and kickoffs (in
 * the usual locales this is the plain order of the row ids, which begin with the match id).
 */
export function compareOpportunities(a: OpportunityRow, b: OpportunityRow): number {
  return (
    b.total - a.total ||
    a.kickoffAt - b.kickoffAt ||
    compareIds(a.matchId, b.matchId) ||
    compareIds(a.id, b.id)
  );
}

/** Rows meeting the thresholds and the time window, in the order of `compareOpportunities`. */
export function qualifyingOpportunities(
  rows: readonly OpportunityRow[],
  settings: OpportunitySettings,
  now: number,
): OpportunityRow[] {
  const windowMs = settings.withinMinutes * 60_000;
  return rows
    .filter(
      (row) =>
        meetsThresholds(row.total, row.low, settings) &&
        (settings.withinMinutes <= 0 || row.kickoffAt - now <= windowMs),
    )
    .sort(compareOpportunities);
}

export function scopeOpportunities(
  rows: readonly OpportunityRow[],
  settings: OpportunitySettings,
  monitored: ReadonlySet<string>,
  now: number,
): ScopedOpportunities {
  const allRows = qualifyingOpportunities(rows, settings, now);
  const monitoredRows = allRows.filter((row) => monitored.has(row.matchId));
  const shown = settings.scope === "all" ? allRows : monitoredRows;
  return {
    allRows,
    monitoredRows,
    rows: shown,
    matchCount: new Set(shown.map((row) => row.matchId)).size,
  };
}

/**
 * The rows of the board: the event items in order, each with its board match. With `thresholds`
 * only rows that meet them are built (qualifyingOpportunities checks them again), which spares
 * a render from building the many rows that cannot qualify.
 */
export function boardOpportunities(
  items: readonly OpportunityEvent[],
  matches: ReadonlyMap<string, OpportunityMatch>,
  now: number,
  thresholds?: Pick<OpportunitySettings, "minTotal" | "minLow">,
): OpportunityRow[] {
  const floor = thresholds ? rowFloor(thresholds) : null;
  const rows: OpportunityRow[] = [];
  for (const item of items) {
    const match = matches.get(item.id);
    if (match && isOpenAt(item, match, now)) pairLines(item, match, floor, rows);
  }
  return rows;
}

/** The next moment after `now` at which the passing of time alone changes the result. */
export function nextTimeDrivenChange(
  kickoffs: Iterable<number>,
  settings: Pick<OpportunitySettings, "withinMinutes">,
  now: number,
): number {
  const windowMs = settings.withinMinutes * 60_000;
  let next = Infinity;
  for (const kickoff of kickoffs) {
    if (kickoff > now && kickoff < next) next = kickoff;
    if (settings.withinMinutes > 0) {
      const entersWindow = kickoff - windowMs;
      if (entersWindow > now && entersWindow < next) next = entersWindow;
    }
  }
  return next;
}

/** A side confirmation counts as fresh for a minute; its expiry changes what screens show. */
const CONFIRMATION_EXPIRY_MS = 60_001;

/**
 * Per board match, its first confirmation expiry after `from`: a match object's confirmation
 * times never change, so that is still the first one after any moment from `from` until it
 * comes. A big board has over a million confirmation times, and the workspace's moments are
 * worked out anew for every board map not made from the last one (such as the map without
 * hidden platforms): its unchanged matches are then not walked again.
 */
interface NextExpiry {
  from: number;
  at: number;
}
const nextExpiries = new WeakMap<OpportunityMatch, NextExpiry>();

/** The first expiry of a confirmation of `match` after `now` (Infinity: none). */
function nextExpiryOf(match: OpportunityMatch, now: number): number {
  const confirmed = match.confirmed;
  if (confirmed === undefined) return Infinity;
  const known = nextExpiries.get(match);
  if (known !== undefined && known.from <= now && now < known.at) return known.at;
  let at = Infinity;
  for (const confirmedAt of confirmed) {
    const expiry = confirmedAt + CONFIRMATION_EXPIRY_MS;
    if (expiry > now && expiry < at) at = expiry;
  }
  if (known === undefined) {
    nextExpiries.set(match, { from: now, at });
  } else {
    known.from = now;
    known.at = at;
  }
  return at;
}

/**
 * When the workspace must evaluate again with no new data: the next time-driven change over
 * every kickoff of the items and board matches, or the expiry of a side confirmation. (The
 * workspace keeps its answer from one look to the next: see ReevaluationMoments.)
 */
export function nextReevaluationAt(
  items: readonly Pick<EventItem, "kickoffAt">[],
  matches: Iterable<OpportunityMatch>,
  settings: Pick<OpportunitySettings, "withinMinutes">,
  now: number,
): number {
  let next = itemsMoment(items, settings.withinMinutes, now);
  for (const match of matches)
    next = Math.min(next, matchMoment(match, settings.withinMinutes, now));
  return next;
}

/** nextTimeDrivenChange over the kickoffs of the items that have one. */
export function itemsMoment(
  items: readonly Pick<EventItem, "kickoffAt">[],
  withinMinutes: number,
  now: number,
): number {
  const kickoffs: number[] = [];
  for (const item of items) if (item.kickoffAt !== null) kickoffs.push(item.kickoffAt);
  return nextTimeDrivenChange(kickoffs, { withinMinutes }, now);
}

/**
 * The first moment after `now` at which the passing of time alone changes what a board match
 * gives: its kickoff, its entering the time window, or a confirmation of it growing stale.
 */
export function matchMoment(match: OpportunityMatch, withinMinutes: number, now: number): number {
  // Only multi-platform lines have confirmations.
  let at = nextExpiryOf(match, now);
  const kickoff = match.kickoffAt;
  if (kickoff > now && kickoff < at) at = kickoff;
  if (withinMinutes > 0) {
    const entersWindow = kickoff - withinMinutes * 60_000;
    if (entersWindow > now && entersWindow < at) at = entersWindow;
  }
  return at;
}
