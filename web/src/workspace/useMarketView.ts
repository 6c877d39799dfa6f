// Everything the workspace's pages read of the market, derived at each render from the store,
// the settings and the monitored ids: the listed items and board matches without hidden
// platforms, the monitored set that counts now, the qualifying opportunities and the status.

import { useMemo, useState } from "react";
import type { PlatformId } from "../display/labels";
import { lastPassedKickoff } from "../events/listFilter";
import { effectiveMonitored } from "../events/monitoring";
import type { BoardMatch } from "../market/board";
import { eventItems, groupDirectory, type EventItem, type GroupMap } from "../market/groups";
import { scopeOpportunities, type ScopedOpportunities } from "../market/opportunities";
import { createOpportunityEvaluator } from "../market/opportunityEvaluator";
import { hiddenPlatformFilter } from "../settings/hiddenPlatforms";
import { accountPlatforms, visiblePlatforms, type RadarSettings } from "../settings/settings";
import type { WorkspaceMarket } from "./market";
import { workspaceStatus, type Status } from "./status";

export interface MarketView {
  /** The store's time, or the local clock while there is no store. */
  readonly now: number;
  readonly groups: GroupMap | null;
  /** Every event item by id, hidden platforms included. */
  readonly allItems: ReadonlyMap<string, EventItem>;
  /** The listed items: without hidden platforms. */
  readonly items: readonly EventItem[];
  readonly matches: ReadonlyMap<string, BoardMatch>;
  readonly accountPlatforms: readonly PlatformId[];
  readonly platforms: readonly PlatformId[];
  readonly directoryReady: boolean;
  readonly directoryLoaded: boolean;
  readonly boardLoaded: boolean;
  /** Loaded and its display not paused: only then do opportunities exist. */
  readonly boardShown: boolean;
  readonly monitored: ReadonlySet<string>;
  readonly scoped: ScopedOpportunities;
  readonly status: Status;
}

const NO_ITEMS: readonly EventItem[] = [];
const NO_MATCHES: ReadonlyMap<string, BoardMatch> = new Map();

export function useMarketView(
  feed: WorkspaceMarket | null,
  settings: RadarSettings,
  monitoredIds: readonly string[],
  health: Status | null,
): MarketView {
  const filter = useMemo(
    () => hiddenPlatformFilter(settings.hiddenSources),
    [settings.hiddenSources],
  );
  const groups = feed ? groupDirectory(feed.directory) : null;
  const all = groups ? eventItems(groups) : NO_ITEMS;
  const allItems = useMemo(() => new Map(all.map((item) => [item.id, item])), [all]);
  const items = filter.items(all);
  const listed = useMemo(
    () => (items === all ? null : new Map(items.map((item) => [item.id, item]))),
    [items, all],
  );
  const matches = feed ? filter.matches(feed.board.matches) : NO_MATCHES;

  const now = feed ? feed.now : Date.now();
  // Kept as the same lists while their content stays, so memoised rows need not redraw.
  const sourcesKey = feed ? feed.sources.join(",") : null;
  const ownPlatforms = useMemo(
    () => accountPlatforms(sourcesKey === null ? null : sourcesKey.split(",")),
    [sourcesKey],
  );
  const platforms = useMemo(
    () => visiblePlatforms(ownPlatforms, settings.hiddenSources),
    [ownPlatforms, settings.hiddenSources],
  );
  const directoryReady = feed?.directoryReady ?? false;
  const directoryLoaded = feed?.directoryLoaded ?? false;
  const boardLoaded = feed?.board.loaded ?? false;
  const boardShown = boardLoaded && !(feed?.boardDisplay.paused ?? false);

  // Whether an item counts depends on the clock only through its kickoff having passed: with no
  // kickoff between the latest passed one and now, that kickoff serves as the time, and the set
  // keeps its identity from render to render until another kickoff passes.
  const passed = lastPassedKickoff(all, now);
  const monitored = useMemo(
    () => effectiveMonitored(monitoredIds, allItems, listed, passed),
    [monitoredIds, allItems, listed, passed],
  );
  // Keeps each match's rows between renders and pairs again only the matches that changed.
  const [evaluator] = useState(createOpportunityEvaluator);
  const scoped = boardShown
    ? evaluator.evaluate(items, matches, now, settings, monitored)
    : scopeOpportunities([], settings, monitored, now);

  const status = workspaceStatus({
    hasStore: feed !== null,
    connecting: feed?.live.status === "connecting",
    directoryReady,
    directoryLoaded,
    boardAvailable: feed?.board.available ?? false,
    boardLoaded,
    boardPaused: feed?.boardDisplay.paused ?? false,
    boardError: feed?.board.error ?? "",
    storeError: feed?.error ?? "",
    visiblePlatforms: platforms.length,
    matchCount: matches.size,
    health,
  });

  return {
    now,
    groups,
    allItems,
    items,
    matches,
    accountPlatforms: ownPlatforms,
    platforms,
    directoryReady,
    directoryLoaded,
    boardLoaded,
    boardShown,
    monitored,
    scoped,
    status,
  };
}
