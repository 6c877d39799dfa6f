// The contract between the page and the native program. The native side installs
// `window.__QUORVEL__` with a user script before any page script runs; outside the program
// (a plain browser) it is absent.
//
// invoke(command, args):
//   - the program's 15 commands ("auth_login", "market_request", ...) with a JSON object of
//     arguments ({} when there are none);
//   - the shell's own operations, named "plugin:" + module + "|" + operation (for example
//     "plugin:window|minimize"), allowed only when the window's permission list grants them.
//   Resolves with the reply's JSON value. Rejects with the failure value exactly as the program
//   sent it: a `{code, message}` object (CommandErrorValue) or a plain string (argument errors,
//   the alert commands, refused or unknown names such as "Command foo not found"). The rejection
//   is never wrapped in an Error.
//
// listen(event, handler): subscribes to a named event ("market-feed"); resolves with a function
//   that unsubscribes. Events reach handlers in the order the native side emitted them, whichever
//   thread emitted them; an event emitted while nobody listens is dropped.
//
// Drag region: pressing the primary button on an element that itself carries the attribute
//   `data-quorvel-drag-region` and moving the pointer moves the window; a double click there
//   toggles maximise. Clicks on buttons inside the region keep their own meaning.
//
// Only the app's own top frame gets the global: frames and other origins cannot call the program.

export interface CommandErrorValue {
  code: string;
  message: string;
}

export type EventHandler = (payload: unknown) => void;

export interface QuorvelShell {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: EventHandler): Promise<() => void>;
}

declare global {
  interface Window {
    __QUORVEL__?: QuorvelShell;
  }
}

export const DRAG_REGION_ATTRIBUTE = "data-quorvel-drag-region";

/** The shell when the page runs inside the program, else null. */
export function getShell(): QuorvelShell | null {
  return typeof window !== "undefined" && window.__QUORVEL__ ? window.__QUORVEL__ : null;
}

export function isCommandError(value: unknown): value is CommandErrorValue {
  return (
    typeof value === "object" &&
    value !== null &&
    typeof (value as { code?: unknown }).code === "string" &&
    typeof (value as { message?: unknown }).message === "string"
  );
}
