// The page "盘口机会": the rules in force, the scope choice with both counts, the table of
// qualifying opportunities of the current scope and a footer on what is shown.

import { memo } from "react";
import { LeagueTag } from "../components/LeagueTag";
import { Segmented } from "../components/Segmented";
import { SpacerRow } from "../components/SpacerRow";
import { useRowWindow } from "../components/useRowWindow";
import { formatTotal, kickoffParts, periodText, withinText } from "../display/format";
import { platformName, type PageId, type PlatformId } from "../display/labels";
import { givingSide, lineText } from "../events/lines";
import type { OpportunityRow, ScopedOpportunities } from "../market/opportunities";
import type { Highlight } from "../alerts/highlight";
import type { OpportunityScope, RadarSettings } from "../settings/settings";
import { TeamName } from "../teams/TeamName";
import type { Status } from "../workspace/status";
import { RowAge, SideOdds, countShown } from "./parts";

/** A row's height before one has been measured, px. */
const ROW_HEIGHT_PX = 58;

export interface OpportunityPageProps {
  scoped: ScopedOpportunities;
  settings: RadarSettings;
  highlight: Highlight;
  /** The directory is on screen and the board loaded. */
  ready: boolean;
  /** The directory is fully loaded. */
  complete: boolean;
  /** Size of the effective monitored set. */
  monitoredCount: number;
  status: Status;
  platforms: readonly PlatformId[];
  now: number;
  onScope: (scope: OpportunityScope) => void;
  onOpen: (page: PageId) => void;
}

export function OpportunityPage(props: OpportunityPageProps) {
  const { scoped, settings, highlight, ready, complete, status, now } = props;
  const suffix = complete ? "" : "+";
  const monitoredCount = complete ? String(props.monitoredCount) : "—";
  const rows = scoped.rows;
  // Only the rows in view are built: the table may hold thousands.
  const view = useRowWindow(rows.length, ROW_HEIGHT_PX);

  return (
    <div className="radar-page">
      <div className="radar-subbar radar-rules">
        <span>
          总水 <b>≥ {formatTotal(settings.minTotal)}</b>
        </span>
        <span>
          低水 <b>≥ {formatTotal(settings.minLow)}</b>
        </span>
        <span>{withinText(settings.withinMinutes)}</span>
        <button type="button" className="text-button" onClick={() => props.onOpen("settings")}>
          修改条件
        </button>
      </div>
      <div className="radar-tabs">
        <Segmented<OpportunityScope>
          label="机会范围"
          value={settings.scope}
          onChange={props.onScope}
          options={[
            {
              value: "all",
              content: (
                <>
                  全市场达标 <b>{countShown(scoped.allRows.length, ready, suffix)}</b> 组
                </>
              ),
            },
            {
              value: "monitored",
              content: (
                <>
                  监控内达标 <b>{countShown(scoped.monitoredRows.length, ready, suffix)}</b> 组
                </>
              ),
            },
          ]}
        />
        <button type="button" className="secondary-button" onClick={() => props.onOpen("monitor")}>
          查看已监控 {monitoredCount} 场 <span aria-hidden="true">→</span>
        </button>
      </div>
      <section
        ref={view.scrollBox}
        className={status.tone === "bad" ? "radar-main paused" : "radar-main"}
        aria-label="盘口机会"
      >
        {rows.length > 0 ? (
          <table className="radar-table">
            <thead>
              <tr>
                <th>赛事 / 开赛时间</th>
                <th>盘口</th>
                <th>主队水位</th>
                <th>客队水位</th>
                <th>总水</th>
                <th>水位变化</th>
              </tr>
            </thead>
            <tbody ref={view.rowsBox}>
              <SpacerRow height={view.before} columns={6} />
              {rows.slice(view.start, view.end).map((row) => (
                <RadarRow key={row.id} row={row} fresh={highlight.has(row.id)} now={now} />
              ))}
              <SpacerRow height={view.after} columns={6} />
            </tbody>
          </table>
        ) : (
          <EmptyState {...props} />
        )}
      </section>
      <footer className="radar-footer">
        <span>{footerText(props)}</span>
        <span>总水 = 两边港盘水位相加，未扣费用和返水；下单前请在平台核对实时水位。</span>
      </footer>
    </div>
  );
}

function footerText({ scoped, ready, complete, platforms }: OpportunityPageProps): string {
  if (!ready) return "正在读取行情…";
  const shown =
    (complete ? "" : "已显示") +
    `达标 ${scoped.matchCount} 场 · 共 ${scoped.rows.length} 组` +
    (complete ? "" : " · 后台继续加载");
  return `${shown} · ${platforms.map(platformName).join(" × ")} · 让球全场、上半场，全部盘口`;
}

function EmptyState(p: OpportunityPageProps) {
  const { settings, complete, status } = p;
  if (!complete) {
    return (
      <div className="radar-empty">
        <h2>{status.text}</h2>
        <p>赛事和赔率到达后会陆续显示；同步完成前暂不发送新组合提醒。</p>
      </div>
    );
  }
  if (settings.scope === "monitored" && p.monitoredCount === 0) {
    return (
      <div className="radar-empty">
        <h2>还没有选择监控的赛事</h2>
        <p>到赛事行情点击联赛名称加入监控，或切换到“全市场达标”查看全部机会。</p>
        <button type="button" className="primary-button" onClick={() => p.onOpen("events")}>
          添加监控赛事
        </button>
      </div>
    );
  }
  if (status.tone !== "ok") {
    return (
      <div className="radar-empty">
        <h2>{status.text}</h2>
        <p>恢复后自动显示盘口机会。</p>
      </div>
    );
  }
  const monitored = settings.scope === "monitored";
  return (
    <div className="radar-empty">
      <h2>{monitored ? "监控内" : "全市场"}暂时没有符合条件的组合</h2>
      <p>
        {`不同平台同场同盘口出现总水 ≥ ${formatTotal(settings.minTotal)}、低水 ≥ ${formatTotal(settings.minLow)} 的组合时会自动列出`}
        {settings.alert ? "并提醒" : ""}。{monitored ? "全部已选赛事仍可在“我的监控”中查看。" : ""}
      </p>
    </div>
  );
}

const RadarRow = memo(function RadarRow({
  row,
  fresh,
  now,
}: {
  row: OpportunityRow;
  fresh: boolean;
  now: number;
}) {
  const kickoff = kickoffParts(row.kickoffAt);
  const giving = givingSide(row.line);
  return (
    <tr className={fresh ? "radar-new" : undefined}>
      <td className="radar-match">
        <div className="match-meta">
          <LeagueTag name={row.league} />
          <span>
            {kickoff.date} {kickoff.time}
          </span>
          {fresh && <span className="radar-badge">新</span>}
        </div>
        <div className="match-teams">
          <TeamName name={row.home} league={row.league} giving={giving === "home"} />
          <span className="dim versus">对</span>
          <TeamName name={row.away} league={row.league} giving={giving === "away"} />
        </div>
      </td>
      <td className="radar-line">
        <span>{periodText(row.period)}</span>
        <b>{lineText(row.line)}</b>
      </td>
      <td>
        <SideOdds side={row.homeSide} className="radar-side radar-odds" />
      </td>
      <td>
        <SideOdds side={row.awaySide} className="radar-side radar-odds" />
      </td>
      <td className="radar-total">{formatTotal(row.total)}</td>
      <td className="radar-age">
        <RowAge row={row} now={now} />
      </td>
    </tr>
  );
});
