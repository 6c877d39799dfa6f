// The event list's filters and paging: the upcoming items, the league choices, the filtered
// items and the page on screen. Each list is kept until one of its own inputs changes, so a
// render that only moves the clock on (the workspace's 2 s round) filters nothing again: the
// clock reaches the lists only through the latest kickoff that has passed and the service day.

import { useMemo, useState } from "react";
import type { AccountStorage } from "../auth/accountStorage";
import { useStoredFlag } from "../auth/storedItem";
import { leagueChoices, searchQuery, type LeagueChoice } from "../leagues/categories";
import { DEFAULT_LEAGUE_RECORD, acceptsAll, acceptsEvent } from "../leagues/leagueRecord";
import { useLeagueFilter, type LeagueFilterState } from "../leagues/useLeagueFilter";
import type { Period } from "../market/board";
import type { EventItem } from "../market/groups";
import { serviceDayNumber } from "./lines";
import { filterEvents, lastPassedKickoff, type DayFilter, type MonitorFilter } from "./listFilter";

export const PAGE_SIZE = 200;
export const EVENTS_OPTION_ITEM = "radar.events.v1";
export const PAIRED_NOT_STORED_TEXT =
  "“只看至少两平台都有”已生效，但未能保存；下次打开需要重新选择。";

export interface ListInputs {
  readonly items: readonly EventItem[];
  readonly now: number;
  readonly monitored: ReadonlySet<string>;
  readonly monitoredOnly: boolean;
  readonly storage: AccountStorage;
}

export interface ListFilters {
  readonly search: string;
  readonly setSearch: (text: string) => void;
  readonly day: DayFilter;
  readonly setDay: (day: DayFilter) => void;
  readonly period: Period;
  readonly setPeriod: (period: Period) => void;
  readonly monitorFilter: MonitorFilter;
  readonly setMonitorFilter: (filter: MonitorFilter) => void;
  readonly pairedOnly: boolean;
  readonly setPairedOnly: (on: boolean) => void;
  /** The paired-only write failure, or null. */
  readonly pairedError: string | null;
  readonly leagues: LeagueFilterState;
  readonly setLeagues: LeagueFilterState["change"];
  /** Not kicked off (on "我的监控" only the monitored ones): what the league dialog offers. */
  readonly upcoming: readonly EventItem[];
  readonly choices: readonly LeagueChoice[];
  /** After every filter, the league filter last. */
  readonly filtered: readonly EventItem[];
  /** How many the league filter alone removed (0 while it accepts everything). */
  readonly hiddenByLeague: number;
  /** Monitorable and not monitored, over every page (empty on "我的监控"). */
  readonly bulk: readonly EventItem[];
  readonly filtersActive: boolean;
  readonly clearFilters: () => void;
  /** From 0, always within the page count. */
  readonly page: number;
  readonly pageCount: number;
  readonly setPage: (page: number) => void;
  readonly pageItems: readonly EventItem[];
}

export function useListFilters({
  items,
  now,
  monitored,
  monitoredOnly,
  storage,
}: ListInputs): ListFilters {
  const [search, setSearchText] = useState("");
  const [day, setDayFilter] = useState<DayFilter>("all");
  const [period, setPeriod] = useState<Period>("FT");
  const [monitorFilter, setMonitorState] = useState<MonitorFilter>("all");
  const [pairedOnly, storePairedOnly] = useStoredFlag(
    monitoredOnly ? null : storage,
    EVENTS_OPTION_ITEM,
    "pairedOnly",
  );
  const [pairedError, setPairedError] = useState<string | null>(null);
  const leagues = useLeagueFilter(monitoredOnly ? null : storage);
  const [pageIndex, setPage] = useState(0);

  // Every filter change but the period's goes back to the first page.
  const firstPage =
    <T>(set: (value: T) => void) =>
    (value: T) => {
      set(value);
      setPage(0);
    };
  // The notice follows the write: it stays until a later write succeeds.
  const setPairedOnly = (on: boolean) => {
    setPage(0);
    setPairedError(storePairedOnly(on) ? null : PAIRED_NOT_STORED_TEXT);
  };

  // Items without a kickoff, or kicking off after the latest passed one, have not started.
  const passed = lastPassedKickoff(items, now);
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
  const today = day === "all" ? 0 : serviceDayNumber(now);
  const preFiltered = useMemo(
    () => filterEvents(upcoming, { pairedOnly, day, monitorFilter, query, today }, monitored),
    [upcoming, pairedOnly, day, monitorFilter, query, today, monitored],
  );
  const record = leagues.record;
  const allLeagues = acceptsAll(record);
  const filtered = useMemo(
    () =>
      allLeagues ? preFiltered : preFiltered.filter((item) => acceptsEvent(record, item.event)),
    [preFiltered, allLeagues, record],
  );
  // Every upcoming item has its kickoff after now, so a known kickoff makes it monitorable.
  const bulk = useMemo(
    () =>
      monitoredOnly
        ? []
        : filtered.filter(
            (item) => item.paired && item.kickoffAt !== null && !monitored.has(item.id),
          ),
    [filtered, monitoredOnly, monitored],
  );

  // The page index itself is clamped, so the list does not jump back to an old page when it
  // grows again.
  const pageCount = Math.max(1, Math.ceil(filtered.length / PAGE_SIZE));
  const page = Math.min(pageIndex, pageCount - 1);
  if (page !== pageIndex) setPage(page);
  const pageItems = useMemo(
    () => filtered.slice(page * PAGE_SIZE, (page + 1) * PAGE_SIZE),
    [filtered, page],
  );

  const setLeagues = firstPage(leagues.change);
  const clearFilters = () => {
    setSearchText("");
    setDayFilter("all");
    setMonitorState("all");
    setPairedOnly(false);
    // The default even when the record accepts everything now: its known names would still
    // decide once new leagues are hidden.
    leagues.change(DEFAULT_LEAGUE_RECORD);
    setPage(0);
  };

  return {
    search,
    setSearch: firstPage(setSearchText),
    day,
    setDay: firstPage(setDayFilter),
    period,
    setPeriod,
    monitorFilter,
    setMonitorFilter: firstPage(setMonitorState),
    pairedOnly,
    setPairedOnly,
    pairedError,
    leagues,
    setLeagues,
    upcoming,
    choices,
    filtered,
    hiddenByLeague: preFiltered.length - filtered.length,
    bulk,
    filtersActive:
      query !== "" || day !== "all" || monitorFilter !== "all" || pairedOnly || !allLeagues,
    clearFilters,
    page,
    pageCount,
    setPage,
    pageItems,
  };
}
