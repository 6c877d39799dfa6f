// The pages "赛事行情" and "我的监控": the upcoming events with their odds, 200 rows to a page,
// filtered by day, period, text, league and monitoring; the league name of a row toggles its
// monitoring. On "我的监控" only monitored events are listed and nothing of the filters is stored.

import { useCallback } from "react";
import type { AccountStorage } from "../auth/accountStorage";
import { Segmented } from "../components/Segmented";
import { SpacerRow } from "../components/SpacerRow";
import { useRowWindow } from "../components/useRowWindow";
import { platformName, type PlatformId } from "../display/labels";
import { LeagueFilterDialog } from "../leagues/LeagueFilterDialog";
import { DEFAULT_LEAGUE_RECORD } from "../leagues/leagueRecord";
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
import type { DayFilter, MonitorFilter } from "./listFilter";
import { PAGE_SIZE, useListFilters } from "./useListFilters";
import { useLocate } from "./useLocate";

export { EVENTS_OPTION_ITEM, PAGE_SIZE, PAIRED_NOT_STORED_TEXT } from "./useListFilters";

/** A row's height before one has been measured, px. */
const ROW_HEIGHT_PX = 50;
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

export function EventList(props: EventListProps) {
  const { now, monitored, monitoredOnly, directoryLoaded, setMonitored } = props;
  const f = useListFilters(props);
  const rows = useRowWindow(f.pageItems.length, ROW_HEIGHT_PX);
  const located = useLocate(f.filtered, f.page, f.setPage, rows.scrollTo);
  const toggle = useCallback((id: string, on: boolean) => setMonitored([id], on), [setMonitored]);
  const columns = 7 + props.platforms.length;

  const list = (
    <section
      ref={rows.scrollBox}
      className={props.boardShown ? "odds-region" : "odds-region paused"}
      aria-label={monitoredOnly ? "我的监控" : "赛事行情"}
    >
      {f.pageItems.length > 0 ? (
        <table className="odds-table">
          {/* Fixed widths: the columns keep their places whichever rows are built. */}
          <colgroup>
            <col className="odds-col-index" />
            <col className="odds-col-league" />
            <col className="odds-col-time" />
            <col />
            <col className="odds-col-line" />
            <col className="odds-col-odds" />
            {props.platforms.map((id) => (
              <col key={id} className="odds-col-odds" />
            ))}
            <col className="odds-col-total" />
          </colgroup>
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
          <tbody ref={rows.rowsBox}>
            <SpacerRow height={rows.before} columns={columns} />
            {f.pageItems.slice(rows.start, rows.end).map((item, i) => (
              <EventRow
                key={item.id}
                item={item}
                index={f.page * PAGE_SIZE + rows.start + i + 1}
                match={props.matches.get(item.id)}
                period={f.period}
                platforms={props.platforms}
                monitored={monitored.has(item.id)}
                monitorable={isMonitorable(item, now)}
                located={located.flashing === item.id}
                boardLoaded={props.boardLoaded}
                minTotal={props.minTotal}
                minLow={props.minLow}
                onToggle={toggle}
              />
            ))}
            <SpacerRow height={rows.after} columns={columns} />
          </tbody>
        </table>
      ) : (
        <EmptyList
          directoryLoaded={directoryLoaded}
          monitoredOnly={monitoredOnly}
          nothingMonitored={monitored.size === 0}
          hiddenByLeague={f.hiddenByLeague}
          onAdd={props.onAdd}
          onShowAllLeagues={() => f.setLeagues(DEFAULT_LEAGUE_RECORD)}
        />
      )}
    </section>
  );

  return (
    <div className="events-page">
      <div className="radar-subbar radar-filters">
        <Segmented<DayFilter>
          label="开赛日期"
          value={f.day}
          onChange={f.setDay}
          options={[
            { value: "today", content: "今日" },
            { value: "early", content: "早盘" },
            { value: "all", content: "全部" },
          ]}
        />
        <Segmented<Period>
          label="时期"
          value={f.period}
          onChange={f.setPeriod}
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
          value={f.search}
          onChange={(e) => f.setSearch(e.target.value)}
        />
        <LeagueFilterDialog
          record={f.leagues.record}
          choices={f.choices}
          events={f.upcoming}
          onConfirm={f.setLeagues}
        />
        {!monitoredOnly && (
          <>
            <select
              aria-label="监控状态"
              value={f.monitorFilter}
              onChange={(e) => f.setMonitorFilter(e.target.value as MonitorFilter)}
            >
              <option value="all">全部赛事</option>
              <option value="monitored">已监控</option>
              <option value="unmonitored">未监控</option>
            </select>
            <label className="radar-check">
              <input
                type="checkbox"
                checked={f.pairedOnly}
                onChange={(e) => f.setPairedOnly(e.target.checked)}
              />
              只看至少两平台都有
            </label>
          </>
        )}
        <PanelModeChoice layout={props.layout} onLayout={props.onLayout} />
      </div>
      {[f.leagues.error, f.pairedError].map(
        (text) =>
          text && (
            <p key={text} className="radar-error radar-inline-error">
              {text}
            </p>
          ),
      )}
      {located.missed !== null && (
        <p className="radar-error radar-inline-error">
          {monitoredOnly && !monitored.has(located.missed) ? (
            "这场比赛不在我的监控里，可到“赛事行情”中查看。"
          ) : (
            <>
              这场比赛被当前筛选条件隐藏。
              <button
                type="button"
                className="text-button"
                onClick={() => {
                  f.clearFilters();
                  located.locate(located.missed as string);
                }}
              >
                清空筛选并定位
              </button>
            </>
          )}
          <button type="button" className="text-button" onClick={located.clearMissed}>
            知道了
          </button>
        </p>
      )}
      <div className="radar-listbar">
        <span>{listBarText(props, f.filtered.length)}</span>
        {f.filtersActive && (
          <button type="button" className="text-button" onClick={f.clearFilters}>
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
            disabled={f.bulk.length === 0}
            onClick={() =>
              setMonitored(
                f.bulk.map((item) => item.id),
                true,
              )
            }
          >
            监控筛选出的 {f.bulk.length} 场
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
        onLocate={located.locate}
      >
        {list}
      </PanelDock>
      <footer className="radar-footer">
        {f.pageCount > 1 ? (
          <span className="radar-pager">
            <button
              type="button"
              className="text-button"
              disabled={f.page === 0}
              onClick={() => f.setPage(f.page - 1)}
            >
              上一页
            </button>
            {`${f.page + 1} / ${f.pageCount} 页`}
            <button
              type="button"
              className="text-button"
              disabled={f.page === f.pageCount - 1}
              onClick={() => f.setPage(f.page + 1)}
            >
              下一页
            </button>
            {directoryLoaded ? "" : " · 后台继续加载"}
          </span>
        ) : (
          <span>
            {directoryLoaded
              ? `共 ${f.filtered.length} 场`
              : `已显示 ${f.filtered.length} 场 · 后台继续加载`}
          </span>
        )}
        <span>{LIST_HINT}</span>
      </footer>
    </div>
  );
}

function listBarText(props: EventListProps, count: number): string {
  if (props.directoryLoaded) {
    return `${props.monitoredOnly ? "当前显示" : "筛选出"}${count} 场 · 已选监控 ${props.monitored.size} 场`;
  }
  if (props.directoryReady) return `已显示 ${count} 场 · 其余赛事和监控数量后台加载中`;
  return "正在读取赛事目录…";
}
