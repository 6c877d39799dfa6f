// The React side of the market feed: one FeedConnection per account session, replaced when the
// account's workspace, platforms or permissions change, when the connection asks for it, and on
// `restart` (the workspace's "重新连接" button). Screens read the store's fields while they
// render; the connection re-renders through a synchronous flush at most every 50 ms.
//
// The workspace calls `useMarketFeed` once and passes the store down to its pages.

import { useCallback, useEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { getShell, type QuorvelShell } from "../shell";
import { errorMessage } from "./errors";
import { FeedConnection, type FeedSession } from "./feedConnection";
import type { MarketFeed } from "../workspace/market";
import { defaultTime, type TimeSources } from "./types";

export interface MarketFeedOptions {
  shell?: QuorvelShell;
  time?: TimeSources;
}

/** Stands in for the native shell outside the program: every call fails. */
const absentShell: QuorvelShell = {
  invoke: () => Promise.reject("shell unavailable"),
  listen: () => Promise.reject("shell unavailable"),
};

export function useMarketFeed(session: FeedSession, options: MarketFeedOptions = {}): MarketFeed {
  const [restarts, setRestarts] = useState(0);
  const [, setVersion] = useState(0);
  const [refused, setRefused] = useState("");
  const current = useRef<FeedConnection | null>(null);
  const stopped = useRef(new Set<string>());
  const sessionRef = useRef(session);
  sessionRef.current = session;
  const optionsRef = useRef(options);
  optionsRef.current = options;

  const sources = session.user.sources.join(",");
  const permissions = session.user.permissions.join(",");

  useEffect(() => {
    const { shell, time } = optionsRef.current;
    let connection: FeedConnection | null = null;
    try {
      connection = new FeedConnection(sessionRef.current, {
        shell: shell ?? getShell() ?? absentShell,
        time: time ?? defaultTime,
        focusTarget: window,
        render: (from) => {
          if (current.current === from) flushSync(() => setVersion((v) => v + 1));
        },
        restart: () => setRestarts((n) => n + 1),
        stopped: stopped.current,
      });
      setRefused("");
    } catch (error) {
      setRefused(errorMessage(error) ?? "");
    }
    current.current = connection;
    setVersion((v) => v + 1);
    return () => {
      connection?.dispose();
      if (current.current === connection) current.current = null;
    };
  }, [session.scopeId, sources, permissions, restarts]);

  const restart = useCallback(() => setRestarts((n) => n + 1), []);
  return { feed: current.current?.store ?? null, restart, refused };
}
