// The opportunity panel docked above or beside the event list, with the splitter that sizes it
// and the mode choice of the list's filter bar. A click on a panel row locates its match in the
// list. Layout changes apply at once; the steps of a drag are not stored, its end is.

import {
  memo,
  useRef,
  type CSSProperties,
  type KeyboardEvent,
  type PointerEvent,
  type ReactNode,
} from "react";
import type { Highlight } from "../alerts/highlight";
import { LeagueTag } from "../components/LeagueTag";
import { Segmented } from "../components/Segmented";
import { useRowWindow } from "../components/useRowWindow";
import { formatTotal, kickoffParts, periodText } from "../display/format";
import { givingSide, lineText } from "../events/lines";
import type { OpportunityRow } from "../market/opportunities";
import type { OpportunityScope } from "../settings/settings";
import { TeamName } from "../teams/TeamName";
import {
  PANEL_MAX,
  PANEL_MIN,
  clampPanelSize,
  type DockMode,
  type PanelLayout,
  type PanelMode,
} from "./panelLayout";
import { RowAge, SideOdds } from "./parts";

/** What the workspace hands the event list for the panel. */
export interface PanelOpportunities {
  readonly rows: readonly OpportunityRow[];
  readonly all: number;
  readonly monitored: number;
  /** "" when the directory is complete, else "+". */
  readonly suffix: string;
  readonly scope: OpportunityScope;
  readonly highlight: Highlight;
  readonly onScope: (scope: OpportunityScope) => void;
  /** Shown instead of the rows while there are none, or null. */
  readonly message: string | null;
  readonly empty: string;
}

/** Applies a layout; `store` is false for the steps of a drag in progress. */
export type ChangeLayout = (next: PanelLayout, store: boolean) => void;

export function PanelModeChoice({
  layout,
  onLayout,
}: {
  layout: PanelLayout;
  onLayout: ChangeLayout;
}) {
  return (
    <div className="panel-mode">
      <span>盘口机会</span>
      <Segmented<PanelMode>
        label="盘口机会面板位置"
        value={layout.mode}
        onChange={(mode) => onLayout({ ...layout, mode }, true)}
        options={[
          { value: "top", content: "上下" },
          { value: "side", content: "左右" },
          { value: "off", content: "关闭" },
        ]}
      />
    </div>
  );
}

interface PanelDockProps {
  layout: PanelLayout;
  onLayout: ChangeLayout;
  opportunities: PanelOpportunities;
  now: number;
  onLocate: (matchId: string) => void;
  /** The event list itself. */
  children: ReactNode;
}

/** The list alone with the panel off; else the box holding the panel, the splitter and the list. */
export function PanelDock({
  layout,
  onLayout,
  opportunities,
  now,
  onLocate,
  children,
}: PanelDockProps) {
  if (layout.mode === "off") return <>{children}</>;
  const mode = layout.mode;
  const panel = (
    <OpportunityPanel mode={mode} opportunities={opportunities} now={now} onLocate={onLocate} />
  );
  const splitter = <Splitter mode={mode} layout={layout} onLayout={onLayout} />;
  return (
    <div
      className={`events-layout panel-${mode}`}
      style={{ "--panel-size": `${layout[mode]}px` } as CSSProperties}
    >
      {mode === "top" ? (
        <>
          {panel}
          {splitter}
          {children}
        </>
      ) : (
        <>
          {children}
          {splitter}
          {panel}
        </>
      )}
    </div>
  );
}

function panelCount(count: number, o: PanelOpportunities): string {
  return o.message !== null && count === 0 ? "—" : `${count}${o.suffix}`;
}

function OpportunityPanel({
  mode,
  opportunities: o,
  now,
  onLocate,
}: {
  mode: DockMode;
  opportunities: PanelOpportunities;
  now: number;
  onLocate: (matchId: string) => void;
}) {
  // Only the rows in view are built; a row takes one line on top and two beside the list.
  const view = useRowWindow(o.rows.length, ROW_HEIGHT_PX[mode]);
  return (
    <section className="opp-panel" aria-label="盘口机会面板">
      <div className="opp-head">
        <strong>盘口机会</strong>
        <Segmented<OpportunityScope>
          label="机会范围"
          value={o.scope}
          onChange={o.onScope}
          options={[
            {
              value: "all",
              content: (
                <>
                  全市场 <b>{panelCount(o.all, o)}</b> 组
                </>
              ),
            },
            {
              value: "monitored",
              content: (
                <>
                  监控内 <b>{panelCount(o.monitored, o)}</b> 组
                </>
              ),
            },
          ]}
        />
        <span className="opp-hint">点一行在列表中定位</span>
      </div>
      <div className="opp-list" ref={view.scrollBox}>
        {o.rows.length > 0 ? (
          <div ref={view.rowsBox}>
            <Spacer height={view.before} />
            {o.rows.slice(view.start, view.end).map((row) => (
              <PanelRow
                key={row.id}
                row={row}
                fresh={o.highlight.has(row.id)}
                now={now}
                mode={mode}
                onLocate={onLocate}
              />
            ))}
            <Spacer height={view.after} />
          </div>
        ) : (
          <p className="opp-empty">{o.message ?? o.empty}</p>
        )}
      </div>
    </section>
  );
}

