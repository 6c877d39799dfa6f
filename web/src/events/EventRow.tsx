// One event of the list: its league (a press toggles monitoring), kickoff, teams, the displayed
// handicap line with each visible platform's odds, the best odds and the best total.

import { memo } from "react";
import { LeagueTag } from "../components/LeagueTag";
import { formatOdds, formatTotal, kickoffParts } from "../display/format";
import { platformName, type PlatformId } from "../display/labels";
import type { BoardLine, BoardMatch, Period } from "../market/board";
import type { EventItem } from "../market/groups";
import { meetsThresholds } from "../market/opportunities";
import { TeamName } from "../teams/TeamName";
import { displayedLine, givingSide, isBestOdds, lineSummary, lineText, type Side } from "./lines";

export interface EventRowProps {
  item: EventItem;
  /** Place in the whole filtered list, from 1. */
  index: number;
  match: BoardMatch | undefined;
  period: Period;
  platforms: readonly PlatformId[];
  monitored: boolean;
  monitorable: boolean;
  located: boolean;
  boardLoaded: boolean;
  minTotal: number;
  minLow: number;
  onToggle: (id: string, on: boolean) => void;
}

const OFF_TOOLTIP = "报价暂停或超过 3 分钟未更新";

function pickTooltip(item: EventItem, monitored: boolean, monitorable: boolean): string {
  if (monitored) return "已监控，点击联赛名称取消";
  if (monitorable) return "点击联赛名称加入监控";
  if (item.paired) return "已开赛或开赛时间待定，不能监控";
  return "只有一个平台，无法比较水位，不能监控";
}

export const EventRow = memo(function EventRow(props: EventRowProps) {
  const { item, match, period, platforms, monitored, monitorable } = props;
  const kickoff = kickoffParts(item.kickoffAt);
  const value = displayedLine(match, period);
  const giving = value === null ? null : givingSide(value);
  const className = [monitored && "monitored", props.located && "located"]
    .filter(Boolean)
    .join(" ");

  return (
    <tr id={`ev-${item.id}`} className={className || undefined}>
      <td className="odds-index">{props.index}</td>
      <td>
        <button
          type="button"
          className="league-pick"
          disabled={!monitored && !monitorable}
          aria-pressed={monitored}
          aria-label={`${monitored ? "取消监控 " : "监控 "}${item.home} 对 ${item.away}`}
          title={pickTooltip(item, monitored, monitorable)}
          onClick={() => props.onToggle(item.id, !monitored)}
        >
          <LeagueTag name={item.league} />
        </button>
      </td>
      <td className="odds-time">
        <span>{kickoff.date}</span>
        <span>{kickoff.time}</span>
      </td>
      <td className="odds-teams">
        <TeamName name={item.home} league={item.league} giving={giving === "home"} />
        <TeamName name={item.away} league={item.league} giving={giving === "away"} />
      </td>
      {match && value !== null ? (
        <Quotes {...props} match={match} value={value} />
      ) : (
        <td className="odds-note" colSpan={3 + platforms.length}>
          {noteText(item, props.boardLoaded)}
        </td>
      )}
    </tr>
  );
});

function noteText(item: EventItem, boardLoaded: boolean): string {
  if (!item.paired) return "仅" + platformName(item.members[0]?.source ?? "");
  return boardLoaded ? "暂无报价" : "读取中…";
}

function Quotes({
  match,
  period,
  value,
  platforms,
  minTotal,
  minLow,
}: EventRowProps & { match: BoardMatch; value: number }) {
  const summary = lineSummary(match, period, value);
  const hit = meetsThresholds(summary.total, summary.low, { minTotal, minLow });
  return (
    <>
      <td className="odds-line">{lineText(value)}</td>
      <td className="odds-best">
        <span>{summary.bestHome === null ? "—" : formatOdds(summary.bestHome)}</span>
        <span>{summary.bestAway === null ? "—" : formatOdds(summary.bestAway)}</span>
      </td>
      {platforms.map((platform) => {
        const line = summary.lines.find((l) => l.source === platform);
        return (
          <td key={platform} className="odds-platform">
            <Odds lines={summary.lines} line={line} side="home" />
            <Odds lines={summary.lines} line={line} side="away" />
          </td>
        );
      })}
      <td className={hit ? "odds-total hit" : "odds-total"}>
        {summary.total === null ? "" : formatTotal(summary.total)}
      </td>
    </>
  );
}

function Odds({
  lines,
  line,
  side,
}: {
  lines: readonly BoardLine[];
  line: BoardLine | undefined;
  side: Side;
}) {
  const value = line?.[side] ?? null;
  if (line === undefined || value === null) return <span className="odds-empty">—</span>;
  if (!line.ok) {
    return (
      <span className="off" title={OFF_TOOLTIP}>
        {formatOdds(value)}
      </span>
    );
  }
  return (
    <span className={isBestOdds(lines, line, side) ? "best" : undefined}>{formatOdds(value)}</span>
  );
}
