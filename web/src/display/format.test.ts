import {
  durationText,
  formatNumber,
  formatOdds,
  formatTotal,
  kickoffParts,
  periodText,
  withinText,
} from "./format";

describe("number formatting", () => {
  test.each([
    [formatNumber, 1.93, "1.93"],
    [formatNumber, 2, "2.00"],
    [formatNumber, 1.935, "1.935"],
    [formatNumber, 12345.5, "12345.50"],
    [formatNumber, 0.123456789012345, "0.123456789012"],
    [formatNumber, Number.NaN, ""],
    [formatNumber, Number.POSITIVE_INFINITY, ""],
    [formatTotal, 1.9349999, "1.935"],
    [formatTotal, 2, "2.00"],
    [formatTotal, 1.0005, "1.001"],
    [formatTotal, 1.93449, "1.934"],
    [formatTotal, -0.0005, "0.00"],
    [formatTotal, Number.NaN, ""],
  ])("%o(%o) is %o", (format, input, expected) => {
    expect(format(input)).toBe(expected);
  });

  test.each([
    [0.94, "0.940"],
    [1, "1.000"],
    // Rounded as written, like the thresholds: plain toFixed would show 0.879 and 1.000.
    [0.8795, "0.880"],
    [1.0005, "1.001"],
    [null, ""],
    [undefined, ""],
    ["0.94", ""],
    [Number.NaN, ""],
    [Number.NEGATIVE_INFINITY, ""],
  ])("formatOdds(%o) is %o", (input, expected) => {
    expect(formatOdds(input)).toBe(expected);
  });
});

describe("kickoffParts", () => {
  test.each([
    ["no kickoff", null, "日期待定", ""],
    ["not a number", Number.NaN, "日期待定", ""],
    ["beyond what a date can show", 9e15, "日期待定", ""],
    // 12:00 UTC is 20:00 in Shanghai, the same day.
    ["same day", Date.UTC(2026, 2, 7, 12, 0), "03-07", "20:00"],
    // 16:30 UTC on 7 March is already 8 March in Shanghai.
    ["crossing midnight", Date.UTC(2026, 2, 7, 16, 30), "03-08", "00:30"],
    ["new year in Shanghai only", Date.UTC(2025, 11, 31, 16, 5), "01-01", "00:05"],
    ["one minute before midnight", Date.UTC(2026, 2, 7, 15, 59), "03-07", "23:59"],
  ])("%s", (_name, ms, date, time) => {
    expect(kickoffParts(ms)).toEqual({ date, time });
  });
});

describe("durations and setting texts", () => {
  test.each([
    [0, "0 秒"],
    [59.9, "59 秒"],
    [60, "1 分 0 秒"],
    [3599, "59 分 59 秒"],
    [3600, "1 小时"],
    [86399, "23 小时"],
    [90000, "1 天"],
    [-5, "0 秒"],
    [Number.NaN, "0 秒"],
    [Number.POSITIVE_INFINITY, "0 秒"],
  ])("durationText(%o) is %o", (seconds, expected) => {
    expect(durationText(seconds)).toBe(expected);
  });

  test.each([
    [0, "不限开赛时间"],
    [-30, "不限开赛时间"],
    [120, "2 小时内开赛"],
    [90, "90 分钟内开赛"],
    [Number.NaN, "不限开赛时间"],
  ])("withinText(%o) is %o", (minutes, expected) => {
    expect(withinText(minutes)).toBe(expected);
  });

  test.each([
    ["FT", "全场"],
    ["1H", "半场"],
    ["", "半场"],
  ])("periodText(%o) is %o", (period, expected) => {
    expect(periodText(period)).toBe(expected);
  });
});
