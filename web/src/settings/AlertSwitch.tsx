import { Icon } from "../components/Icon";

// The sidebar's alert switch: one press turns new-opportunity alerts on or off.

export function AlertSwitch({ on, onToggle }: { on: boolean; onToggle: () => void }) {
  return (
    <button
      type="button"
      className={on ? "nav-item sidebar-alert on" : "nav-item sidebar-alert"}
      aria-pressed={on}
      onClick={onToggle}
    >
      <Icon name={on ? "bell" : "muted"} />
      <span>{on ? "新组合提醒：开" : "新组合提醒：关"}</span>
    </button>
  );
}
