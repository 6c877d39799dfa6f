// Line icons on a 24 x 24 view box, drawn in the current text colour and hidden from assistive
// technology (the button around an icon carries the accessible name).

const ICON_PATHS = {
  minus: "M5 12h14",
  square: "M5 5h14v14H5z",
  close: "M6 6l12 12M18 6 6 18",
  bell: "M5 17h14l-2-3V9a5 5 0 0 0-10 0v5l-2 3m5 3h4",
  muted: "M3 3l18 18M5 17h12M7 7v7l-2 3M11 4a5 5 0 0 1 6 5v4m-7 7h4",
  settings: "M9 4h6l1 3 3 1v8l-3 1-1 3H9l-1-3-3-1V8l3-1 1-3M15 12a3 3 0 1 1-6 0 3 3 0 0 1 6 0",
  list: "M4 5h16v15H4zM4 10h16M9 10v10",
  radar: "M12 12l6.5-6.5M21 12a9 9 0 1 1-9-9M17 12a5 5 0 1 1-5-5",
  refresh: "M20 11a8 8 0 1 0-2.3 5.7M20 4v7h-7",
  monitor: "M6 4h12v17l-6-4-6 4V4z",
  sidebar: "M4 5h16v14H4zM9 5v14",
} as const;

export type IconName = keyof typeof ICON_PATHS;

export function Icon({ name, size = 16 }: { name: IconName; size?: number }) {
  return (
    <svg
      className="icon"
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.6}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      <path d={ICON_PATHS[name]} />
    </svg>
  );
}
