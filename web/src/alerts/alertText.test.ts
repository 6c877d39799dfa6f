import type { OpportunityRow } from "../market/opportunities";
import { DEFAULT_SETTINGS } from "../settings/settings";
import { alertBody, alertFailureNotice, criteriaKey } from "./alertText";
import { row } from "./testRows";

describe("the alert body", () => {
  it.each<[Partial<OpportunityRow>, number, string]>([
    [{ line: 2, total: 1.95 }, 1, "主a 对 客a · 全场 0.5 · 总水 1.95"],
    [{ line: -5, total: 1.9549999 }, 1, "主a 对 客a · 全场 1/1.5 · 总水 1.955"],
    [{ period: "1H", line: 0, total: 2 }, 1, "主a 对 客a · 半场 0 · 总水 2.00"],
    [{ line: 1, total: 2 }, 3, "主a 对 客a · 全场 0/0.5 · 总水 2.00 等 3 组"],
  ])("for %j with %i new rows", (patch, count, body) => {
    expect(alertBody(row("a", 1, 1, patch), count)).toBe(body);
  });
});

it("turns a failed alert into the notice", () => {
  expect(alertFailureNotice("任务栏提醒不可用。")).toBe("有新组合；任务栏提醒不可用。");
  expect(alertFailureNotice({ code: "internal", message: "x" })).toBe(
    "有新组合，但部分提醒未能播放或显示，请检查声音与通知设置。",
  );
});

it("keys the monitored ids only in the monitored scope", () => {
  const all = { ...DEFAULT_SETTINGS, hiddenSources: ["saba", "liji"] as const };
  expect(criteriaKey(all, ["m1"])).toBe('[1.93,0.88,0,"all",[],"saba,liji"]');
  expect(criteriaKey({ ...all, scope: "monitored" }, ["m1", "m2"])).toBe(
    '[1.93,0.88,0,"monitored",["m1","m2"],"saba,liji"]',
  );
});
