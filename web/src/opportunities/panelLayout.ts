// The opportunity panel's layout, kept per account as "radar.panel.v1": where it docks and its
// size in each docked mode. A stored value that is not exactly valid gives the defaults.

import type { AccountStorage } from "../auth/accountStorage";
import { writeItem } from "../auth/storedItem";
import { isObject } from "../market/rules";

export const PANEL_ITEM = "radar.panel.v1";
export const PANEL_NOT_STORED_TEXT = "面板布局已生效，但未能保存到本机，下次打开会恢复默认。";

export type PanelMode = "top" | "side" | "off";
export type DockMode = Exclude<PanelMode, "off">;

export interface PanelLayout {
  readonly version: 1;
  readonly mode: PanelMode;
  readonly top: number;
  readonly side: number;
}

export const DEFAULT_PANEL_LAYOUT: PanelLayout = { version: 1, mode: "top", top: 230, side: 460 };

export const PANEL_MIN: Readonly<Record<DockMode, number>> = { top: 120, side: 340 };
export const PANEL_MAX = 1200;

export function clampPanelSize(mode: DockMode, size: number): number {
  return Math.round(Math.min(PANEL_MAX, Math.max(PANEL_MIN[mode], size)));
}

const isSize = (mode: DockMode, v: unknown): v is number =>
  typeof v === "number" && Number.isInteger(v) && clampPanelSize(mode, v) === v;

export function parsePanelLayout(text: string | null): PanelLayout {
  if (text === null) return DEFAULT_PANEL_LAYOUT;
  try {
    const v: unknown = JSON.parse(text);
    if (
      isObject(v) &&
      v.version === 1 &&
      (v.mode === "top" || v.mode === "side" || v.mode === "off") &&
      isSize("top", v.top) &&
      isSize("side", v.side)
    ) {
      return { version: 1, mode: v.mode, top: v.top, side: v.side };
    }
  } catch {
    // unreadable: the defaults
  }
  return DEFAULT_PANEL_LAYOUT;
}

export function readPanelLayout(storage: AccountStorage): PanelLayout {
  try {
    return parsePanelLayout(storage.getItem(PANEL_ITEM));
  } catch {
    return DEFAULT_PANEL_LAYOUT;
  }
}

/** Stores the layout with its keys in their fixed order; false when the store refused it. */
export function writePanelLayout(storage: AccountStorage, layout: PanelLayout): boolean {
  const { version, mode, top, side } = layout;
  return writeItem(storage, PANEL_ITEM, { version, mode, top, side });
}
