import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useOpportunityAlerts } from "../alerts/useOpportunityAlerts";
import { useAccount } from "../auth/account";
import { useStoredFlag } from "../auth/storedItem";
import { WorkspaceClockContext } from "../components/AgeTicker";
import { Icon } from "../components/Icon";
import { TitleBrand, WindowControls, dragRegion } from "../components/TitleBar";
import { formatTotal } from "../display/format";
import { PAGE_TITLES, type PageId } from "../display/labels";
import { EventList } from "../events/EventList";
import { carryOver, changeMonitored } from "../events/monitoring";
import { sourceHealthNotices } from "../market/health";
import type { GroupMap } from "../market/groups";
import type { PanelOpportunities } from "../opportunities/OpportunityPanel";
import { OpportunityPage } from "../opportunities/OpportunityPage";
import { usePanelLayout } from "../opportunities/usePanelLayout";
import { SettingsPage } from "../settings/SettingsPage";
import { SETTINGS_SAVED_TEXT, type OpportunityScope } from "../settings/settings";
import { useMonitoredIds } from "../settings/useMonitoredIds";
import { useRadarSettings } from "../settings/useRadarSettings";
import type { MarketFeed } from "./market";
import { useMarketFeed } from "./marketFeed";
import { ScreenBoundary } from "./ScreenBoundary";
import { Sidebar } from "./Sidebar";
import { SIDEBAR_ITEM, SIDEBAR_KEY, SIDEBAR_NOT_STORED_TEXT } from "./sidebarFlag";
import { healthStatus, type Status } from "./status";
import { useMarketView } from "./useMarketView";
import { useReevaluation } from "./useReevaluation";

// The signed-in market workspace: title bar, sidebar, the current page and the notice line. It
// holds the account's stored choices (settings, monitored events, panel layout, sidebar flag),
// derives what the pages show from the market store, and raises the new-opportunity alerts.

export function Workspace() {
  const { session } = useAccount();
  return <WorkspaceFrame {...useMarketFeed(session)} />;
}

const BOARD_CHECK_MS = 2_000;
const NO_MONITORED_TEXT = "还没有选择监控的赛事，可在列表中点击联赛名称加入，或切换到“全市场”。";

const sameStatus = (a: Status | null, b: Status | null) =>
  a?.tone === b?.tone && a?.text === b?.text;

