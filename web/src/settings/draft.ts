// The settings page's working copy: the three number fields as the texts the user typed, the
// other controls as values. Everything the page shows about the copy (changed or not, what
// saving would do, the notes) is derived here from the copy and the stored settings.

import type { PlatformId } from "../display/labels";
import {
  inPlatformOrder,
  isValidSettings,
  sameSettings,
  visiblePlatforms,
  type RadarSettings,
  type SoundStyle,
} from "./settings";

export const RANGE_ERROR_TEXT = "请检查：总水 0–4、低水 0–2，开赛时间为 0–10080 的整数分钟。";
export const PLATFORM_ERROR_TEXT = "平台选择至少保留两个平台，才能比较盘口。";

export interface Draft {
  readonly minTotal: string;
  readonly minLow: string;
  readonly withinMinutes: string;
  readonly alert: boolean;
  readonly sound: boolean;
  readonly system: boolean;
  readonly soundStyle: SoundStyle;
  readonly soundVolume: number;
  readonly hiddenSources: readonly PlatformId[];
}

export function draftFrom(settings: RadarSettings): Draft {
  return {
    minTotal: String(settings.minTotal),
    minLow: String(settings.minLow),
    withinMinutes: String(settings.withinMinutes),
    alert: settings.alert,
    sound: settings.sound,
    system: settings.system,
    soundStyle: settings.soundStyle,
    soundVolume: settings.soundVolume,
    hiddenSources: settings.hiddenSources,
  };
}

const isBlank = (text: string) => text.trim() === "";

function hasBlankNumber(draft: Draft): boolean {
  return isBlank(draft.minTotal) || isBlank(draft.minLow) || isBlank(draft.withinMinutes);
}

/** The stored settings with the copy laid over them, the numbers read from their texts (a text
 * that is not a number reads as NaN, which no range accepts). */
export function draftSettings(stored: RadarSettings, draft: Draft): RadarSettings {
  return {
    ...stored,
    minTotal: Number(draft.minTotal),
    minLow: Number(draft.minLow),
    withinMinutes: Number(draft.withinMinutes),
    alert: draft.alert,
    sound: draft.sound,
    system: draft.system,
    soundStyle: draft.soundStyle,
    soundVolume: draft.soundVolume,
    hiddenSources: draft.hiddenSources,
  };
}

/** Whether "还原" and "保存" are enabled: the copy means other settings, or a number is blank. */
export function isDraftChanged(stored: RadarSettings, draft: Draft): boolean {
  return hasBlankNumber(draft) || !sameSettings(draftSettings(stored, draft), stored);
}

export type SaveCheck =
  | { readonly ok: true; readonly settings: RadarSettings }
  | { readonly ok: false; readonly error: string };

/** What "保存" does with the copy: the settings to store, or the rule it breaks (ranges first,
 * then the platform count). */
export function checkDraft(
  stored: RadarSettings,
  draft: Draft,
  platforms: readonly PlatformId[],
): SaveCheck {
  const settings = draftSettings(stored, draft);
  if (hasBlankNumber(draft) || !isValidSettings({ ...settings })) {
    return { ok: false, error: RANGE_ERROR_TEXT };
  }
  if (visiblePlatforms(platforms, settings.hiddenSources).length < 2) {
    return { ok: false, error: PLATFORM_ERROR_TEXT };
  }
  return { ok: true, settings };
}

/** Ticking a platform shows it, unticking hides it; the list stays in platform order and keeps
 * hidden platforms the account does not have. */
export function withPlatformTicked(
  hidden: readonly PlatformId[],
  id: PlatformId,
  ticked: boolean,
): PlatformId[] {
  const rest = hidden.filter((other) => other !== id);
  return inPlatformOrder(ticked ? rest : [...rest, id]);
}

/** The note under the platform boxes, or null while at least two are ticked. */
export function platformCountNote(tickedCount: number): string | null {
  return tickedCount < 2 ? `已勾选 ${tickedCount} 个平台，至少需要两个才能保存。` : null;
}

export const SOUND_TRIAL_NOTE = "试听使用当前选择，保存后用于新组合提醒。";

/** The note under the volume slider (without the trial sentence that always follows). */
export function volumeNote(draft: Pick<Draft, "alert" | "sound" | "soundVolume">): string {
  if (draft.soundVolume === 0) return "音量为 0，提示音静音。";
  if (!draft.alert || !draft.sound) return "声音提醒已关闭，仍可试听。";
  return "实际响度同时受电脑总音量影响。";
}

/** The slider's value as read out: "80%", "0%，静音". */
export function volumeValueText(volume: number): string {
  return volume === 0 ? "0%，静音" : `${volume}%`;
}
