import { getShell } from "../shell";

// The frameless window's three operations, called from the page's own title bars.

export type WindowOperation = "minimize" | "toggleMaximize" | "close";

const SHELL_OPERATIONS: Record<WindowOperation, string> = {
  minimize: "plugin:window|minimize",
  toggleMaximize: "plugin:window|toggle_maximize",
  close: "plugin:window|close",
};

/** Runs the window operation inside the shell; outside it, or when the operation fails, nothing
 * happens and nothing is shown. */
export function windowCommand(name: WindowOperation): void {
  const shell = getShell();
  if (!shell) return;
  try {
    shell.invoke(SHELL_OPERATIONS[name]).catch(() => undefined);
  } catch {
    // A shell that throws instead of rejecting is ignored the same way.
  }
}
