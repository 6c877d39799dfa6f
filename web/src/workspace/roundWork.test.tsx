import { act, render } from "@testing-library/react";
import type { ComponentProps } from "react";
import { AccountContext, type Account } from "../auth/account";
import type { AuthView } from "../auth/authView";
import { applyBoardPayload, emptyBoard, type BoardState } from "../market/board";
import { MONITOR_ITEM } from "../settings/settings";
import {
  HOUR,
  NOW,
  eventRows,
  fakeMarket,
  hex,
  line,
  loadedBoard,
  match,
  matchId,
  memoryStorage,
} from "../testing/market";
import type { WorkspaceMarket } from "./market";
import { WorkspaceFrame } from "./Workspace";

// Counts the list work of the workspace's renders: filtering, league choices and row drawing,
// and the pairing of a match's lines by the opportunity rule.
const work = vi.hoisted(() => ({ filter: 0, choices: 0, teams: 0, pairings: 0 }));
vi.mock("../market/opportunities", async (importOriginal) => {
  const real = await importOriginal<typeof import("../market/opportunities")>();
  return {
    ...real,
    pairLines: (...args: Parameters<typeof real.pairLines>) => {
      work.pairings += 1;
      real.pairLines(...args);
    },
  };
});
vi.mock("../events/listFilter", async (importOriginal) => {
  const real = await importOriginal<typeof import("../events/listFilter")>();
  return {
    ...real,
    filterEvents: (...args: Parameters<typeof real.filterEvents>) => {
      work.filter += 1;
      return real.filterEvents(...args);
    },
  };
});
vi.mock("../leagues/categories", async (importOriginal) => {
  const real = await importOriginal<typeof import("../leagues/categories")>();
  return {
    ...real,
    leagueChoices: (...args: Parameters<typeof real.leagueChoices>) => {
      work.choices += 1;
      return real.leagueChoices(...args);
    },
  };
});
vi.mock("../teams/TeamName", async (importOriginal) => {
  const real = await importOriginal<typeof import("../teams/TeamName")>();
  return {
    ...real,
    TeamName: (props: ComponentProps<typeof real.TeamName>) => {
      work.teams += 1;
      return real.TeamName(props);
    },
  };
});

const SESSION: AuthView = {
  user: { id: "u1", username: "alice", permissions: [], sources: ["crown", "ps3838"] },
  scopeId: "http://127.0.0.1:47846|u1",
  environment: "已授权行情服务",
  recorded: false,
};

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
});
afterEach(() => vi.useRealTimers());

/** The signed-in workspace over `feed`, showing its 30 events. */
function renderWorkspace(feed: WorkspaceMarket, storage: Account["storage"]) {
  const account: Account = { session: SESSION, storage, logout: vi.fn() };
  render(
    <AccountContext.Provider value={account}>
      <WorkspaceFrame feed={feed} restart={() => undefined} refused="" />
    </AccountContext.Provider>,
  );
  expect(document.querySelectorAll(".odds-table tbody tr")).toHaveLength(30);
}

test("a 2 s round with nothing new does no list work; a kickoff passing does", () => {
  // Thirty monitored events, the first kicking off in 3 s; its odds make an opportunity.
  const directory = Array.from({ length: 30 }, (_, i) =>
    eventRows(i + 1, { kickoff: i === 0 ? NOW + 3_000 : NOW + HOUR + i }),
  ).flat();
  const feed = fakeMarket({
    directory,
    board: loadedBoard([
      match(1, [line("crown", 0, 0.97, 0.9), line("ps3838", 0, 0.9, 0.99)], NOW + 3_000),
    ]),
  });
  Object.defineProperty(feed, "now", { get: () => Date.now() });
  const ids = Array.from({ length: 30 }, (_, i) => matchId(i + 1));
  const storage = memoryStorage({ [MONITOR_ITEM]: JSON.stringify({ version: 1, ids }) }).storage;
  renderWorkspace(feed, storage);

  work.filter = work.choices = work.teams = work.pairings = 0;
  act(() => {
    vi.advanceTimersByTime(2_000);
  });
  expect(work).toEqual({ filter: 0, choices: 0, teams: 0, pairings: 0 });

  // The first kickoff passes: the lists are made again and its row goes.
  act(() => {
    vi.advanceTimersByTime(1_100);
  });
  expect(work.filter).toBe(1);
  expect(work.choices).toBe(1);
  expect(document.querySelectorAll(".odds-table tbody tr")).toHaveLength(29);
});

/** A full two-platform board reply of events 1 to `count`, as the service sends it. */
function boardReply(count: number, revision: number, oddsOfFirst = "0.97") {
  return {
    protocol: 1,
    type: "board",
    origin: "collected",
    ready: true,
    board: "00000000-0000-4000-8000-000000000001",
    revision,
    computed_at_ms: NOW - 1_000,
    full: true,
    removed: [],
    matches: Array.from({ length: count }, (_, i) => ({
      id: matchId(i + 1),
      kickoff_at_ms: NOW + HOUR,
      crown: hex((i + 1) * 10),
      ps3838: hex((i + 1) * 10 + 1),
      lines: ["crown", "ps3838"].map((source, s) => ({
        source,
        period: "FT",
        line: 0,
        home: i === 0 && s === 0 ? oddsOfFirst : "0.97",
        away: "0.99",
        ok: true,
        main: true,
        changed_at_ms: NOW - 30_000,
      })),
    })),
  };
}

const apply = (board: BoardState, reply: unknown) =>
  applyBoardPayload(board, reply, "collected", NOW, false, ["crown", "ps3838"]);

test("a board poll that sends the held matches again does no list work", () => {
  const directory = Array.from({ length: 30 }, (_, i) => eventRows(i + 1)).flat();
  let board = apply(emptyBoard(true), boardReply(30, 1)).state;
  const feed = fakeMarket({ directory });
  Object.defineProperty(feed, "board", { get: () => board });
  renderWorkspace(feed, memoryStorage().storage);

  // The whole board again: a changed board state with a new map, holding the same content.
  work.filter = work.choices = work.teams = work.pairings = 0;
  const poll = apply(board, boardReply(30, 2));
  expect(poll.changed).toBe(true);
  board = poll.state;
  act(() => {
    vi.advanceTimersByTime(2_000);
  });
  expect(work).toEqual({ filter: 0, choices: 0, teams: 0, pairings: 0 });

  // One match's odds move: its row is drawn again and its lines paired again, nothing else.
  board = apply(board, boardReply(30, 3, "0.98")).state;
  act(() => {
    vi.advanceTimersByTime(2_000);
  });
  expect(work.filter).toBe(0);
  expect(work.pairings).toBe(1);
  expect(work.teams).toBeGreaterThan(0);
  expect(work.teams).toBeLessThanOrEqual(2 * 2); // one row's two names, in at most two renders
});
