import { DRAG_REGION_ATTRIBUTE } from "../shell";
import { windowCommand, type WindowOperation } from "../display/windowCommand";
import { VERSION_TEXT, VERSION_TOOLTIP } from "../display/labels";
import { Icon, type IconName } from "./Icon";

// Pieces of the page's own title bars. The window has no system frame, so every title bar element
// that is not a button carries the drag-region attribute: pressing it moves the window and a
// double click toggles maximise.

export const dragRegion = { [DRAG_REGION_ATTRIBUTE]: "" } as const;

interface WindowButton {
  operation: WindowOperation;
  label: string;
  glyph: string;
  icon: IconName;
  iconSize: number;
}

const WINDOW_BUTTONS: readonly WindowButton[] = [
  { operation: "minimize", label: "最小化", glyph: "−", icon: "minus", iconSize: 15 },
  { operation: "toggleMaximize", label: "最大化或还原", glyph: "□", icon: "square", iconSize: 14 },
  { operation: "close", label: "关闭窗口", glyph: "×", icon: "close", iconSize: 17 },
];

/** Minimise, maximise/restore and close; the sign-in screen draws text glyphs, the workspace
 * icons. Outside the shell the buttons do nothing. */
export function WindowControls({ look }: { look: "glyphs" | "icons" }) {
  return (
    <div className="window-controls" {...dragRegion}>
      {WINDOW_BUTTONS.map((button) => (
        <button
          key={button.operation}
          type="button"
          className={button.operation === "close" ? "window-close" : undefined}
          aria-label={button.label}
          title={button.label}
          onClick={() => windowCommand(button.operation)}
        >
          {look === "glyphs" ? button.glyph : <Icon name={button.icon} size={button.iconSize} />}
        </button>
      ))}
    </div>
  );
}

/** The mark, the product word, the version and (after a separator) the screen's title. */
export function TitleBrand({ context }: { context: string }) {
  return (
    <div className="titlebar-brand" {...dragRegion}>
      <img src="./brand/quorvel-mark.svg" alt="" width={20} height={20} {...dragRegion} />
      <strong {...dragRegion}>Quorvel</strong>
      <span className="titlebar-version" title={VERSION_TOOLTIP} {...dragRegion}>
        {VERSION_TEXT}
      </span>
      <span className="titlebar-context" {...dragRegion}>
        {context}
      </span>
    </div>
  );
}
