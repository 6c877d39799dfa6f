import { sourceHealthNotices, type HealthRow } from "../../../src/market/health";

const NOW = 1_700_000_000_000;
const MIN = 60_000;

const health = (
  source: string,
  scope: string,
  status: unknown,
  ageMs = 0,
  extra: object = {},
): HealthRow => ({
  source,
  scope,
  status,
  checked_at_ms: NOW - ageMs,
  revision: "1",
  ...extra,
});

const both = (source: string, status: unknown, ageMs = 0) => [
  health(source, "today", status, ageMs),
  health(source, "early", status, ageMs),
];

describe("sourceHealthNotices", () => {
  test("healthy fresh rows give nothing", () => {
    expect(
      sourceHealthNotices([...both("crown", "ok"), ...both("ps3838", "partial", MIN)], NOW),
    ).toEqual([]);
  });

  test("equal notices of both scopes merge without a scope word", () => {
    expect(sourceHealthNotices(both("crown", "maintenance"), NOW, ["crown"])).toEqual([
      { kind: "maintenance", text: "皇冠平台维护中" },
    ]);
  });

  test.each([
    ["the early row missing", [health("crown", "today", "ok")]],
    [
      "a check time in the future",
      [health("crown", "today", "ok", -1), health("crown", "early", "ok")],
    ],
    ["a check time of 0", [health("crown", "today", "ok", NOW), health("crown", "early", "ok")]],
    [
      "a check time as text",
      [
        health("crown", "today", "ok", 0, { checked_at_ms: String(NOW) }),
        health("crown", "early", "ok"),
      ],
    ],
  ])("%s: the platform's state is unknown", (_name, rows) => {
    expect(sourceHealthNotices(rows, NOW, ["crown"])).toEqual([
      { kind: "unknown", text: "皇冠行情状态待确认" },
    ]);
  });

  test("a healthy row over a minute old is stale, with its age", () => {
    const rows = [health("crown", "today", "ok", 61 * MIN), health("crown", "early", "empty")];
    expect(sourceHealthNotices(rows, NOW, ["crown"])).toEqual([
      { kind: "stale", text: "皇冠今日行情已 1 小时 1 分钟未更新" },
    ]);
  });

  test("different notices keep their scope words; an old one shows its age", () => {
    const rows = [
      health("ps3838", "today", "maintenance", 5 * MIN + 1),
      health("ps3838", "early", "network_error"),
    ];
    expect(sourceHealthNotices(rows, NOW, ["ps3838"])).toEqual([
      { kind: "maintenance", text: "平博今日平台维护中（已 5 分钟）" },
      { kind: "attention", text: "平博早盘连不上平台" },
    ]);
  });

  test("a merged notice shows the larger age", () => {
    const rows = [
      health("liji", "today", "ok", 2 * MIN),
      health("liji", "early", "partial", 180 * MIN),
    ];
    expect(sourceHealthNotices(rows, NOW, ["liji"])).toEqual([
      { kind: "stale", text: "利记行情已 3 小时未更新" },
    ]);
  });

  test.each([
    [60_000, "沙巴今日账号已锁定"],
    [60_001, "沙巴今日账号已锁定（已 1 分钟）"],
    [59 * MIN + 59_999, "沙巴今日账号已锁定（已 59 分钟）"],
    [60 * MIN, "沙巴今日账号已锁定（已 1 小时）"],
    [(47 * 60 + 59) * MIN, "沙巴今日账号已锁定（已 47 小时 59 分钟）"],
    [48 * 60 * MIN, "沙巴今日账号已锁定（已 2 天）"],
  ])("an age of %i ms reads %s", (age, text) => {
    const rows = [health("saba", "today", "account_locked", age), health("saba", "early", "ok")];
    expect(sourceHealthNotices(rows, NOW, ["saba"])).toEqual([{ kind: "login", text }]);
  });

  test.each([
    ["platform_cleanup", "maintenance", "平台维护收尾中"],
    ["paused", "paused", "计划停采中"],
    ["rate_limited", "limited", "请求受限，稍后自动重试"],
    ["session_invalid", "login", "登录已失效"],
    ["schema_changed", "attention", "平台接口变化，需人工处理"],
    ["error", "attention", "采集失败"],
    ["something_new", "attention", "采集异常"],
    ["toString", "attention", "采集异常"],
    [42, "attention", "采集异常"],
  ])("status %s gives a %s notice", (status, kind, label) => {
    expect(sourceHealthNotices(both("crown", status), NOW, ["crown"])).toEqual([
      { kind, text: "皇冠" + label },
    ]);
  });

  test("platforms default to crown and ps3838, in that order, and a Map of rows serves", () => {
    const rows = new Map(
      [...both("ps3838", "paused"), ...both("crown", "blocked"), ...both("saba", "error")].map(
        (r) => [`${r.source}/${r.scope}`, r],
      ),
    );
    expect(sourceHealthNotices(rows, NOW).map((n) => n.text)).toEqual([
      "皇冠平台限制访问",
      "平博计划停采中",
    ]);
    expect(sourceHealthNotices([...rows.values()], NOW)).toEqual(sourceHealthNotices(rows, NOW));
  });
});
