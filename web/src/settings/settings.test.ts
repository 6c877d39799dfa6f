import type { AccountStorage } from "../auth/accountStorage";
import {
  DEFAULT_SETTINGS,
  MONITOR_ITEM,
  SETTINGS_ITEM,
  accountPlatforms,
  parseMonitored,
  parseSettings,
  readMonitored,
  readSettings,
  writeMonitored,
  writeSettings,
} from "./settings";

function memoryStorage(initial: Record<string, string> = {}, failWrites = false) {
  const items = new Map(Object.entries(initial));
  const storage: AccountStorage = {
    key: (name) => `scope/${name}`,
    getItem: (name) => items.get(name) ?? null,
    setItem: (name, value) => {
      if (failWrites) throw new DOMException("quota", "QuotaExceededError");
      items.set(name, value);
    },
  };
  return { storage, items };
}

describe("reading radar.v1", () => {
  it("lays a stored object over the defaults", () => {
    expect(parseSettings('{"version":1,"minTotal":1.95}')).toEqual({
      ...DEFAULT_SETTINGS,
      minTotal: 1.95,
    });
    expect(
      parseSettings(
        JSON.stringify({
          withinMinutes: 10080,
          scope: "monitored",
          soundStyle: "strong",
          hiddenSources: ["saba", "crown"],
        }),
      ),
    ).toEqual({
      ...DEFAULT_SETTINGS,
      withinMinutes: 10080,
      scope: "monitored",
      soundStyle: "strong",
      hiddenSources: ["saba", "crown"],
    });
  });

  it.each([
    ["nothing stored", null],
    ["not JSON", "{minTotal: 1.95"],
    ["a list", "[1]"],
    ["null", "null"],
    ["a number", "1.95"],
    ["another version", '{"version":2,"minTotal":1.95}'],
    ["a fractional volume", '{"minTotal":1.95,"soundVolume":80.5}'],
    ["a volume above 100", '{"soundVolume":101}'],
    ["a repeated hidden platform", '{"minTotal":1.95,"hiddenSources":["crown","crown"]}'],
    ["an unknown hidden platform", '{"hiddenSources":["bet365"]}'],
    ["total above 4", '{"minTotal":4.01}'],
    ["negative low", '{"minLow":-0.1}'],
    ["low as text", '{"minLow":"0.9"}'],
    ["fractional minutes", '{"withinMinutes":90.5}'],
    ["minutes above a week", '{"withinMinutes":10081}'],
    ["an unknown scope", '{"scope":"some"}'],
    ["alert as text", '{"alert":"true"}'],
    ["a style in capitals", '{"soundStyle":"DOUBLE"}'],
    ["null for a known key", '{"system":null}'],
  ])("gives the defaults, all of them, for %s", (_, text) => {
    expect(parseSettings(text)).toEqual(DEFAULT_SETTINGS);
  });

  it("reads the defaults when the store itself throws", () => {
    const storage: AccountStorage = {
      key: (name) => name,
      getItem: () => {
        throw new DOMException("denied", "SecurityError");
      },
      setItem: () => undefined,
    };
    expect(readSettings(storage)).toEqual(DEFAULT_SETTINGS);
  });
});

describe("writing radar.v1", () => {
  it("writes the whole object, known keys in order first and unknown keys kept after them", () => {
    const { storage, items } = memoryStorage({
      [SETTINGS_ITEM]: '{"later":{"x":1},"sound":false,"version":1}',
    });
    const settings = readSettings(storage);
    expect(writeSettings(storage, { ...settings, minTotal: 2 })).toBe(true);
    const text = items.get(SETTINGS_ITEM) ?? "";
    expect(Object.keys(JSON.parse(text))).toEqual([
      "version",
      "minTotal",
      "minLow",
      "withinMinutes",
      "scope",
      "alert",
      "sound",
      "system",
      "soundStyle",
      "soundVolume",
      "hiddenSources",
      "later",
    ]);
    expect(JSON.parse(text)).toMatchObject({ minTotal: 2, sound: false, later: { x: 1 } });
    expect(readSettings(storage)).toEqual({ ...settings, minTotal: 2 });
  });

  it("answers false when the store refuses the write", () => {
    const { storage } = memoryStorage({}, true);
    expect(writeSettings(storage, DEFAULT_SETTINGS)).toBe(false);
  });
});

describe("radar.monitor.v1", () => {
  const uuid = "0b5c1e9e-3f1a-4c2b-9d7e-1a2b3c4d5e6f";
  const hex = "a".repeat(64);

  it("keeps the valid ids once each, in their first order", () => {
    expect(parseMonitored(JSON.stringify({ version: 1, ids: [hex, uuid, hex] }))).toEqual([
      hex,
      uuid,
    ]);
    expect(parseMonitored(JSON.stringify({ version: 1, ids: Array(5000).fill(uuid) }))).toEqual([
      uuid,
    ]);
  });

  it.each([
    ["nothing stored", null],
    ["not JSON", "{"],
    ["no version", JSON.stringify({ ids: [uuid] })],
    ["ids not a list", JSON.stringify({ version: 1, ids: uuid })],
    ["5,001 ids", JSON.stringify({ version: 1, ids: Array(5001).fill(uuid) })],
    ["an upper-case id", JSON.stringify({ version: 1, ids: [uuid.toUpperCase()] })],
    ["a 63-digit id", JSON.stringify({ version: 1, ids: [hex.slice(1)] })],
    ["a number id", JSON.stringify({ version: 1, ids: [uuid, 7] })],
  ])("reads no ids for %s", (_, text) => {
    expect(parseMonitored(text)).toEqual([]);
  });

  it("writes {version, ids} and reports a refused write", () => {
    const { storage, items } = memoryStorage();
    expect(writeMonitored(storage, [uuid])).toBe(true);
    expect(items.get(MONITOR_ITEM)).toBe(`{"version":1,"ids":["${uuid}"]}`);
    expect(readMonitored(storage)).toEqual([uuid]);
    expect(writeMonitored(memoryStorage({}, true).storage, [uuid])).toBe(false);
  });
});

it("takes the account's platforms from the store, or crown and ps3838 without one", () => {
  expect(accountPlatforms(null)).toEqual(["crown", "ps3838"]);
  expect(accountPlatforms(["saba", "crown", "other", "saba"])).toEqual(["saba", "crown"]);
});
