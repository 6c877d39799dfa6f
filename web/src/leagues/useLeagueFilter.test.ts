import { act, renderHook } from "@testing-library/react";
import { accountStorage } from "../auth/accountStorage";
import {
  DEFAULT_LEAGUE_RECORD,
  LEAGUE_READ_ERROR,
  readLeagueRecord,
  type LeagueRecord,
} from "./leagueRecord";
import { LEAGUE_SAVE_ERROR, useLeagueFilter } from "./useLeagueFilter";

const KEY = "quorvel.account.v1/" + encodeURIComponent("http://svc|7") + "/radar.leagues.v1";
const chosen: LeagueRecord = {
  version: 1,
  selected: ["英超"],
  known: ["英超", "德甲"],
  includeNew: false,
};

function memoryStore(initial: Record<string, string> = {}, failWrites = false) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (key: string) => data.get(key) ?? null,
    setItem: (key: string, value: string) => {
      if (failWrites) throw new Error("QuotaExceededError");
      data.set(key, value);
    },
  };
}

test("reads the account's record and stores each change whole", () => {
  const store = memoryStore({ [KEY]: JSON.stringify(chosen) });
  const { result } = renderHook(() => useLeagueFilter(accountStorage(store, "http://svc|7")));
  expect(result.current.record).toEqual(chosen);
  act(() => result.current.change(DEFAULT_LEAGUE_RECORD));
  expect(result.current.record).toEqual(DEFAULT_LEAGUE_RECORD);
  expect(JSON.parse(store.data.get(KEY)!)).toEqual(DEFAULT_LEAGUE_RECORD);
  expect(result.current.error).toBeNull();
});

test("an unreadable record gives the default, shows the error and is never overwritten", () => {
  const bad = JSON.stringify({ ...chosen, selected: ["英超", "法甲"] });
  const store = memoryStore({ [KEY]: bad });
  const { result } = renderHook(() => useLeagueFilter(accountStorage(store, "http://svc|7")));
  expect(result.current.record).toEqual(DEFAULT_LEAGUE_RECORD);
  expect(result.current.error).toBe(LEAGUE_READ_ERROR);
  act(() => result.current.change(chosen));
  expect(result.current.record).toEqual(chosen);
  expect(store.data.get(KEY)).toBe(bad);
  expect(result.current.error).toBe(LEAGUE_READ_ERROR);
});

test("a failed write keeps the change and says it was not stored", () => {
  const store = memoryStore({}, true);
  const { result } = renderHook(() => useLeagueFilter(accountStorage(store, "http://svc|7")));
  act(() => result.current.change(chosen));
  expect(result.current.record).toEqual(chosen);
  expect(result.current.error).toBe(LEAGUE_SAVE_ERROR);
});

test("without a store the filter starts from the default and stores nothing", () => {
  const { result } = renderHook(() => useLeagueFilter(null));
  act(() => result.current.change(chosen));
  expect(result.current).toMatchObject({ record: chosen, error: null });
});

test("a record over 20,000 names is stored and applied without the oldest names that decide nothing", () => {
  // 20,000 known names, the first two ticked, new leagues hidden: a readable record at the limit.
  const old = Array.from({ length: 20_000 }, (_, i) => `联赛${i}`);
  const atLimit: LeagueRecord = {
    version: 1,
    selected: old.slice(0, 2),
    known: old,
    includeNew: false,
  };
  const store = memoryStore({ [KEY]: JSON.stringify(atLimit) });
  const { result } = renderHook(() => useLeagueFilter(accountStorage(store, "http://svc|7")));
  expect(result.current.record).toEqual(atLimit);

  // Three leagues appear and are confirmed, one ticked: three names too many.
  act(() =>
    result.current.change({
      ...atLimit,
      selected: [...atLimit.selected, "新联赛A"],
      known: [...old, "新联赛A", "新联赛B", "新联赛C"],
    }),
  );
  const fitted: LeagueRecord = {
    version: 1,
    selected: ["联赛0", "联赛1", "新联赛A"],
    known: ["联赛0", "联赛1", ...old.slice(5), "新联赛A", "新联赛B", "新联赛C"],
    includeNew: false,
  };
  expect(result.current).toMatchObject({ record: fitted, error: null });
  expect(readLeagueRecord(store.data.get(KEY)!)).toEqual({ record: fitted, error: null });
});

test("a record over the read's limits even without the names that decide nothing applies whole, is never stored, and says so", () => {
  const store = memoryStore({ [KEY]: JSON.stringify(chosen) });
  const { result } = renderHook(() => useLeagueFilter(accountStorage(store, "http://svc|7")));
  const names = Array.from({ length: 20_001 }, (_, i) => `联赛${i}`);
  const tooMany: LeagueRecord = {
    version: 1,
    selected: names,
    known: ["未选联赛", ...names],
    includeNew: false,
  };
  act(() => result.current.change(tooMany));
  expect(result.current).toMatchObject({ record: tooMany, error: LEAGUE_SAVE_ERROR });
  expect(JSON.parse(store.data.get(KEY)!)).toEqual(chosen);
  // A later record that fits is stored again.
  act(() => result.current.change(DEFAULT_LEAGUE_RECORD));
  expect(result.current.error).toBeNull();
  expect(JSON.parse(store.data.get(KEY)!)).toEqual(DEFAULT_LEAGUE_RECORD);
});
