import type { AccountStorage } from "../auth/accountStorage";
import type { PlatformId } from "../display/labels";
import { BoardMatch, emptyBoard, type BoardLine, type BoardState } from "../market/board";
import type { DirectoryRow } from "../market/directory";
import type { HealthRow } from "../market/health";
import { eventItems, groupDirectory, type EventItem } from "../market/groups";
import type { WorkspaceMarket } from "../workspace/market";

// Small market fixtures for the workspace's screen tests: directory rows, board lines and
// matches, a store-shaped object and an account storage in memory.

export const NOW = Date.UTC(2026, 11, 14, 6, 0); // 14:00 in Shanghai
export const HOUR = 3_600_000;

export const hex = (n: number): string => n.toString(16).padStart(64, "0");
export const matchId = (n: number): string =>
  `${n.toString(16).padStart(8, "0")}-0000-4000-8000-000000000000`;

interface EventSpec {
  kickoff?: number | null;
  league?: string;
  home?: string;
  away?: string;
  sources?: readonly PlatformId[];
}

/** The directory rows of event n: one row per platform, mapped to match n when there are two. */
export function eventRows(n: number, spec: EventSpec = {}): DirectoryRow[] {
  const sources = spec.sources ?? ["crown", "ps3838"];
  const ids = sources.map((_, i) => hex(n * 10 + i));
  return sources.map((source, i) => ({
    id: ids[i] as string,
    source,
    source_event_id: `${source}-${n}`,
    home: spec.home ?? `主队${n}`,
    away: spec.away ?? `客队${n}`,
    league: spec.league ?? "英格兰 - 超级联赛",
    kickoff_at_ms: spec.kickoff === undefined ? NOW + HOUR : spec.kickoff,
    mapping:
      sources.length === 2
        ? { match_id: matchId(n), partner: ids[1 - i] as string, tier: "t" }
        : null,
  }));
}

export function itemsOf(rows: readonly DirectoryRow[]): readonly EventItem[] {
  return eventItems(groupDirectory(rows));
}

export function line(
  source: PlatformId,
  value: number,
  home: number | null,
  away: number | null,
  patch: Partial<BoardLine> = {},
): BoardLine {
  return {
    source,
    period: "FT",
    line: value,
    home,
    away,
    ok: true,
    main: false,
    changedAt: NOW - 30_000,
    ...patch,
  };
}

export function match(n: number, lines: readonly BoardLine[], kickoff = NOW + HOUR): BoardMatch {
  return BoardMatch.of({ id: matchId(n), kickoffAt: kickoff }, lines);
}

export function loadedBoard(matches: readonly BoardMatch[]): BoardState {
  return { ...emptyBoard(true), loaded: true, matches: new Map(matches.map((m) => [m.id, m])) };
}

/** Health rows saying every given platform collects normally. */
export function healthyRows(
  sources: readonly PlatformId[] = ["crown", "ps3838"],
): Map<string, HealthRow> {
  const rows = new Map<string, HealthRow>();
  for (const source of sources) {
    for (const scope of ["today", "early"]) {
      rows.set(`${source}/${scope}`, {
        source,
        scope,
        status: "ok",
        checked_at_ms: NOW - 1000,
        revision: "1",
      });
    }
  }
  return rows;
}

/** A store that has read everything: a full directory and a loaded board. */
export function fakeMarket(patch: Partial<WorkspaceMarket> = {}): WorkspaceMarket {
  return {
    now: NOW,
    sources: ["crown", "ps3838"],
    directory: [],
    directoryReady: true,
    directoryLoaded: true,
    board: loadedBoard([]),
    boardDisplay: { paused: false },
    live: { status: "connected", error: "" },
    error: "",
    health: healthyRows(),
    checkBoardDisplay: () => undefined,
    ...patch,
  };
}

/** An account storage over a map; writes fail while `failing` is set. */
export function memoryStorage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  const state = { failing: false };
  const storage: AccountStorage = {
    key: (name) => name,
    getItem: (name) => items.get(name) ?? null,
    setItem: (name, value) => {
      if (state.failing) throw new DOMException("full", "QuotaExceededError");
      items.set(name, value);
    },
  };
  return { storage, items, state };
}
