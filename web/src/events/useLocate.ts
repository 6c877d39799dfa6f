// Locating an event of the list (a click on a panel row): find it among the filtered items,
// switch to its page, scroll it into the middle of the view and flash it for 2 s. An event that
// the filters hide is remembered as missed. Locating again restarts the flash.

import { useCallback, useEffect, useState } from "react";
import type { EventItem } from "../market/groups";
import { PAGE_SIZE } from "./useListFilters";

const FLASH_MS = 2_000;

export interface Locate {
  /** The id of the row flashing now, or null. */
  readonly flashing: string | null;
  /** The id that the filters hide, or null. */
  readonly missed: string | null;
  readonly locate: (id: string) => void;
  readonly clearMissed: () => void;
}

export function useLocate(
  filtered: readonly EventItem[],
  page: number,
  setPage: (page: number) => void,
  scrollTo: (indexOnPage: number) => void,
): Locate {
  // Fresh objects, so that locating the same id again runs the search and the flash again.
  const [target, setTarget] = useState<{ id: string } | null>(null);
  const [flash, setFlash] = useState<{ id: string } | null>(null);
  const [missed, setMissed] = useState<string | null>(null);

  useEffect(() => {
    if (!target) return;
    const at = filtered.findIndex((item) => item.id === target.id);
    if (at < 0) {
      setMissed(target.id);
      setTarget(null);
    } else if (Math.floor(at / PAGE_SIZE) !== page) {
      setPage(Math.floor(at / PAGE_SIZE));
    } else {
      scrollTo(at % PAGE_SIZE);
      setFlash({ id: target.id });
      setMissed(null);
      setTarget(null);
    }
  }, [target, filtered, page, setPage, scrollTo]);

  useEffect(() => {
    if (flash === null) return;
    const timer = setTimeout(() => setFlash(null), FLASH_MS);
    return () => clearTimeout(timer);
  }, [flash]);

  const locate = useCallback((id: string) => setTarget({ id }), []);
  const clearMissed = useCallback(() => setMissed(null), []);
  return { flashing: flash?.id ?? null, missed, locate, clearMissed };
}
