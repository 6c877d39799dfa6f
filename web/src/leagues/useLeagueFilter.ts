// The event list's league filter state: read once from the account's storage when the list is
// built, written whole after each change. A stored record that cannot be read is left untouched
// (the list starts from the default and stores nothing until it is built again). Without a store
// (the monitored-only list) the filter starts from the default and is never stored. A record over
// the read's limits is stored without names that decide nothing now, when that is enough.

import { useCallback, useState } from "react";
import type { AccountStorage } from "../auth/accountStorage";
import { writeItem } from "../auth/storedItem";
import {
  DEFAULT_LEAGUE_RECORD,
  fitLeagueRecord,
  LEAGUE_RECORD_KEY,
  readLeagueRecord,
  type LeagueRecord,
} from "./leagueRecord";

export const LEAGUE_SAVE_ERROR = "联赛筛选已生效，但未能保存；下次打开需要重新选择。";

export interface LeagueFilterState {
  readonly record: LeagueRecord;
  /** The text to show under the filters, or null. */
  readonly error: string | null;
  /** Applies a record (and stores it when the stored one was readable). */
  readonly change: (record: LeagueRecord) => void;
}

interface Loaded {
  record: LeagueRecord;
  readError: string | null;
}

function load(storage: AccountStorage | null): Loaded {
  if (!storage) return { record: DEFAULT_LEAGUE_RECORD, readError: null };
  let text: string | null;
  try {
    text = storage.getItem(LEAGUE_RECORD_KEY);
  } catch {
    text = "";
  }
  const { record, error } = readLeagueRecord(text);
  return { record, readError: error };
}

export function useLeagueFilter(storage: AccountStorage | null): LeagueFilterState {
  const [loaded] = useState(() => load(storage));
  const [record, setRecord] = useState(loaded.record);
  const [saveError, setSaveError] = useState<string | null>(null);

  const change = useCallback(
    (next: LeagueRecord) => {
      if (!storage || loaded.readError) {
        setRecord(next);
        return;
      }
      // A record its own read would refuse is never stored: it would lock the filter out. What is
      // stored is also what applies, so the next list starts where this one is; a record that
      // cannot be made to fit applies whole for now.
      const fitted = fitLeagueRecord(next);
      const storable = readLeagueRecord(JSON.stringify(fitted)).error === null;
      setRecord(storable ? fitted : next);
      setSaveError(
        storable && writeItem(storage, LEAGUE_RECORD_KEY, fitted) ? null : LEAGUE_SAVE_ERROR,
      );
    },
    [storage, loaded],
  );

  return { record, error: loaded.readError ?? saveError, change };
}
