// Marks new opportunity rows for at least 15 s and, while alerts are on, raises one desktop alert
// naming the best of them. The workspace hands in what it holds: the rows of the current scope,
// the settings, the monitored ids, the state of the directory and the board, the store's clock
// and its notice line; the hook answers the highlight map the opportunity lists read.

import { useEffect, useRef, useState } from "react";
import type { OpportunityRow } from "../market/opportunities";
import type { RadarSettings } from "../settings/settings";
import { alertSignal } from "./alertSignal";
import { AlertStep } from "./alertStep";
import { ALERT_TITLE, alertBody, alertFailureNotice, criteriaKey, sameRowsKey } from "./alertText";
import {
  HIGHLIGHT_PURGE_DELAY_MS,
  NO_HIGHLIGHT,
  addHighlight,
  purgeHighlight,
  type Highlight,
} from "./highlight";

export interface AlertClock {
  /** Monotonic ms, for how long a row has been away. */
  monotonic(): number;
  /** Wall-clock ms, for the highlight marks. */
  wall(): number;
}

const SYSTEM_CLOCK: AlertClock = {
  monotonic: () => performance.now(),
  wall: () => Date.now(),
};

export interface OpportunityAlertInputs {
  /** False while there is no market store or its directory is not fully loaded. */
  readonly directoryLoaded: boolean;
  /** The board is loaded and its display is not paused. */
  readonly boardUsable: boolean;
  /** The rows of the current scope, in display order. */
  readonly rows: readonly OpportunityRow[];
  readonly settings: RadarSettings;
  /** The monitored ids as the user chose them, not the set narrowed by the data: only the user's
   * own changes may silence an evaluation. */
  readonly monitored: Iterable<string>;
  /** The store's server-time estimate, Unix ms. */
  readonly now: () => number;
  /** Shows a text on the workspace's notice line. */
  readonly notify: (text: string) => void;
  readonly clock?: AlertClock;
}

export function useOpportunityAlerts(inputs: OpportunityAlertInputs): Highlight {
  const { directoryLoaded, boardUsable, rows, settings, monitored } = inputs;
  const clock = inputs.clock ?? SYSTEM_CLOCK;
  const [step] = useState(() => new AlertStep<OpportunityRow>());
  const [highlight, setHighlight] = useState<Highlight>(NO_HIGHLIGHT);

  // The step reads the values of the render it follows; it runs only when one of its keys changed.
  const latest = useRef({ rows, settings, now: inputs.now, notify: inputs.notify, clock });
  latest.current = { rows, settings, now: inputs.now, notify: inputs.notify, clock };

  const rowsVersion = useRowsVersion(rows);
  const criteria = criteriaKey(settings, monitored);
  const { alert, sound, system, soundStyle, soundVolume } = settings;

  useEffect(() => {
    const { rows, settings, now, notify, clock } = latest.current;
    const fresh = step.run({
      directoryLoaded,
      boardUsable,
      criteriaKey: criteria,
      rows,
      at: clock.monotonic(),
      now: now(),
    });
    const best = fresh[0];
    if (best === undefined) return;
    const markedAt = clock.wall();
    const ids = fresh.map((row) => row.id);
    setHighlight((current) => addHighlight(current, ids, markedAt));
    if (!settings.alert) return;
    alertSignal(settings, ALERT_TITLE, alertBody(best, fresh.length)).catch((reason: unknown) =>
      notify(alertFailureNotice(reason)),
    );
  }, [
    step,
    rowsVersion,
    criteria,
    directoryLoaded,
    boardUsable,
    alert,
    sound,
    system,
    soundStyle,
    soundVolume,
  ]);

  useEffect(() => {
    if (highlight.size === 0) return;
    const timer = setTimeout(
      () => setHighlight((current) => purgeHighlight(current, latest.current.clock.wall())),
      HIGHLIGHT_PURGE_DELAY_MS,
    );
    return () => clearTimeout(timer);
  }, [highlight]);

  return highlight;
}

/**
 * A number that moves whenever the rows key does: a row came, went or changed its odds. The
 * rows keep their array while nothing changed, so only a new array is compared with the last.
 */
function useRowsVersion(rows: readonly OpportunityRow[]): number {
  const last = useRef({ rows, version: 0 });
  if (last.current.rows !== rows) {
    const { version } = last.current;
    last.current = { rows, version: sameRowsKey(last.current.rows, rows) ? version : version + 1 };
  }
  return last.current.version;
}
