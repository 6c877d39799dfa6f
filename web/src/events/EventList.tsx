// The pages "赛事行情" and "我的监控": the upcoming events with their odds, 200 rows to a page,
// filtered by day, period, text, league and monitoring; the league name of a row toggles its
// monitoring. On "我的监控" only monitored events are listed and nothing of the filters is stored.

import { useCallback, useEffect, useMemo, useState } from "react";
import type { AccountStorage } from "../auth/accountStorage";
import { Segmented } from "../components/Segmented";
import { platformName, type PlatformId } from "../display/labels";
import { leagueChoices } from "../leagues/categories";
import { LeagueFilterDialog } from "../leagues/LeagueFilterDialog";
import { DEFAULT_LEAGUE_RECORD, acceptsAll, acceptsEvent } from "../leagues/leagueRecord";
import { useLeagueFilter } from "../leagues/useLeagueFilter";
import type { BoardMatch, Period } from "../market/board";
import type { EventItem } from "../market/groups";
import {
  PanelDock,
  PanelModeChoice,
  type ChangeLayout,
  type PanelOpportunities,
} from "../opportunities/OpportunityPanel";
import type { PanelLayout } from "../opportunities/panelLayout";
import { EmptyList } from "./EmptyList";
import { EventRow } from "./EventRow";
import { isMonitorable } from "./lines";
import {
  filterEvents,
  passedKickoff,
  searchQuery,
  type DayFilter,
  type MonitorFilter,
} from "./listFilter";

export const PAGE_SIZE = 200;
export const EVENTS_OPTION_ITEM = "radar.events.v1";
export const PAIRED_NOT_STORED_TEXT =
  "“只看至少两平台都有”已生效，但未能保存；下次打开需要重新选择。";
const FLASH_MS = 2_000;
const LIST_HINT =
  "点击联赛名称加入监控，再点一次取消，已监控的整行标色；蓝色为已授权平台中最高的水位，灰色为暂停或超过 3 分钟未更新；红色球队为让球方。";

export interface EventListProps {
  /** Event items after the hidden-platform filter. */
  items: readonly EventItem[];
  /** The visible platforms, in order. */
  platforms: readonly PlatformId[];
  /** The store's current time, Unix ms. */
  now: number;
  /** Board matches by item id, after the hidden-platform filter. */
  matches: ReadonlyMap<string, BoardMatch>;
  boardLoaded: boolean;
  /** Loaded and its display not paused. */
  boardShown: boolean;
  /** The effective monitored set. */
  monitored: ReadonlySet<string>;
  minTotal: number;
  minLow: number;
  storage: AccountStorage;
  directoryReady: boolean;
  directoryLoaded: boolean;
  setMonitored: (ids: readonly string[], on: boolean) => void;
  monitoredOnly: boolean;
  /** Switches to "赛事行情". */
  onAdd: () => void;
  layout: PanelLayout;
  onLayout: ChangeLayout;
  opportunities: PanelOpportunities;
}

function readPairedOnly(storage: AccountStorage): boolean {
  try {
    const stored: unknown = JSON.parse(storage.getItem(EVENTS_OPTION_ITEM) ?? "null");
    return (
      typeof stored === "object" &&
      stored !== null &&
      (stored as { pairedOnly?: unknown }).pairedOnly === true
    );
  } catch {
    return false;
  }
}

