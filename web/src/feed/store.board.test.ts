import { describe, expect, it } from "vitest";
import { deferred } from "../testing/fakeShell";
import { MarketStore } from "./store";
import {
  ScriptedTransport,
  WALL_START,
  manualTime,
  page,
  row,
  settle,
  type Reply,
} from "./testFixtures";

const BOARD_ID = "3f2b8c1e-5d4a-4b6c-9e8f-0a1b2c3d4e5f";
const OTHER_BOARD = "3f2b8c1e-5d4a-4b6c-8e8f-0a1b2c3d4e50";

function board(revision: number, extra: Record<string, unknown> = {}) {
  return {
    protocol: 1,
    type: "board",
    origin: "fixture",
    ready: true,
    board: BOARD_ID,
    revision,
    computed_at_ms: WALL_START,
    full: revision === 1,
    matches: [],
    removed: [],
    round_trip_ms: 12,
    ...extra,
  };
}

/** A store with its first clock sample, not started. */
function prepared(handlers: Record<string, Reply>, sources = ["crown", "ps3838"]) {
  const time = manualTime();
  const transport = new ScriptedTransport({
    directory: () => page([row(1)]),
    selection: () => ({ version: "1", limit: 100, events: [] }),
    health: () => ({ sources: [] }),
    ...handlers,
  });
  const store = new MarketStore(transport, () => {}, undefined, sources, time);
  store.clock.accept(WALL_START, 0);
  return { store, transport, time };
}

async function ready(handlers: Record<string, Reply>, sources = ["crown", "ps3838"]) {
  const parts = prepared(handlers, sources);
  await parts.store.start();
  return parts;
}

const boardInputs = (transport: ScriptedTransport) =>
  transport.requests.filter((r) => r.operation.startsWith("board")).map((r) => r.input);

const failures = (transport: ScriptedTransport) =>
  transport.diagnostics.filter((d) => d.event === "board_request_failed").map((d) => d.details);

