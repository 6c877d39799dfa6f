// The workspace's left column: the brand with the visible platforms, the page menu with the two
// counts, and at the bottom the settings page, the connection status, the reconnect item while
// the status is bad, and the alert switch.

import { Icon, type IconName } from "../components/Icon";
import { PAGE_TITLES, platformName, type PageId, type PlatformId } from "../display/labels";
import { AlertSwitch } from "../settings/AlertSwitch";
import type { Status } from "./status";

export interface SidebarProps {
  page: PageId;
  onPage: (page: PageId) => void;
  platforms: readonly PlatformId[];
  /** "12+ 组" or "— 组". */
  radarCount: string;
  radarTooltip: string;
  /** "3 场" or "— 场". */
  monitorCount: string;
  status: Status;
  onRestart: () => void;
  alertOn: boolean;
  onToggleAlert: () => void;
}

export function Sidebar(p: SidebarProps) {
  const item = (page: PageId, icon: IconName, count?: string, tooltip?: string) => (
    <button
      type="button"
      className={p.page === page ? "nav-item active" : "nav-item"}
      aria-current={p.page === page ? "page" : undefined}
      title={tooltip}
      onClick={() => p.onPage(page)}
    >
      <Icon name={icon} />
      <span>{PAGE_TITLES[page]}</span>
      {count !== undefined && <span className="nav-count">{count}</span>}
    </button>
  );
  return (
    <aside className="sidebar radar-sidebar">
      <div className="brand">
        <img src="./brand/quorvel-mark.svg" alt="Quorvel标志" />
        <strong>Quorvel</strong>
        <span>{p.platforms.map(platformName).join(" × ")}</span>
      </div>
      <p className="radar-nav-label">行情工作台</p>
      <nav aria-label="主菜单">
        {item("events", "list")}
        {item("radar", "radar", p.radarCount, p.radarTooltip)}
        {item(
          "monitor",
          "monitor",
          p.monitorCount,
          "全部已选的未开赛赛事，包括未达标和暂无报价的赛事",
        )}
      </nav>
      <div className="sidebar-bottom">
        {item("settings", "settings")}
        {/* The status and the reconnect item have places of their own, so that the items
            around them stay put when the status changes. */}
        <div className="sidebar-status-slot">
          <div className={`sidebar-status ${p.status.tone}`} role="status">
            {p.status.text}
          </div>
        </div>
        <div className="sidebar-reconnect-slot">
          {p.status.tone === "bad" && (
            <button type="button" className="nav-item" onClick={p.onRestart}>
              <Icon name="refresh" />
              <span>重新连接</span>
            </button>
          )}
        </div>
        <AlertSwitch on={p.alertOn} onToggle={p.onToggleAlert} />
      </div>
    </aside>
  );
}
