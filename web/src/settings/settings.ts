// The per-account opportunity and alert settings ("radar.v1") and the monitored events
// ("radar.monitor.v1"), kept in the account's storage as JSON text.
//
// Reading never fails: anything missing, unreadable or invalid gives the defaults as a whole
// (settings) or no ids (monitored). Writing stores the whole value and answers whether the store
// took it; the caller keeps the change either way and tells the user when it was not stored.

import type { AccountStorage } from "../auth/accountStorage";
import { isPlatformId, platformRank, type PlatformId } from "../display/labels";
import { isHex64, isLooseId, isObject } from "../market/rules";

export const SETTINGS_ITEM = "radar.v1";
export const MONITOR_ITEM = "radar.monitor.v1";

export const SETTINGS_SAVED_TEXT = "条件与提醒已保存。";
export const SETTINGS_NOT_STORED_TEXT = "设置已生效，但未能保存到本机，下次打开会恢复默认值。";
export const MONITOR_NOT_STORED_TEXT = "监控选择已生效，但未能保存到本机，下次打开需要重新选择。";

export type SoundStyle = "double" | "strong";
export type OpportunityScope = "all" | "monitored";

export interface RadarSettings {
  readonly version: 1;
  readonly minTotal: number;
  readonly minLow: number;
  readonly withinMinutes: number;
  readonly scope: OpportunityScope;
  readonly alert: boolean;
  readonly sound: boolean;
  readonly system: boolean;
  readonly soundStyle: SoundStyle;
  readonly soundVolume: number;
  readonly hiddenSources: readonly PlatformId[];
}

/** The defaults, in the order the keys are written. A stored object may carry further keys;
 * they are kept and written after these. */
export const DEFAULT_SETTINGS: RadarSettings = Object.freeze({
  version: 1,
  minTotal: 1.93,
  minLow: 0.88,
  withinMinutes: 0,
  scope: "all",
  alert: true,
  sound: true,
  system: false,
  soundStyle: "double",
  soundVolume: 80,
  hiddenSources: Object.freeze([]),
});

const MAX_WITHIN_MINUTES = 10_080;
const MAX_MONITORED = 5_000;

const isNumberIn = (v: unknown, least: number, most: number): v is number =>
  typeof v === "number" && Number.isFinite(v) && v >= least && v <= most;
const isIntegerIn = (v: unknown, least: number, most: number): v is number =>
  isNumberIn(v, least, most) && Number.isInteger(v);
const isBoolean = (v: unknown): v is boolean => typeof v === "boolean";

/** True when every known key holds a value of its range; other keys are not looked at. */
export function isValidSettings(
  value: Record<string, unknown>,
): value is RadarSettings & Record<string, unknown> {
  const hidden = value.hiddenSources;
  return (
    value.version === 1 &&
    isNumberIn(value.minTotal, 0, 4) &&
    isNumberIn(value.minLow, 0, 2) &&
    isIntegerIn(value.withinMinutes, 0, MAX_WITHIN_MINUTES) &&
    (value.scope === "all" || value.scope === "monitored") &&
    isBoolean(value.alert) &&
    isBoolean(value.sound) &&
    isBoolean(value.system) &&
    (value.soundStyle === "double" || value.soundStyle === "strong") &&
    isIntegerIn(value.soundVolume, 0, 100) &&
    Array.isArray(hidden) &&
    hidden.every(isPlatformId) &&
    new Set(hidden).size === hidden.length
  );
}

/** The settings a stored text stands for (null: nothing stored). */
export function parseSettings(text: string | null): RadarSettings {
  if (text === null) return DEFAULT_SETTINGS;
  let stored: unknown;
  try {
    stored = JSON.parse(text);
  } catch {
    return DEFAULT_SETTINGS;
  }
  if (!isObject(stored)) return DEFAULT_SETTINGS;
  // Spreading the defaults first keeps their key order; stored keys win, unknown ones follow.
  const merged: Record<string, unknown> = { ...DEFAULT_SETTINGS, ...stored };
  return isValidSettings(merged) ? merged : DEFAULT_SETTINGS;
}

export function readSettings(storage: AccountStorage): RadarSettings {
  try {
    return parseSettings(storage.getItem(SETTINGS_ITEM));
  } catch {
    return DEFAULT_SETTINGS;
  }
}

/** Stores the whole settings object; false when the store refused it. */
export function writeSettings(storage: AccountStorage, settings: RadarSettings): boolean {
  return tryWrite(storage, SETTINGS_ITEM, settings);
}

/** Field-by-field equality of the known keys (the unknown keys are never edited). */
export function sameSettings(a: RadarSettings, b: RadarSettings): boolean {
  return (
    a.minTotal === b.minTotal &&
    a.minLow === b.minLow &&
    a.withinMinutes === b.withinMinutes &&
    a.scope === b.scope &&
    a.alert === b.alert &&
    a.sound === b.sound &&
    a.system === b.system &&
    a.soundStyle === b.soundStyle &&
    a.soundVolume === b.soundVolume &&
    a.hiddenSources.length === b.hiddenSources.length &&
    a.hiddenSources.every((id, i) => id === b.hiddenSources[i])
  );
}

/** The monitored event ids of a stored text: repeats dropped, first occurrence kept. */
export function parseMonitored(text: string | null): string[] {
  if (text === null) return [];
  try {
    const stored: unknown = JSON.parse(text);
    if (!isObject(stored) || stored.version !== 1) return [];
    const ids = stored.ids;
    if (!Array.isArray(ids) || ids.length > MAX_MONITORED) return [];
    if (!ids.every((id) => isLooseId(id) || isHex64(id))) return [];
    return [...new Set(ids)];
  } catch {
    return [];
  }
}

export function readMonitored(storage: AccountStorage): string[] {
  try {
    return parseMonitored(storage.getItem(MONITOR_ITEM));
  } catch {
    return [];
  }
}

export function writeMonitored(storage: AccountStorage, ids: readonly string[]): boolean {
  return tryWrite(storage, MONITOR_ITEM, { version: 1, ids });
}

function tryWrite(storage: AccountStorage, item: string, value: unknown): boolean {
  try {
    storage.setItem(item, JSON.stringify(value));
    return true;
  } catch {
    return false;
  }
}

/** Platform ids in the fixed platform order. */
export function inPlatformOrder(ids: Iterable<PlatformId>): PlatformId[] {
  return [...ids].sort((a, b) => platformRank(a) - platformRank(b));
}

/** The account's platforms: the store's sources in its order (known ids only, once each),
 * "crown" and "ps3838" while there is no store. */
export function accountPlatforms(sources: readonly string[] | null): PlatformId[] {
  if (sources === null) return ["crown", "ps3838"];
  return [...new Set(sources.filter(isPlatformId))];
}

/** The account's platforms that are not hidden, in the account's order. */
export function visiblePlatforms(
  platforms: readonly PlatformId[],
  hidden: readonly PlatformId[],
): PlatformId[] {
  return platforms.filter((id) => !hidden.includes(id));
}
