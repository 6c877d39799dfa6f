// The workspace's settings: read once from the account's storage, changed only through
// `change`, which applies the new settings at once and writes them whole. A failed write keeps
// the change and shows the not-stored notice; a successful one shows `savedNotice` when given.

import { useState } from "react";
import type { AccountStorage } from "../auth/accountStorage";
import {
  SETTINGS_NOT_STORED_TEXT,
  readSettings,
  writeSettings,
  type RadarSettings,
} from "./settings";

export type ChangeSettings = (next: RadarSettings, savedNotice?: string) => void;

export function useRadarSettings(
  storage: AccountStorage,
  notify: (text: string) => void,
): [RadarSettings, ChangeSettings] {
  const [settings, setSettings] = useState(() => readSettings(storage));
  const change: ChangeSettings = (next, savedNotice) => {
    setSettings(next);
    if (!writeSettings(storage, next)) notify(SETTINGS_NOT_STORED_TEXT);
    else if (savedNotice !== undefined) notify(savedNotice);
  };
  return [settings, change];
}