export function EventList(props: EventListProps) {
  const { items, now, monitored, monitoredOnly, directoryLoaded, setMonitored } = props;
  const [search, setSearch] = useState("");
  const [day, setDay] = useState<DayFilter>("all");
  const [period, setPeriod] = useState<Period>("FT");
  const [monitorFilter, setMonitorFilter] = useState<MonitorFilter>("all");
  const [pairedOnly, setPairedOnly] = useState(
    () => !monitoredOnly && readPairedOnly(props.storage),
  );
  const [pairedError, setPairedError] = useState<string | null>(null);
  const leagues = useLeagueFilter(monitoredOnly ? null : props.storage);
  const [page, setPage] = useState(0);
  const [locate, setLocate] = useState<{ id: string } | null>(null);
  const [flash, setFlash] = useState<string | null>(null);
  const [missed, setMissed] = useState<string | null>(null);

  // Every filter change but the period's goes back to the first page.
  const filterSetter =
    <T,>(set: (value: T) => void) =>
    (value: T) => {
      set(value);
      setPage(0);
    };

  const passed = passedKickoff(items, now);
  const upcoming = useMemo(
    () =>
      items.filter(
        (item) =>
          (item.kickoffAt === null || item.kickoffAt > passed) &&
          (!monitoredOnly || monitored.has(item.id)),
      ),
    [items, passed, monitoredOnly, monitored],
  );
  const choices = useMemo(() => leagueChoices(upcoming), [upcoming]);

  const query = searchQuery(search);
  const preFiltered = filterEvents(
    upcoming,
    { pairedOnly, day, monitorFilter, query },
    now,
    monitored,
  );
  const allLeagues = acceptsAll(leagues.record);
  const filtered = allLeagues
    ? preFiltered
    : preFiltered.filter((item) => acceptsEvent(leagues.record, item.event));
  const hiddenByLeague = preFiltered.length - filtered.length;

  const pageCount = Math.max(1, Math.ceil(filtered.length / PAGE_SIZE));
  const shownPage = Math.min(page, pageCount - 1);
  const pageItems = filtered.slice(shownPage * PAGE_SIZE, (shownPage + 1) * PAGE_SIZE);

  useEffect(() => {
    if (!locate) return;
    const at = filtered.findIndex((item) => item.id === locate.id);
    if (at < 0) {
      setMissed(locate.id);
      setLocate(null);
    } else if (Math.floor(at / PAGE_SIZE) !== shownPage) {
      setPage(Math.floor(at / PAGE_SIZE));
    } else {
      document.getElementById(`ev-${locate.id}`)?.scrollIntoView({ block: "center" });
      setFlash(locate.id);
      setMissed(null);
      setLocate(null);
    }
  }, [locate, filtered, shownPage]);

  useEffect(() => {
    if (flash === null) return;
    const timer = setTimeout(() => setFlash(null), FLASH_MS);
    return () => clearTimeout(timer);
  }, [flash]);

  const changePairedOnly = (value: boolean) => {
    setPairedOnly(value);
    setPage(0);
    if (monitoredOnly || value === pairedOnly) return;
    try {
      props.storage.setItem(EVENTS_OPTION_ITEM, JSON.stringify({ version: 1, pairedOnly: value }));
      setPairedError(null);
    } catch {
      setPairedError(PAIRED_NOT_STORED_TEXT);
    }
  };

  const filtersActive =
    query !== "" || day !== "all" || monitorFilter !== "all" || pairedOnly || !allLeagues;
  const clearFilters = () => {
    setSearch("");
    setDay("all");
    setMonitorFilter("all");
    changePairedOnly(false);
    if (!allLeagues) leagues.change(DEFAULT_LEAGUE_RECORD);
    setPage(0);
  };

  const toggle = useCallback((id: string, on: boolean) => setMonitored([id], on), [setMonitored]);
  const bulk = monitoredOnly
    ? []
    : filtered.filter((item) => isMonitorable(item, now) && !monitored.has(item.id));
  const onLocate = useCallback((id: string) => setLocate({ id }), []);

  const list = (
    <section
      className={props.boardShown ? "odds-region" : "odds-region paused"}
      aria-label={monitoredOnly ? "我的监控" : "赛事行情"}
    >
      {pageItems.length > 0 ? (
        <table className="odds-table">
          <thead>
            <tr>
              <th aria-label="序号" />
              <th>联赛</th>
              <th>时间</th>
              <th>球队</th>
              <th>盘口</th>
              <th>最佳</th>
              {props.platforms.map((id) => (
                <th key={id}>{platformName(id)}</th>
              ))}
              <th>总水</th>
            </tr>
          </thead>
          <tbody>
            {pageItems.map((item, i) => (
              <EventRow
                key={item.id}
                item={item}
                index={shownPage * PAGE_SIZE + i + 1}
                match={props.matches.get(item.id)}
                period={period}
                platforms={props.platforms}
                monitored={monitored.has(item.id)}
                monitorable={isMonitorable(item, now)}
                located={flash === item.id}
                boardLoaded={props.boardLoaded}
                minTotal={props.minTotal}
                minLow={props.minLow}
                onToggle={toggle}
              />
            ))}
          </tbody>
        </table>
      ) : (
        <EmptyList
          directoryLoaded={directoryLoaded}
          monitoredOnly={monitoredOnly}
          nothingMonitored={monitored.size === 0}
          hiddenByLeague={allLeagues ? 0 : hiddenByLeague}
          onAdd={props.onAdd}
          onShowAllLeagues={() => filterSetter(leagues.change)(DEFAULT_LEAGUE_RECORD)}
        />
      )}
    </section>
  );

  return (
    <div className="events-page">
      <div className="radar-subbar radar-filters">
        <Segmented<DayFilter>
          label="开赛日期"
          value={day}
          onChange={filterSetter(setDay)}
          options={[
            { value: "today", content: "今日" },
            { value: "early", content: "早盘" },
            { value: "all", content: "全部" },
          ]}
        />
        <Segmented<Period>
          label="时期"
          value={period}
          onChange={setPeriod}
          options={[
            { value: "FT", content: "让球 · 全场" },
            { value: "1H", content: "让球 · 上半场" },
          ]}
        />
        <input
          type="search"
          className="radar-search"
          aria-label="搜索球队或联赛"
          placeholder="搜索球队 / 联赛"
          value={search}
          onChange={(e) => filterSetter(setSearch)(e.target.value)}
        />
        <LeagueFilterDialog
          record={leagues.record}
          choices={choices}
          events={upcoming}
          onConfirm={filterSetter(leagues.change)}
        />
        {!monitoredOnly && (
          <>
            <select
              aria-label="监控状态"
              value={monitorFilter}
              onChange={(e) => filterSetter(setMonitorFilter)(e.target.value as MonitorFilter)}
            >
              <option value="all">全部赛事</option>
              <option value="monitored">已监控</option>
              <option value="unmonitored">未监控</option>
            </select>
            <label className="radar-check">
              <input
                type="checkbox"
                checked={pairedOnly}
                onChange={(e) => changePairedOnly(e.target.checked)}
              />
              只看至少两平台都有
            </label>
          </>
        )}
        <PanelModeChoice layout={props.layout} onLayout={props.onLayout} />
      </div>
      {[leagues.error, pairedError].map(
        (text) =>
          text && (
            <p key={text} className="radar-error radar-inline-error">
              {text}
            </p>
          ),
      )}
      {missed !== null && (
        <p className="radar-error radar-inline-error">
          {monitoredOnly && !monitored.has(missed) ? (
            "这场比赛不在我的监控里，可到“赛事行情”中查看。"
          ) : (
            <>
              这场比赛被当前筛选条件隐藏。
              <button
                type="button"
                className="text-button"
                onClick={() => {
                  clearFilters();
                  setLocate({ id: missed });
                }}
              >
                清空筛选并定位
              </button>
            </>
          )}
          <button type="button" className="text-button" onClick={() => setMissed(null)}>
            知道了
          </button>
        </p>
      )}
      <div className="radar-listbar">
        <span>{listBarText(props, filtered.length)}</span>
        {filtersActive && (
          <button type="button" className="text-button" onClick={clearFilters}>
            清空筛选
          </button>
        )}
        {monitoredOnly ? (
          <button type="button" className="secondary-button" onClick={props.onAdd}>
            添加监控赛事
          </button>
        ) : (
          <button
            type="button"
            className="secondary-button"
            disabled={bulk.length === 0}
            onClick={() =>
              setMonitored(
                bulk.map((item) => item.id),
                true,
              )
            }
          >
            监控筛选出的 {bulk.length} 场
          </button>
        )}
        <button
          type="button"
          className="secondary-button"
          disabled={!directoryLoaded || monitored.size === 0}
          title={directoryLoaded ? undefined : "目录同步完成后可清空全部监控"}
          onClick={() => setMonitored([...monitored], false)}
        >
          清空监控
        </button>
      </div>
      <PanelDock
        layout={props.layout}
        onLayout={props.onLayout}
        opportunities={props.opportunities}
        now={now}
        onLocate={onLocate}
      >
        {list}
      </PanelDock>
      <footer className="radar-footer">
        {pageCount > 1 ? (
          <span className="radar-pager">
            <button
              type="button"
              className="text-button"
              disabled={shownPage === 0}
              onClick={() => setPage(shownPage - 1)}
            >
              上一页
            </button>
            {`${shownPage + 1} / ${pageCount} 页`}
            <button
              type="button"
              className="text-button"
              disabled={shownPage === pageCount - 1}
              onClick={() => setPage(shownPage + 1)}
            >
              下一页
            </button>
            {directoryLoaded ? "" : " · 后台继续加载"}
          </span>
        ) : (
          <span>
            {directoryLoaded
              ? `共 ${filtered.length} 场`
              : `已显示 ${filtered.length} 场 · 后台继续加载`}
          </span>
        )}
        <span>{LIST_HINT}</span>
      </footer>
    </div>
  );
}

function listBarText(props: EventListProps, count: number): string {
  if (props.directoryLoaded) {
    return `${props.monitoredOnly ? "当前显示" : "筛选出"} ${count} 场 · 已选监控 ${props.monitored.size} 场`;
  }
  if (props.directoryReady) return `已显示 ${count} 场 · 其余赛事和监控数量后台加载中`;
  return "正在读取赛事目录…";
}
