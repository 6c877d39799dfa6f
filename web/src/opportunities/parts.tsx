// Pieces shared by the opportunity page and the opportunity panel.

import { AgeTicker } from "../components/AgeTicker";
import { formatOdds } from "../display/format";
import { platformName } from "../display/labels";
import type { OpportunityRow, OpportunitySide } from "../market/opportunities";

/** The colour class of a side's platform, by its list label. */
export function sourceClass(label: string): string {
  if (label === "皇冠") return "crown";
  if (label === "沙巴") return "saba";
  if (label === "利记") return "liji";
  return "ps";
}

/** A count as the scope choices show it: "—" until the data is there, "+" while more may come. */
export function countShown(count: number, ready: boolean, suffix: string): string {
  return ready ? `${count}${suffix}` : "—";
}

export function SideOdds({ side, className }: { side: OpportunitySide; className: string }) {
  return (
    <span className={className}>
      <strong>{formatOdds(side.odds)}</strong>
      <span className={`radar-source ${sourceClass(side.source)}`}>
        {platformName(side.source)}
      </span>
    </span>
  );
}

/** The time since the later of the two sides last changed, running on. */
export function RowAge({ row, now }: { row: OpportunityRow; now: number }) {
  const changed = Math.max(row.homeSide.changedAt, row.awaySide.changedAt);
  return (
    <>
      <AgeTicker seconds={(now - changed) / 1000} />前
    </>
  );
}
