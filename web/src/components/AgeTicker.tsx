import { createContext, useContext, useSyncExternalStore } from "react";
import { durationText } from "../display/format";

// An age ("12 秒") that keeps running between renders of the workspace. The workspace provides
// its clock: `renderedAt` is the time of its last render, `now()` the current time on the same
// clock. Every mounted ticker redraws from one shared 1,000 ms interval, which runs only while at
// least one ticker is mounted.

export interface WorkspaceClock {
  renderedAt: number;
  now(): number;
}

export const WorkspaceClockContext = createContext<WorkspaceClock | null>(null);

let tick = 0;
let timer: ReturnType<typeof setInterval> | null = null;
const listeners = new Set<() => void>();

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  if (timer === null) {
    timer = setInterval(() => {
      tick += 1;
      for (const notify of listeners) notify();
    }, 1000);
  }
  return () => {
    listeners.delete(listener);
    if (listeners.size === 0 && timer !== null) {
      clearInterval(timer);
      timer = null;
    }
  };
}

/** Whether the shared interval is running (for tests). */
export function tickerRunning(): boolean {
  return timer !== null;
}

export function AgeTicker({ seconds }: { seconds: number }) {
  useSyncExternalStore(subscribe, () => tick);
  const clock = useContext(WorkspaceClockContext);
  const since = clock ? Math.max(0, (clock.now() - clock.renderedAt) / 1000) : 0;
  return <>{durationText(seconds + since)}</>;
}
