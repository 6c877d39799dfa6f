import { useState, type FormEvent } from "react";
import { alertSignal, failureText, previewAlertSound } from "../alerts/alertSignal";
import { platformName, type PlatformId } from "../display/labels";
import {
  SOUND_TRIAL_NOTE,
  checkDraft,
  draftFrom,
  isDraftChanged,
  platformCountNote,
  volumeNote,
  volumeValueText,
  withPlatformTicked,
  type Draft,
} from "./draft";
import type { RadarSettings, SoundStyle } from "./settings";

// The page "条件与提醒": edits a working copy of the settings and saves it whole or puts the
// stored settings back. The copy starts again whenever the stored settings change, from this
// page or from any other control. The sound trial and the test alert use the copy as it stands.

export const TEST_ALERT_TITLE = "Quorvel · 测试提醒";
export const TEST_ALERT_BODY = "这是提醒测试，不是新组合。";
export const PREVIEW_FAILED_TEXT = "提示音播放失败，请检查电脑音量与输出设备。";
export const TEST_FAILED_TEXT = "部分提醒不可用，请检查声音与通知设置。";

export interface SettingsPageProps {
  /** The stored settings. */
  settings: RadarSettings;
  /** The account's platforms, in the account's order. */
  platforms: readonly PlatformId[];
  /** Makes valid settings the stored ones (the workspace: change(next, SETTINGS_SAVED_TEXT)). */
  onSave: (next: RadarSettings) => void;
}

type Trial = "preview" | "test" | null;

const SOUND_STYLES: readonly { value: SoundStyle; label: string }[] = [
  { value: "double", label: "双音 · 约 1 秒" },
  { value: "strong", label: "强提醒 · 双音连响两遍" },
];