export function WorkspaceFrame({ feed, restart, refused }: MarketFeed) {
  const { session, storage, logout } = useAccount();
  const [page, setPage] = useState<PageId>("events");
  const [notice, setNotice] = useState("");
  const [health, setHealth] = useState<Status | null>(null);
  const [, setTicks] = useState(0);
  const [sidebarHidden, setSidebarHidden] = useStoredFlag(storage, SIDEBAR_ITEM, SIDEBAR_KEY);
  const [settings, changeSettings] = useRadarSettings(storage, setNotice);
  const [monitoredIds, storeMonitored] = useMonitoredIds(storage, setNotice);
  const [layout, changeLayout] = usePanelLayout(storage, setNotice);

  const view = useMarketView(feed, settings, monitoredIds, health);
  const { now, scoped, directoryLoaded } = view;
  // A refused platform list leaves no store; the user may try again after it was corrected.
  const status: Status = refused ? { tone: "bad", text: refused } : view.status;
  const platforms = view.platforms;

  // The board display check and the health notices, every 2 s and at once for a new store or a
  // new choice of platforms; each round also re-renders, so ages and kickoffs move on.
  useEffect(() => {
    if (!feed) return;
    const check = () => {
      feed.checkBoardDisplay();
      const next = healthStatus(sourceHealthNotices(feed.health, feed.now, platforms));
      setHealth((current) => (sameStatus(current, next) ? current : next));
      setTicks((n) => n + 1);
    };
    check();
    const timer = setInterval(check, BOARD_CHECK_MS);
    return () => clearInterval(timer);
  }, [feed, platforms]);

  const rerender = useCallback(() => setTicks((n) => n + 1), []);
  useReevaluation(feed, view.items, view.matches, settings.withinMinutes, now, rerender);

  // Monitoring changes read the latest render's values, so the operation itself never changes
  // and the memoised rows do not redraw for it.
  const latest = useRef({ monitoredIds, view, storeMonitored });
  latest.current = { monitoredIds, view, storeMonitored };
  const setMonitored = useCallback((ids: readonly string[], on: boolean) => {
    const { monitoredIds, view, storeMonitored } = latest.current;
    const change = changeMonitored(
      monitoredIds,
      ids,
      on,
      view.directoryLoaded,
      view.allItems,
      view.now,
    );
    // A failed write has shown its own notice, which must stay visible.
    if (storeMonitored(change.ids) && change.notice !== null) setNotice(change.notice);
  }, []);

  // Carry the monitored ids over to the new grouping whenever it changes once fully loaded.
  const previousGroups = useRef<GroupMap | null>(null);
  useEffect(() => {
    const groups = view.groups;
    if (!groups || !directoryLoaded) return;
    const { monitoredIds, storeMonitored } = latest.current;
    const next = carryOver(monitoredIds, groups, previousGroups.current);
    previousGroups.current = groups;
    if (next.length !== monitoredIds.length || next.some((id, i) => id !== monitoredIds[i]))
      storeMonitored(next);
  }, [view.groups, directoryLoaded]);

  const highlight = useOpportunityAlerts({
    directoryLoaded,
    boardUsable: view.boardShown,
    rows: scoped.rows,
    settings,
    monitored: monitoredIds,
    now: () => (feed ? feed.now : Date.now()),
    notify: setNotice,
  });

  const clock = useMemo(
    () => ({ renderedAt: now, now: () => (feed ? feed.now : Date.now()) }),
    [now, feed],
  );

  const toggleSidebar = () => {
    if (!setSidebarHidden(!sidebarHidden)) setNotice(SIDEBAR_NOT_STORED_TEXT);
  };
  const onScope = useCallback(
    (scope: OpportunityScope) => changeSettings({ ...settings, scope }),
    [changeSettings, settings],
  );

  const ready = view.directoryReady && view.boardLoaded;
  const suffix = directoryLoaded ? "" : "+";
  const opportunities: PanelOpportunities = {
    rows: scoped.rows,
    all: scoped.allRows.length,
    monitored: scoped.monitoredRows.length,
    suffix,
    scope: settings.scope,
    highlight,
    onScope,
    message:
      !ready || status.tone === "bad"
        ? status.text
        : settings.scope === "monitored" && view.monitored.size === 0
          ? NO_MONITORED_TEXT
          : null,
    empty: `暂时没有总水 ≥ ${formatTotal(settings.minTotal)}、低水 ≥ ${formatTotal(settings.minLow)} 的组合`,
  };

  const content = (() => {
    switch (page) {
      case "events":
      case "monitor":
        return (
          <EventList
            key={page}
            items={view.items}
            platforms={view.platforms}
            now={now}
            matches={view.matches}
            boardLoaded={view.boardLoaded}
            boardShown={view.boardShown}
            monitored={view.monitored}
            minTotal={settings.minTotal}
            minLow={settings.minLow}
            storage={storage}
            directoryReady={view.directoryReady}
            directoryLoaded={directoryLoaded}
            setMonitored={setMonitored}
            monitoredOnly={page === "monitor"}
            onAdd={() => setPage("events")}
            layout={layout}
            onLayout={changeLayout}
            opportunities={opportunities}
          />
        );
      case "radar":
        return (
          <OpportunityPage
            scoped={scoped}
            settings={settings}
            highlight={highlight}
            ready={ready}
            complete={directoryLoaded}
            monitoredCount={view.monitored.size}
            status={status}
            platforms={view.platforms}
            now={now}
            onScope={onScope}
            onOpen={setPage}
          />
        );
      case "settings":
        return (
          <SettingsPage
            settings={settings}
            platforms={view.accountPlatforms}
            onSave={(next) => changeSettings(next, SETTINGS_SAVED_TEXT)}
          />
        );
    }
  })();

  return (
    <WorkspaceClockContext.Provider value={clock}>
      <div className={sidebarHidden ? "radar-shell sidebar-hidden" : "radar-shell"}>
        <header className="titlebar" {...dragRegion}>
          <button
            type="button"
            className="titlebar-toggle"
            aria-label={sidebarHidden ? "显示左栏" : "隐藏左栏"}
            title={sidebarHidden ? "显示左栏" : "隐藏左栏"}
            aria-pressed={sidebarHidden}
            onClick={toggleSidebar}
          >
            <Icon name="sidebar" />
          </button>
          <TitleBrand context={PAGE_TITLES[page]} />
          {sidebarHidden && (
            <button
              type="button"
              className={`titlebar-status ${status.tone}`}
              role="status"
              title="显示左栏查看菜单和详情"
              onClick={toggleSidebar}
            >
              <span>{status.text}</span>
            </button>
          )}
          <div className="account-identity" {...dragRegion}>
            <span {...dragRegion}>{session.user.username}</span>
            <button type="button" className="text-button" onClick={logout}>
              退出登录
            </button>
          </div>
          <WindowControls look="icons" />
        </header>
        {!sidebarHidden && (
          <Sidebar
            page={page}
            onPage={setPage}
            platforms={view.platforms}
            radarCount={`${ready ? `${scoped.allRows.length}${suffix}` : "—"} 组`}
            radarTooltip={
              directoryLoaded
                ? "全市场达标组合数，同一赛事可有多组"
                : "已加载的达标组合数，其余赛事仍在后台加载"
            }
            monitorCount={`${directoryLoaded ? view.monitored.size : "—"} 场`}
            status={status}
            onRestart={restart}
            alertOn={settings.alert}
            onToggleAlert={() => changeSettings({ ...settings, alert: !settings.alert })}
          />
        )}
        <main className="radar-content">
          {/* The page scrolls inside; the notice stays put above the content's bottom. */}
          <div className="radar-scroll">
            <ScreenBoundary key={page} onError={setNotice}>
              {content}
            </ScreenBoundary>
          </div>
          {notice && (
            <div className="notice">
              <span>{notice}</span>
              <button type="button" aria-label="关闭提示" onClick={() => setNotice("")}>
                <Icon name="close" size={14} />
              </button>
            </div>
          )}
        </main>
      </div>
    </WorkspaceClockContext.Provider>
  );
}
