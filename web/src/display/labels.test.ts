import {
  PAGE_TITLES,
  PLATFORM_IDS,
  isPlatformId,
  platformLabel,
  platformName,
  platformRankOf,
} from "./labels";

test("platform ids keep their order", () => {
  expect(PLATFORM_IDS).toEqual(["crown", "ps3838", "saba", "liji"]);
  expect(isPlatformId("saba")).toBe(true);
  expect(isPlatformId("Saba")).toBe(false);
  expect(PLATFORM_IDS.map(platformRankOf)).toEqual([0, 1, 2, 3]);
  for (const other of ["Saba", "", "toString", 0, null, undefined]) {
    expect(platformRankOf(other)).toBe(-1);
    expect(isPlatformId(other)).toBe(false);
  }
});

test.each([
  ["crown", "皇冠", "皇冠"],
  ["ps3838", "PS3838", "平博"],
  ["saba", "沙巴", "沙巴"],
  ["liji", "利记", "利记"],
])("%s is listed as %s and named %s", (id, label, name) => {
  expect(platformLabel(id)).toBe(label);
  expect(platformName(id)).toBe(name);
  // The display name also accepts the list label.
  expect(platformName(label)).toBe(name);
});

test.each(["", "bet365", "PS3838", "toString", "__proto__"])("platformLabel(%o) fails", (id) => {
  expect(() => platformLabel(id)).toThrow("未知行情来源。");
});

test("platformName passes unknown text through", () => {
  expect(platformName("bet365")).toBe("bet365");
  expect(platformName("toString")).toBe("toString");
});

test("page titles", () => {
  expect(PAGE_TITLES).toEqual({
    events: "赛事行情",
    radar: "盘口机会",
    monitor: "我的监控",
    settings: "条件与提醒",
  });
});
