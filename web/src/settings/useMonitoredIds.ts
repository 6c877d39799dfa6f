// The workspace's monitored event ids: read once from the account's storage, changed only through
// `change`, which applies the new ids at once and writes them; a failed write keeps the change
// and shows the not-stored notice. A change that would pass the most ids a stored list may hold
// is refused with a notice, so the list stays one that the next start can read. `change`
// answers whether the ids were stored.

import { useState } from "react";
import type { AccountStorage } from "../auth/accountStorage";
import { MAX_MONITORED, MONITOR_NOT_STORED_TEXT, readMonitored, writeMonitored } from "./settings";

export const MONITOR_LIMIT_TEXT = `最多可监控 ${MAX_MONITORED} 场赛事，本次更改未生效。`;

export function useMonitoredIds(
  storage: AccountStorage,
  notify: (text: string) => void,
): [readonly string[], (next: readonly string[]) => boolean] {
  const [ids, setIds] = useState<readonly string[]>(() => readMonitored(storage));
  const change = (next: readonly string[]) => {
    if (next.length > MAX_MONITORED) {
      notify(MONITOR_LIMIT_TEXT);
      return false;
    }
    setIds(next);
    const stored = writeMonitored(storage, next);
    if (!stored) notify(MONITOR_NOT_STORED_TEXT);
    return stored;
  };
  return [ids, change];
}
