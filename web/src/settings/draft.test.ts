import type { PlatformId } from "../display/labels";
import {
  PLATFORM_ERROR_TEXT,
  RANGE_ERROR_TEXT,
  checkDraft,
  draftFrom,
  isDraftChanged,
  volumeNote,
  withPlatformTicked,
  type Draft,
} from "./draft";
import { DEFAULT_SETTINGS, type RadarSettings } from "./settings";

const stored: RadarSettings = DEFAULT_SETTINGS;
const edited = (patch: Partial<Draft>): Draft => ({ ...draftFrom(stored), ...patch });
const TWO: PlatformId[] = ["crown", "ps3838"];

describe("whether the working copy is changed", () => {
  it.each<[string, Partial<Draft>, boolean]>([
    ["the stored settings", {}, false],
    ["1.930 for a stored 1.93", { minTotal: "1.930" }, false],
    ["0 as 0.0 minutes", { withinMinutes: "0.0" }, false],
    ["another total", { minTotal: "1.95" }, true],
    ["a blank low", { minLow: "" }, true],
    ["a blank of spaces", { withinMinutes: "  " }, true],
    ["a text that is no number", { minTotal: "abc" }, true],
    ["another style", { soundStyle: "strong" }, true],
    ["another volume", { soundVolume: 0 }, true],
    ["a hidden platform", { hiddenSources: ["saba"] }, true],
  ])("%s: %s", (_, patch, changed) => {
    expect(isDraftChanged(stored, edited(patch))).toBe(changed);
  });
});

describe("saving the working copy", () => {
  it.each<[string, Partial<Draft>]>([
    ["a blank low", { minLow: "" }],
    ["90.5 minutes", { withinMinutes: "90.5" }],
    ["10081 minutes", { withinMinutes: "10081" }],
    ["a total above 4", { minTotal: "4.5" }],
    ["a negative low", { minLow: "-0.1" }],
    ["a text that is no number", { minTotal: "abc" }],
  ])("refuses %s with the range message", (_, patch) => {
    expect(checkDraft(stored, edited(patch), TWO)).toEqual({ ok: false, error: RANGE_ERROR_TEXT });
  });

  it("names the ranges before the platform count", () => {
    const draft = edited({ minLow: "", hiddenSources: ["crown"] });
    expect(checkDraft(stored, draft, TWO)).toEqual({ ok: false, error: RANGE_ERROR_TEXT });
  });

  it("refuses fewer than two visible account platforms", () => {
    expect(checkDraft(stored, edited({ hiddenSources: ["ps3838"] }), TWO)).toEqual({
      ok: false,
      error: PLATFORM_ERROR_TEXT,
    });
    // A hidden platform the account does not have does not count against it.
    expect(checkDraft(stored, edited({ hiddenSources: ["liji"] }), TWO).ok).toBe(true);
  });

  it("answers the stored settings with the copy laid over them, numbers read as numbers", () => {
    const withExtra = { ...stored, later: "kept" } as RadarSettings;
    const check = checkDraft(
      withExtra,
      { ...draftFrom(withExtra), minTotal: "1.950", withinMinutes: "10080" },
      TWO,
    );
    expect(check).toEqual({
      ok: true,
      settings: { ...withExtra, minTotal: 1.95, withinMinutes: 10080 },
    });
  });
});

describe("ticking platforms", () => {
  it.each<[PlatformId[], PlatformId, boolean, PlatformId[]]>([
    [[], "saba", false, ["saba"]],
    [["liji"], "crown", false, ["crown", "liji"]],
    [["liji", "crown"], "crown", true, ["liji"]],
    [["saba"], "saba", false, ["saba"]],
    [["saba"], "ps3838", true, ["saba"]],
  ])("hidden %j, %s ticked %s -> %j", (hidden, id, ticked, expected) => {
    expect(withPlatformTicked(hidden, id, ticked)).toEqual(expected);
  });
});

it.each([
  [{ alert: true, sound: true, soundVolume: 0 }, "音量为 0，提示音静音。"],
  [{ alert: false, sound: true, soundVolume: 0 }, "音量为 0，提示音静音。"],
  [{ alert: false, sound: true, soundVolume: 50 }, "声音提醒已关闭，仍可试听。"],
  [{ alert: true, sound: false, soundVolume: 50 }, "声音提醒已关闭，仍可试听。"],
  [{ alert: true, sound: true, soundVolume: 50 }, "实际响度同时受电脑总音量影响。"],
])("volume note for %j", (draft, note) => {
  expect(volumeNote(draft)).toBe(note);
});
