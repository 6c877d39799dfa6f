// The two native alert commands. Both answer null, or fail with a plain text that is shown as it
// is; any other failure (also no shell, outside the program) is answered with the caller's own
// fixed text.

import type { RadarSettings } from "../settings/settings";
import { getShell } from "../shell";

export type AlertOptions = Pick<RadarSettings, "system" | "sound" | "soundStyle" | "soundVolume">;

function invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
  const shell = getShell();
  if (!shell) return Promise.reject(null);
  try {
    return shell.invoke(command, args);
  } catch (error) {
    return Promise.reject(error);
  }
}

export function alertSignal(options: AlertOptions, title: string, body: string): Promise<unknown> {
  const { system, sound, soundStyle, soundVolume } = options;
  return invoke("alert_signal", { system, sound, soundStyle, soundVolume, title, body });
}

export function previewAlertSound(
  options: Pick<AlertOptions, "soundStyle" | "soundVolume">,
): Promise<unknown> {
  const { soundStyle, soundVolume } = options;
  return invoke("preview_alert_sound", { soundStyle, soundVolume });
}

/** The failure's own text, or `fallback` when it is not a text. */
export function failureText(reason: unknown, fallback: string): string {
  return typeof reason === "string" ? reason : fallback;
}
