// Whether the workspace's left sidebar is hidden, kept per account as "radar.sidebar.v1".
// Only a stored {"hidden": true} hides it; anything else, or nothing readable, shows it.

import type { AccountStorage } from "../auth/accountStorage";

export const SIDEBAR_ITEM = "radar.sidebar.v1";
export const SIDEBAR_NOT_STORED_TEXT = "左栏设置已生效，但未能保存到本机，下次打开会恢复显示。";

export function readSidebarHidden(storage: AccountStorage): boolean {
  try {
    const stored: unknown = JSON.parse(storage.getItem(SIDEBAR_ITEM) ?? "null");
    return (
      typeof stored === "object" &&
      stored !== null &&
      (stored as { hidden?: unknown }).hidden === true
    );
  } catch {
    return false;
  }
}

/** False when the store refused the value. */
export function writeSidebarHidden(storage: AccountStorage, hidden: boolean): boolean {
  try {
    storage.setItem(SIDEBAR_ITEM, JSON.stringify({ version: 1, hidden }));
    return true;
  } catch {
    return false;
  }
}