export function SettingsPage({ settings, platforms, onSave }: SettingsPageProps) {
  const [draft, setDraft] = useState(() => draftFrom(settings));
  const [base, setBase] = useState(settings);
  const [error, setError] = useState("");
  const [trial, setTrial] = useState<Trial>(null);

  if (base !== settings) {
    setBase(settings);
    setDraft(draftFrom(settings));
  }

  const edit = (patch: Partial<Draft>) => setDraft((current) => ({ ...current, ...patch }));
  const changed = isDraftChanged(settings, draft);
  const tickedCount = platforms.filter((id) => !draft.hiddenSources.includes(id)).length;
  const countNote = platformCountNote(tickedCount);

  const runTrial = async (
    kind: Exclude<Trial, null>,
    call: () => Promise<unknown>,
    fallback: string,
  ) => {
    setError("");
    setTrial(kind);
    try {
      await call();
    } catch (reason) {
      setError(failureText(reason, fallback));
    } finally {
      setTrial(null);
    }
  };
  const preview = () =>
    void runTrial("preview", () => previewAlertSound(draft), PREVIEW_FAILED_TEXT);
  const test = () =>
    void runTrial(
      "test",
      () => alertSignal(draft, TEST_ALERT_TITLE, TEST_ALERT_BODY),
      TEST_FAILED_TEXT,
    );

  const restore = () => {
    setDraft(draftFrom(settings));
    setError("");
  };
  const save = (event: FormEvent) => {
    event.preventDefault();
    if (!changed) return;
    const check = checkDraft(settings, draft, platforms);
    if (!check.ok) {
      setError(check.error);
      return;
    }
    setError("");
    onSave(check.settings);
  };

  return (
    <main className="radar-main radar-settings-page" aria-label="条件与提醒">
      <form
        className="radar-settings"
        aria-labelledby="radar-settings-title"
        onSubmit={save}
        noValidate
      >
        <h1 id="radar-settings-title">条件与提醒</h1>

        <section>
          <h2>达标条件</h2>
          <p className="radar-settings-note">
            不同平台同场、同时期、同盘口相反方向的水位同时满足以下条件时，列入盘口机会。
          </p>
          <div className="radar-fields">
            <NumberField
              id="radar-total"
              label="总水 ≥"
              hint="两边水位相加"
              step="0.01"
              max={4}
              value={draft.minTotal}
              onChange={(minTotal) => edit({ minTotal })}
            />
            <NumberField
              id="radar-low"
              label="低水 ≥"
              hint="两边都不低于这个水位"
              step="0.01"
              max={2}
              value={draft.minLow}
              onChange={(minLow) => edit({ minLow })}
            />
            <NumberField
              id="radar-within"
              label="只看"
              hint="分钟内开赛的比赛，0 = 不限"
              step="1"
              max={10080}
              value={draft.withinMinutes}
              onChange={(withinMinutes) => edit({ withinMinutes })}
            />
          </div>
        </section>

        <section>
          <h2>平台选择</h2>
          <p className="radar-settings-note">
            只显示勾选的平台；取消勾选的平台不在赛事行情中显示，也不参与盘口机会和提醒。至少保留两个平台。
          </p>
          <div className="radar-checks radar-platform-picks">
            {platforms.map((id) => (
              <label key={id}>
                <input
                  type="checkbox"
                  checked={!draft.hiddenSources.includes(id)}
                  onChange={(event) =>
                    edit({
                      hiddenSources: withPlatformTicked(
                        draft.hiddenSources,
                        id,
                        event.target.checked,
                      ),
                    })
                  }
                />
                {platformName(id)}
              </label>
            ))}
          </div>
          {countNote && <p className="radar-settings-note">{countNote}</p>}
        </section>

        <section>
          <h2>提醒方式</h2>
          <div className="radar-checks">
            <label>
              <input
                type="checkbox"
                checked={draft.alert}
                onChange={(e) => edit({ alert: e.target.checked })}
              />
              出现新组合时提醒（任务栏闪烁）
            </label>
            <label>
              <input
                type="checkbox"
                checked={draft.sound}
                disabled={!draft.alert}
                onChange={(e) => edit({ sound: e.target.checked })}
              />
              提示音
            </label>
            <label>
              <input
                type="checkbox"
                checked={draft.system}
                disabled={!draft.alert}
                onChange={(e) => edit({ system: e.target.checked })}
              />
              Windows 系统通知
            </label>
          </div>
          <div className="radar-sound-controls">
            <div className="radar-sound-choice">
              <label htmlFor="radar-sound-style">提示音效</label>
              <select
                id="radar-sound-style"
                value={draft.soundStyle}
                onChange={(e) =>
                  edit({ soundStyle: e.target.value === "strong" ? "strong" : "double" })
                }
              >
                {SOUND_STYLES.map((style) => (
                  <option key={style.value} value={style.value}>
                    {style.label}
                  </option>
                ))}
              </select>
              <button
                type="button"
                className="secondary-button"
                onClick={preview}
                disabled={trial !== null || draft.soundVolume === 0}
              >
                {trial === "preview" ? "播放中…" : "试听"}
              </button>
            </div>
            <div className="radar-sound-volume">
              <label htmlFor="radar-sound-volume">提示音量</label>
              <input
                id="radar-sound-volume"
                type="range"
                min={0}
                max={100}
                step={1}
                value={draft.soundVolume}
                aria-valuetext={volumeValueText(draft.soundVolume)}
                aria-describedby="radar-sound-note"
                onChange={(e) => edit({ soundVolume: Number(e.target.value) })}
              />
              <output htmlFor="radar-sound-volume">{draft.soundVolume}%</output>
            </div>
            <p className="radar-sound-note" id="radar-sound-note">
              {volumeNote(draft)}
              {SOUND_TRIAL_NOTE}
            </p>
            <button
              type="button"
              className="text-button radar-test"
              onClick={test}
              disabled={trial !== null}
            >
              {trial === "test" ? "测试中…" : "测试提醒"}
            </button>
          </div>
        </section>

        {error && (
          <p className="radar-error" role="alert">
            {error}
          </p>
        )}
        <div className="radar-dialog-actions">
          <button type="button" className="secondary-button" onClick={restore} disabled={!changed}>
            还原
          </button>
          <button type="submit" className="primary-button" disabled={!changed}>
            保存
          </button>
        </div>
      </form>
    </main>
  );
}

interface NumberFieldProps {
  id: string;
  label: string;
  hint: string;
  step: string;
  max: number;
  value: string;
  onChange: (text: string) => void;
}

function NumberField({ id, label, hint, step, max, value, onChange }: NumberFieldProps) {
  return (
    <div className="radar-field">
      <label htmlFor={id}>{label}</label>
      <input
        id={id}
        type="number"
        inputMode="decimal"
        step={step}
        min={0}
        max={max}
        value={value}
        aria-describedby={`${id}-hint`}
        onChange={(event) => onChange(event.target.value)}
      />
      <span className="radar-field-hint" id={`${id}-hint`}>
        {hint}
      </span>
    </div>
  );
}
