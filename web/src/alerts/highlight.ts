// The "new" marks of opportunity rows: row id -> wall-clock ms at which it was found new. A mark
// lasts at least HIGHLIGHT_MS; expired marks are dropped when new ones are added and by a timer
// that fires HIGHLIGHT_PURGE_DELAY_MS after each change of a non-empty map.

export type Highlight = ReadonlyMap<string, number>;

export const HIGHLIGHT_MS = 15_000;
export const HIGHLIGHT_PURGE_DELAY_MS = 15_050;

export const NO_HIGHLIGHT: Highlight = new Map();

/** The map without marks at least HIGHLIGHT_MS old; the same map when none is. */
export function purgeHighlight(highlight: Highlight, wallMs: number): Highlight {
  let kept: Map<string, number> | null = null;
  for (const [id, since] of highlight) {
    if (wallMs - since < HIGHLIGHT_MS) continue;
    kept ??= new Map(highlight);
    kept.delete(id);
  }
  return kept ?? highlight;
}

/** Drops the expired marks and marks `ids` as new at `wallMs`. */
export function addHighlight(
  highlight: Highlight,
  ids: readonly string[],
  wallMs: number,
): Highlight {
  const next = new Map(purgeHighlight(highlight, wallMs));
  for (const id of ids) next.set(id, wallMs);
  return next;
}
