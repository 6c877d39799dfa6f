// The workspace's monitored event ids: read once from the account's storage, changed only through
// `change`, which applies the new ids at once and writes them; a failed write keeps the change
// and shows the not-stored notice. `change` answers whether the ids were stored.

import { useState } from "react";
import type { AccountStorage } from "../auth/accountStorage";
import { MONITOR_NOT_STORED_TEXT, readMonitored, writeMonitored } from "./settings";

export function useMonitoredIds(
  storage: AccountStorage,
  notify: (text: string) => void,
): [readonly string[], (next: readonly string[]) => boolean] {
  const [ids, setIds] = useState<readonly string[]>(() => readMonitored(storage));
  const change = (next: readonly string[]) => {
    setIds(next);
    const stored = writeMonitored(storage, next);
    if (!stored) notify(MONITOR_NOT_STORED_TEXT);
    return stored;
  };
  return [ids, change];
}