const ROW_HEIGHT_PX: Readonly<Record<DockMode, number>> = { top: 37, side: 58 };

function Spacer({ height }: { height: number }) {
  return height > 0 ? <div data-spacer="" aria-hidden="true" style={{ height }} /> : null;
}

interface PanelRowProps {
  row: OpportunityRow;
  fresh: boolean;
  now: number;
  mode: DockMode;
  onLocate: (matchId: string) => void;
}

const PanelRow = memo(function PanelRow({ row, fresh, now, mode, onLocate }: PanelRowProps) {
  const kickoff = kickoffParts(row.kickoffAt);
  return (
    <button
      type="button"
      className={`opp-row ${mode}${fresh ? " fresh" : ""}`}
      aria-label={`${row.home} 对 ${row.away}，总水 ${formatTotal(row.total)}，在列表中定位`}
      onClick={() => onLocate(row.matchId)}
    >
      <span className="opp-time">
        {kickoff.date} {kickoff.time}
      </span>
      <span className="opp-league">
        <LeagueTag name={row.league} />
      </span>
      <PanelTeams
        home={row.home}
        away={row.away}
        league={row.league}
        line={row.line}
        fresh={fresh}
      />
      <span className="opp-line">
        {periodText(row.period)} {lineText(row.line)}
      </span>
      <SideOdds side={row.homeSide} className="opp-side" />
      <SideOdds side={row.awaySide} className="opp-side" />
      <span className="opp-total">{formatTotal(row.total)}</span>
      <span className="opp-age">
        <RowAge row={row} now={now} />
      </span>
    </button>
  );
});

interface PanelTeamsProps {
  home: string;
  away: string;
  league: string;
  line: number;
  fresh: boolean;
}

// Apart from its row, so that the rounds that move the row's age on, and changed odds, leave the
// team names as they are.
const PanelTeams = memo(function PanelTeams({ home, away, league, line, fresh }: PanelTeamsProps) {
  const giving = givingSide(line);
  return (
    <span className="opp-teams">
      <TeamName name={home} league={league} giving={giving === "home"} />
      <span className="dim">对</span>
      <TeamName name={away} league={league} giving={giving === "away"} />
      {fresh && <span className="radar-badge">新</span>}
    </span>
  );
});

const KEY_STEP = 20;
const GROW_KEYS: Readonly<Record<DockMode, { grow: string; shrink: string }>> = {
  top: { grow: "ArrowDown", shrink: "ArrowUp" },
  side: { grow: "ArrowLeft", shrink: "ArrowRight" },
};

interface Drag {
  pointerId: number;
  origin: number;
  size: number;
  last: number;
}

function Splitter({
  mode,
  layout,
  onLayout,
}: {
  mode: DockMode;
  layout: PanelLayout;
  onLayout: ChangeLayout;
}) {
  const drag = useRef<Drag | null>(null);
  const size = layout[mode];
  // Moving down grows a panel on top; moving left grows a panel on the right.
  const position = (e: PointerEvent) => (mode === "top" ? e.clientY : -e.clientX);
  const resize = (to: number, store: boolean) =>
    onLayout({ ...layout, [mode]: clampPanelSize(mode, to) }, store);

  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    drag.current = { pointerId: e.pointerId, origin: position(e), size, last: size };
    e.currentTarget.setPointerCapture(e.pointerId);
  };
  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d || d.pointerId !== e.pointerId) return;
    // No button held: the release happened where this element did not hear it.
    if (e.buttons === 0) return onPointerEnd(e);
    d.last = clampPanelSize(mode, d.size + position(e) - d.origin);
    resize(d.last, false);
  };
  const onPointerEnd = (e: PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d || d.pointerId !== e.pointerId) return;
    drag.current = null;
    resize(d.last, true);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const keys = GROW_KEYS[mode];
    if (e.key !== keys.grow && e.key !== keys.shrink) return;
    e.preventDefault();
    resize(size + (e.key === keys.grow ? KEY_STEP : -KEY_STEP), true);
  };

  return (
    <div
      className="opp-splitter"
      role="separator"
      tabIndex={0}
      aria-label="调整盘口机会面板大小"
      aria-orientation={mode === "top" ? "horizontal" : "vertical"}
      aria-valuenow={size}
      aria-valuemin={PANEL_MIN[mode]}
      aria-valuemax={PANEL_MAX}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerEnd}
      onPointerCancel={onPointerEnd}
      onLostPointerCapture={onPointerEnd}
      onKeyDown={onKeyDown}
    >
      <span aria-hidden="true" />
    </div>
  );
}
