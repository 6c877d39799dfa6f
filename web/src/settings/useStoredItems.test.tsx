import { act, renderHook } from "@testing-library/react";
import type { AccountStorage } from "../auth/accountStorage";
import {
  DEFAULT_SETTINGS,
  MONITOR_ITEM,
  MONITOR_NOT_STORED_TEXT,
  SETTINGS_ITEM,
  SETTINGS_NOT_STORED_TEXT,
} from "./settings";
import { useMonitoredIds } from "./useMonitoredIds";
import { useRadarSettings } from "./useRadarSettings";

const ID = "0b5c1e9e-3f1a-4c2b-9d7e-1a2b3c4d5e6f";

/** A store holding the given items whose writes succeed until `failing` is set. */
function storage(items: Map<string, string>) {
  const state = { failing: false, reads: 0 };
  const store: AccountStorage = {
    key: (name) => name,
    getItem: (name) => {
      state.reads += 1;
      return items.get(name) ?? null;
    },
    setItem: (name, value) => {
      if (state.failing) throw new DOMException("full", "QuotaExceededError");
      items.set(name, value);
    },
  };
  return { store, state };
}

it("reads the settings once and writes each change whole, keeping a change the store refused", () => {
  const items = new Map([[SETTINGS_ITEM, '{"minTotal":2}']]);
  const { store, state } = storage(items);
  const notices: string[] = [];
  const { result, rerender } = renderHook(() =>
    useRadarSettings(store, (t) => void notices.push(t)),
  );
  rerender();
  expect(state.reads).toBe(1);
  expect(result.current[0]).toEqual({ ...DEFAULT_SETTINGS, minTotal: 2 });

  act(() => {
    result.current[1]({ ...result.current[0], scope: "monitored" }, "已保存");
  });
  expect(JSON.parse(items.get(SETTINGS_ITEM) ?? "")).toEqual({
    ...DEFAULT_SETTINGS,
    minTotal: 2,
    scope: "monitored",
  });
  expect(notices).toEqual(["已保存"]);

  state.failing = true;
  act(() => {
    result.current[1]({ ...result.current[0], alert: false }, "已保存");
  });
  expect(result.current[0].alert).toBe(false);
  expect(JSON.parse(items.get(SETTINGS_ITEM) ?? "").alert).toBe(true);
  expect(notices).toEqual(["已保存", SETTINGS_NOT_STORED_TEXT]);
});

it("reads the monitored ids once and keeps a change the store refused", () => {
  const items = new Map([[MONITOR_ITEM, JSON.stringify({ version: 1, ids: [ID] })]]);
  const { store, state } = storage(items);
  const notices: string[] = [];
  const { result } = renderHook(() => useMonitoredIds(store, (t) => void notices.push(t)));
  expect(result.current[0]).toEqual([ID]);

  act(() => {
    result.current[1]([]);
  });
  expect(items.get(MONITOR_ITEM)).toBe('{"version":1,"ids":[]}');
  expect(notices).toEqual([]);

  state.failing = true;
  act(() => {
    result.current[1]([ID]);
  });
  expect(result.current[0]).toEqual([ID]);
  expect(notices).toEqual([MONITOR_NOT_STORED_TEXT]);
});
