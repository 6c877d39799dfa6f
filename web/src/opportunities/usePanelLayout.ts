// The workspace's panel layout: read once from the account's storage; a change applies at once
// and is written unless it is a step of a drag in progress. A failed write keeps the change and
// shows the not-stored notice.

import { useCallback, useState } from "react";
import type { AccountStorage } from "../auth/accountStorage";
import type { ChangeLayout } from "./OpportunityPanel";
import {
  PANEL_NOT_STORED_TEXT,
  readPanelLayout,
  writePanelLayout,
  type PanelLayout,
} from "./panelLayout";

export function usePanelLayout(
  storage: AccountStorage,
  notify: (text: string) => void,
): [PanelLayout, ChangeLayout] {
  const [layout, setLayout] = useState(() => readPanelLayout(storage));
  const change = useCallback<ChangeLayout>(
    (next, store) => {
      setLayout(next);
      if (store && !writePanelLayout(storage, next)) notify(PANEL_NOT_STORED_TEXT);
    },
    [storage, notify],
  );
  return [layout, change];
}
