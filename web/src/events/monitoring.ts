// The monitored set as the workspace keeps it: the stored ids, the set that counts now, the
// result of a monitoring change with its notice, and the carry-over of ids when the directory's
// grouping changes.

import { isMultiMapping } from "../market/directory";
import type { EventItem, Group, GroupMap } from "../market/groups";
import { isMonitorable } from "./lines";

/**
 * The stored ids that count now: their event item is monitorable and, with platforms hidden,
 * still listed after the hidden-platform filter.
 */
export function effectiveMonitored(
  stored: readonly string[],
  items: ReadonlyMap<string, EventItem>,
  listed: ReadonlyMap<string, EventItem> | null,
  now: number,
): ReadonlySet<string> {
  return new Set(
    stored.filter((id) => {
      const item = items.get(id);
      return item !== undefined && isMonitorable(item, now) && (listed === null || listed.has(id));
    }),
  );
}

export const MONITOR_LOADING_TEXT = "监控选择已更新，其余赛事仍在后台加载。";

export interface MonitorChange {
  readonly ids: readonly string[];
  /** The notice to show, or null. */
  readonly notice: string | null;
}

/** Adds (on) or removes `ids`. Once the directory is fully loaded only monitorable items stay. */
export function changeMonitored(
  stored: readonly string[],
  ids: readonly string[],
  on: boolean,
  directoryLoaded: boolean,
  items: ReadonlyMap<string, EventItem>,
  now: number,
): MonitorChange {
  const given = new Set(ids);
  let next = on ? [...new Set([...stored, ...ids])] : stored.filter((id) => !given.has(id));
  if (!directoryLoaded) return { ids: next, notice: MONITOR_LOADING_TEXT };
  next = next.filter((id) => {
    const item = items.get(id);
    return item !== undefined && isMonitorable(item, now);
  });
  const n = next.length;
  let notice: string | null = null;
  if (ids.length > 1 || (!on && n === 0)) {
    if (on) notice = `已加入监控，当前共 ${n} 场。`;
    else notice = n > 0 ? `已取消监控，当前共 ${n} 场。` : "已清空监控。";
  }
  return { ids: next, notice };
}

/**
 * The stored ids after the grouping changed: a current group id stays; an id whose group was
 * not a multi-platform match moves to the current matches that hold any of its rows (an event
 * that gained a partner stays monitored under its match id); any other id is dropped. Without a
 * previous grouping every id that is not a current group id is dropped.
 */
export function carryOver(
  stored: readonly string[],
  current: GroupMap,
  previous: GroupMap | null,
): string[] {
  const currentIds = new Set([...current.values()].map((group) => group.id));
  const previousById = new Map<string, Group>();
  if (previous) for (const group of previous.values()) previousById.set(group.id, group);
  const next: string[] = [];
  for (const id of stored) {
    if (currentIds.has(id)) {
      next.push(id);
      continue;
    }
    const before = previousById.get(id);
    if (!before || before.members.some((row) => isMultiMapping(row.mapping))) continue;
    for (const row of before.members) {
      const now = current.get(row.id);
      if (now && now.kind === "match") next.push(now.id);
    }
  }
  return [...new Set(next)];
}
