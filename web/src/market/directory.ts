// The check of one market directory row (one platform event) and the row the page keeps.
// checkDirectoryRow throws a MarketCheckError on a bad row and never changes its input;
// on success it records the row's id in `seen` so a repeated id is refused.
//
// Every row of a multi-platform match names all of the match's members. Given a pool, rows
// whose mappings are equal (the same match and the same members in the same order) share one
// mapping object: with 80,000 rows this is about half of the directory's memory.

import { isPlatformId, type PlatformId } from "./platforms";
import { MarketCheckError, isHex64, isLooseId, isObject, isTextOf, isUuid4 } from "./rules";

export interface MultiMember {
  readonly source: PlatformId;
  readonly event_id: string;
}

/** Multi-platform mapping: the row belongs to the match `match_id` with these members. */
export interface MultiMapping {
  readonly match_id: string;
  readonly members: readonly MultiMember[];
}

/** The mapping objects kept so far, by match id. */
export type MappingPool = Map<string, MultiMapping>;

/** Two-platform mapping: the row and its `partner` row form the match `match_id`. */
export interface PairMapping {
  readonly match_id: string;
  readonly partner: string;
  readonly tier: string;
}

export interface DirectoryRow {
  readonly id: string;
  readonly source: PlatformId;
  readonly source_event_id: string;
  readonly home: string;
  readonly away: string;
  readonly league: string;
  /** Unix ms or null; absent when the service left it out (such a row is pruned). */
  readonly kickoff_at_ms?: number | null;
  readonly identity_conflict?: unknown;
  readonly mapping: MultiMapping | PairMapping | null;
}

export function isMultiMapping(mapping: DirectoryRow["mapping"]): mapping is MultiMapping {
  return mapping !== null && "members" in mapping;
}

export function isPairMapping(mapping: DirectoryRow["mapping"]): mapping is PairMapping {
  return mapping !== null && "partner" in mapping;
}

const ROW_INVALID = "赛事目录格式无效。";
const MEMBERS_INVALID = "多平台赛事成员格式无效。";

/** Null or any safe integer. A kickoff past what a date can show is kept, as the board keeps
 * one: the screens show it as a date to be fixed ("日期待定"), and refusing it would fail the
 * whole directory read for one row. */
function isKickoff(value: unknown): value is number | null {
  return value === null || Number.isSafeInteger(value);
}

export function checkDirectoryRow(
  row: unknown,
  seen: Set<string>,
  multi: boolean,
  allowed: readonly PlatformId[],
  pool?: MappingPool,
): DirectoryRow {
  if (
    !isObject(row) ||
    !isHex64(row.id) ||
    seen.has(row.id) ||
    !isPlatformId(row.source) ||
    !allowed.includes(row.source) ||
    !isTextOf(row.source_event_id, 1, 300) ||
    !isTextOf(row.home, 1, 300) ||
    !isTextOf(row.away, 1, 300) ||
    !isTextOf(row.league, 1, 300) ||
    ("kickoff_at_ms" in row && !isKickoff(row.kickoff_at_ms))
  ) {
    throw new MarketCheckError(ROW_INVALID);
  }
  const { id, source } = row;
  const mapping = multi
    ? multiMapping(row.mapping, id, source, allowed, pool)
    : pairMapping(row.mapping);
  seen.add(id);

  return {
    id,
    source,
    source_event_id: row.source_event_id,
    home: row.home,
    away: row.away,
    league: row.league,
    ...("kickoff_at_ms" in row ? { kickoff_at_ms: row.kickoff_at_ms as number | null } : {}),
    ...("identity_conflict" in row ? { identity_conflict: row.identity_conflict } : {}),
    mapping,
  };
}

/**
 * A multi-platform mapping of the fields received (the pool's, when it holds an equal one), or
 * null when absent; throws when malformed.
 */
function multiMapping(
  value: unknown,
  rowId: string,
  rowSource: PlatformId,
  allowed: readonly PlatformId[],
  pool: MappingPool | undefined,
): MultiMapping | null {
  if (value === null || value === undefined) return null;
  if (!isObject(value) || !isUuid4(value.match_id) || "partner" in value) {
    throw new MarketCheckError(MEMBERS_INVALID);
  }
  const members = value.members;
  if (!Array.isArray(members) || members.length < 2 || members.length > 4) {
    throw new MarketCheckError(MEMBERS_INVALID);
  }
  const sources = new Set<string>();
  const events = new Set<string>();
  let includesRow = false;
  for (const member of members as unknown[]) {
    if (
      !isObject(member) ||
      !isPlatformId(member.source) ||
      !allowed.includes(member.source) ||
      !isHex64(member.event_id) ||
      sources.has(member.source) ||
      events.has(member.event_id)
    ) {
      throw new MarketCheckError(MEMBERS_INVALID);
    }
    sources.add(member.source);
    events.add(member.event_id);
    if (member.event_id === rowId && member.source === rowSource) includesRow = true;
  }
  if (!includesRow) throw new MarketCheckError(MEMBERS_INVALID);
  const checked = members as readonly MultiMember[];
  const pooled = pool?.get(value.match_id);
  if (pooled && sameMembers(pooled.members, checked)) return pooled;
  const mapping: MultiMapping = {
    match_id: value.match_id,
    members: checked.map(({ source, event_id }) => ({ source, event_id })),
  };
  pool?.set(mapping.match_id, mapping);
  return mapping;
}

function sameMembers(a: readonly MultiMember[], b: readonly MultiMember[]): boolean {
  return (
    a.length === b.length &&
    a.every((m, i) => {
      const other = b[i] as MultiMember;
      return m.source === other.source && m.event_id === other.event_id;
    })
  );
}

/** A well-formed two-platform mapping, else null: a bad one is dropped, not refused. */
function pairMapping(value: unknown): PairMapping | null {
  if (
    isObject(value) &&
    isLooseId(value.match_id) &&
    isHex64(value.partner) &&
    isTextOf(value.tier, 0, 40)
  ) {
    return { match_id: value.match_id, partner: value.partner, tier: value.tier };
  }
  return null;
}