describe("board polling", () => {
  it("reads the whole board first, then the changes 2 s after each reply", async () => {
    let revision = 0;
    const { store, transport, time } = await ready({ board: () => board(++revision) });
    store.tick();
    await settle();
    expect(store.board).toMatchObject({ loaded: true, id: BOARD_ID, revision: 1 });
    time.advance(1_999);
    store.tick();
    await settle();
    expect(boardInputs(transport)).toEqual([null]);
    time.advance(1);
    store.tick();
    await settle();
    expect(boardInputs(transport)).toEqual([null, { since: "1", board: BOARD_ID }]);
    expect(
      store.boardPoller.diagnostics.history.map((r) => [r.request_seq, r.result, r.round_trip_ms]),
    ).toEqual([
      [1, 0, 12],
      [2, 0, 12],
    ]);
  });

  it("asks for changes with diff on a multi-platform service and checks its platforms", async () => {
    const multi = { protocol: 2, view: "v", full: true, sources: ["crown", "ps3838", "saba"] };
    const multiBoard = (revision: number, sources = multi.sources) => ({
      ...board(revision),
      type: "board-multi",
      sources,
    });
    let reply = multiBoard(1);
    const { store, transport, time } = await ready(
      { directory: () => page([row(1)], multi), board_multi: () => reply },
      ["crown", "ps3838", "saba"],
    );
    store.tick();
    await settle();
    reply = multiBoard(2);
    time.advance(2_000);
    store.tick();
    await settle();
    expect(boardInputs(transport)).toEqual([null, { since: "1", board: BOARD_ID, diff: 1 }]);
    expect(store.board.revision).toBe(2);

    reply = multiBoard(3, ["crown", "ps3838"]);
    time.advance(2_000);
    store.tick();
    await settle();
    // Another platform list: the permission view is read again, nothing is recorded.
    expect(store.board.loaded).toBe(false);
    expect(store.directoryLoaded).toBe(false);
    expect(store.boardPoller.diagnostics.history).toHaveLength(2);
  });

  it("waits 1 s, 5 s, 5 s after failures in a row and keeps the board with the error", async () => {
    let fail = false;
    const { store, transport, time } = await ready({
      board: () => {
        if (fail) throw { code: "network", message: "行情服务暂时不可达，已暂停提醒。" };
        return board(1);
      },
    });
    store.tick();
    await settle();
    fail = true;
    const waits: number[] = [];
    for (let i = 0; i < 3; i += 1) {
      time.advance(store.boardPoller.due - store.now);
      store.tick();
      await settle();
      waits.push(store.boardPoller.due - store.now);
    }
    expect(waits).toEqual([1_000, 5_000, 5_000]);
    expect(store.board).toMatchObject({ loaded: true, error: "行情服务暂时不可达，已暂停提醒。" });
    expect(failures(transport)).toHaveLength(3);
    expect(failures(transport)[0]).toMatchObject({ result: 1, error_kind: 1, received_at_ms: 0 });
    // A failed request pauses the display at once.
    expect(store.boardDisplay.paused).toBe(true);
    expect(transport.diagnostics.filter((d) => d.event === "board_display_stale")).toHaveLength(1);

    fail = false;
    time.advance(5_000);
    store.tick();
    await settle();
    expect(store.boardPoller.failures).toBe(0);
    expect(store.board.error).toBe("");
    expect(store.boardDisplay.paused).toBe(false);
  });

  it.each([
    [{ code: "cancelled", message: "此连接已经停止。" }, 5, "此连接已经停止。"],
    [
      { code: "unsupported", message: "服务尚不支持多平台赔率表。" },
      7,
      "服务版本不支持多平台赔率表，请更新服务或使用旧版客户端。",
    ],
    [{ ...board(1), revision: -1 }, 9, "全市场赔率表格式无效。"],
    ["plain text", 9, "全市场赔率表暂时不可用。"],
  ])("records the failure %j with its kind and shows its text", async (outcome, kind, text) => {
    const { store, transport } = await ready({
      board: () => {
        if (typeof outcome === "string" || "code" in outcome) throw outcome;
        return outcome;
      },
    });
    store.tick();
    await settle();
    expect(failures(transport)[0]).toMatchObject({ error_kind: kind });
    expect(store.board.error).toBe(text);
  });

  it.each(["unauthorized", "forbidden"])(
    "resets the directory view when a board request is refused as %s",
    async (code) => {
      const { store, transport } = await ready({
        board: () => {
          throw { code, message: "赛事授权已失效，请重新同步。" };
        },
      });
      store.tick();
      await settle();
      expect(failures(transport)[0]).toMatchObject({ error_kind: code === "unauthorized" ? 2 : 3 });
      expect(store.directoryLoaded).toBe(false);
      expect(store.directory).toEqual([]);
      expect(store.directoryReader.due).toBe(store.now + 500);
    },
  );

  it("fails a board whose clock sample came after a request of over 10 s", async () => {
    const reply = deferred<unknown>();
    const { store, transport, time } = await ready({ board: () => reply.promise });
    store.tick();
    time.advance(10_001);
    reply.resolve(board(1, { server_time_ms: WALL_START + 10_000 }));
    await settle();
    expect(failures(transport)[0]).toMatchObject({ error_kind: 9, request_ms: 10_001 });
    expect(store.board.error).toBe("服务器时间无效。");
  });

  it("reads the whole board again 1 s after a confirmation it cannot merge", async () => {
    const multi = { protocol: 2, view: "v", full: true, sources: ["crown", "ps3838"] };
    let reply: unknown = { ...board(1), type: "board-multi", sources: multi.sources };
    const { store, transport, time } = await ready({
      directory: () => page([row(1)], multi),
      board_multi: () => reply,
    });
    store.tick();
    await settle();
    reply = {
      ...board(2),
      type: "board-multi",
      sources: multi.sources,
      confirms: [
        {
          id: OTHER_BOARD,
          lines: [
            {
              source: "crown",
              period: "FT",
              line: 0,
              home_confirmed_at_ms: 1,
              away_confirmed_at_ms: 1,
            },
          ],
        },
      ],
    };
    time.advance(2_000);
    store.tick();
    await settle();
    expect(store.board.loaded).toBe(false);
    expect(store.boardPoller.due).toBe(store.now + 1_000);
    expect(failures(transport)).toEqual([]);
    time.advance(1_000);
    store.tick();
    await settle();
    expect(boardInputs(transport).at(-1)).toBeNull();
  });

  it("drops a reply that arrives after the directory was reset", async () => {
    const reply = deferred<unknown>();
    const { store } = await ready({ board: () => reply.promise });
    store.tick();
    store.clearData();
    reply.resolve(board(1));
    await settle();
    expect(store.board.loaded).toBe(false);
    expect(store.boardPoller.diagnostics.history).toEqual([]);
  });

  it("drops a reply begun on the first pages of a directory read that then failed", async () => {
    const secondPage = deferred<unknown>();
    const reply = deferred<unknown>();
    let pages = 0;
    const { store, transport } = prepared({
      directory: () => (++pages === 1 ? page([row(1)], { next_after: "a" }) : secondPage.promise),
      board: () => reply.promise,
    });
    const read = store.loadDirectory();
    await settle();
    expect(store.directoryReady).toBe(true); // the first page is on screen
    void store.loadBoard();
    expect(transport.of("board")).toHaveLength(1);
    secondPage.reject({ code: "protocol", message: "行情服务应答格式无效。" });
    await expect(read).rejects.toMatchObject({ code: "protocol" });
    reply.resolve(board(1));
    await settle();
    expect(store.board.loaded).toBe(false);
    expect(store.boardPoller.diagnostics.history).toEqual([]);
  });
});

describe("board freshness in the store", () => {
  it("pauses the board display 2 s after it is seen stale and reports the check record", async () => {
    const { store, transport, time } = await ready({ board: () => board(1) });
    store.tick();
    await settle();
    time.advance(20_001);
    store.checkBoardDisplay();
    expect(store.boardDisplay.paused).toBe(false);
    const stale = transport.diagnostics.find((d) => d.event === "board_stale")!;
    expect(stale.details).toMatchObject({
      loaded: true,
      receive_expired: true,
      match_count: 0,
      request_seq: 1,
      directory_ready: true,
      live_state: 0,
      liji_stale: false,
      stall_duration_ms: 0,
      // The next request was due 2 s after the reply.
      request_due_in_ms: 2_000 - 20_001,
    });
    time.advance(2_000);
    store.checkBoardDisplay();
    expect(store.boardDisplay.paused).toBe(true);
    expect(transport.diagnostics.map((d) => d.event)).toContain("board_display_stale");
  });
});
