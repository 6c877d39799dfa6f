import { describe, expect, it, vi } from "vitest";
import type { JsonObject } from "../market/rules";
import { deferred } from "../testing/fakeShell";
import { MarketStore } from "./store";
import {
  ScriptedTransport,
  WALL_START,
  healthRow,
  hex64,
  manualTime,
  page,
  row,
  settle,
  UNREACHABLE,
  type Reply,
} from "./testFixtures";

const RECORD = { version: "1", limit: 100, events: [] };

function setup(handlers: Record<string, Reply> = {}, sources: string[] = ["crown", "ps3838"]) {
  const time = manualTime();
  const transport = new ScriptedTransport({
    directory: () => page([row(1)]),
    selection: (input) => (input === null ? RECORD : { ...RECORD, version: "2" }),
    health: () => ({ sources: [] }),
    ...handlers,
  });
  const changed = vi.fn();
  const store = new MarketStore(transport, changed, undefined, sources, time);
  store.clock.accept(WALL_START, 0);
  return { time, transport, store, changed };
}

/** Answers directory requests from a list of pages, in order. */
function pages(...replies: unknown[]): Reply {
  let next = 0;
  return () => {
    const reply = replies[next++];
    if (reply instanceof Error || (typeof reply === "object" && reply && "code" in reply)) {
      throw reply;
    }
    return reply;
  };
}

const ids = (store: MarketStore) => store.directory.map((r) => r.id);

/** Ticks every 500 ms for `ms` and answers when each directory request went out, in ms from the
 * call. */
async function readTimes({ store, transport, time }: ReturnType<typeof setup>, ms: number) {
  const sentAt: number[] = [];
  const before = transport.of("directory").length;
  for (let at = 500; at <= ms; at += 500) {
    time.advance(500);
    store.tick();
    await settle();
    while (before + sentAt.length < transport.of("directory").length) sentAt.push(at);
  }
  return sentAt;
}

/** Rows for reads at the size limit, built once. */
let manyRows: JsonObject[] | undefined;

describe("MarketStore construction", () => {
  it.each([[["crown", "bet365"]], [["crown", "crown"]]])("refuses the platforms %j", (sources) => {
    expect(() => new MarketStore(new ScriptedTransport(), () => {}, undefined, sources)).toThrow(
      "账号行情来源无效。",
    );
  });

  it("offers board and leads only with both crown and ps3838", () => {
    const { store } = setup({}, ["crown", "saba"]);
    expect(store.board.available).toBe(false);
    expect(store.leads.available).toBe(false);
    expect(setup().store.board.available).toBe(true);
  });
});

describe("directory reads", () => {
  it("shows each page of a full read at once and completes after the last page", async () => {
    const gate: { release?: () => void } = {};
    let calls = 0;
    const { store, transport } = setup({
      directory: () => {
        calls += 1;
        if (calls === 1) return page([row(1)], { next_after: hex64(1) });
        if (calls === 2) {
          return new Promise((resolve) => {
            gate.release = () => resolve(page([row(2)], { next_after: hex64(2) }));
          });
        }
        return page([row(3)], { directory_revision: "9" });
      },
    });
    const read = store.loadDirectory();
    await settle();
    expect(ids(store)).toEqual([hex64(1)]);
    expect(store.directoryReady).toBe(true);
    expect(store.directoryLoaded).toBe(false);
    gate.release!();
    await read;
    expect(ids(store)).toEqual([hex64(1), hex64(2), hex64(3)]);
    expect(store.directoryLoaded).toBe(true);
    // The revision is the first page's.
    expect(store.directoryReader.revision).toBe("7");
    expect(transport.of("directory").map((r) => r.input)).toEqual([
      { after: null, since: "" },
      { after: hex64(1), since: "" },
      { after: hex64(2), since: "" },
    ]);
  });

  it("resumes a read at the failed page after a network failure", async () => {
    const { store, transport } = setup({
      directory: pages(
        page([row(1)], { next_after: hex64(1) }),
        { code: "network", message: "行情服务暂时不可达，已暂停提醒。" },
        page([row(2)]),
      ),
    });
    await expect(store.loadDirectory()).rejects.toMatchObject({ code: "network" });
    expect(store.error).toBe("行情服务暂时不可达，已暂停提醒。");
    expect(ids(store)).toEqual([hex64(1)]);
    await store.loadDirectory();
    expect(transport.of("directory").at(-1)!.input).toEqual({ after: hex64(1), since: "" });
    expect(ids(store)).toEqual([hex64(1), hex64(2)]);
    expect(store.errors.has("directory")).toBe(false);
  });

  it("starts again from the first page after any other failure", async () => {
    const { store, transport } = setup({
      directory: pages(
        page([row(1)], { next_after: hex64(1) }),
        page([row(1)]), // the same id again on page two
        page([row(5)]),
      ),
    });
    await expect(store.loadDirectory()).rejects.toThrow("赛事目录格式无效。");
    // Nothing had completed: the partial directory is thrown away.
    expect(store.directory).toEqual([]);
    expect(store.directoryReady).toBe(false);
    await store.loadDirectory();
    expect(transport.of("directory").at(-1)!.input).toEqual({ after: null, since: "" });
    expect(ids(store)).toEqual([hex64(5)]);
  });

  it("merges an incremental read by id and reads whole when the service says full", async () => {
    const { store, transport } = setup({
      directory: pages(
        page([row(1), row(2)]),
        page([row(2, { home: "新主队" }), row(3)], { directory_revision: "8" }),
      ),
    });
    await store.loadDirectory();
    await store.loadDirectory();
    expect(transport.of("directory")[1]!.input).toEqual({ after: null, since: "7" });
    expect(ids(store)).toEqual([hex64(1), hex64(2), hex64(3)]);
    expect(store.directory[1]!.home).toBe("新主队");
    expect(store.directoryReader.revision).toBe("8");
  });

  it("keeps the list object when an incremental read brings no row, yet still prunes", async () => {
    const { store, time } = setup({
      directory: pages(
        page([row(1, { kickoff_at_ms: WALL_START - 21_600_000 + 30_000 }), row(2)]),
        page([], { directory_revision: "8" }),
        page([], { directory_revision: "9" }),
        page([row(3)], { directory_revision: "10" }),
      ),
    });
    await store.loadDirectory();
    const first = store.directory;
    await store.loadDirectory();
    expect(store.directory).toBe(first);
    expect(store.directoryReader.revision).toBe("8");
    time.advance(40_000); // row 1 is now past the window
    await store.loadDirectory();
    expect(ids(store)).toEqual([hex64(2)]);
    const pruned = store.directory;
    await store.loadDirectory();
    expect(store.directory).not.toBe(pruned);
    expect(ids(store)).toEqual([hex64(2), hex64(3)]);
  });

  it("throws the directory away when an incremental multi-platform read answers full", async () => {
    const multi = { protocol: 2, view: "v1", sources: ["crown", "ps3838"] };
    const { store } = setup({
      directory: pages(
        page([row(1), row(2)], { ...multi, full: true }),
        page([row(3)], { ...multi, full: true, directory_revision: "12" }),
      ),
    });
    await store.loadDirectory();
    const generation = store.directoryGeneration;
    await store.loadDirectory();
    expect(ids(store)).toEqual([hex64(3)]);
    expect(store.directoryReader.revision).toBe("12");
    expect(store.directoryGeneration).toBe(generation + 1);
  });

  it("forgets the rows seen on earlier pages when an incremental read restarts whole", async () => {
    const multi = { protocol: 2, view: "v1", sources: ["crown", "ps3838"] };
    const { store } = setup({
      directory: pages(
        page([row(1)], { ...multi, full: true }),
        page([row(2)], { ...multi, full: false, next_after: hex64(2) }),
        // The service cannot go on with the changes: this page starts the read over, whole.
        page([row(2), row(3)], { ...multi, full: true }),
      ),
    });
    await store.loadDirectory();
    await store.loadDirectory();
    expect(ids(store)).toEqual([hex64(2), hex64(3)]);
    expect(store.errors.has("directory")).toBe(false);
  });

  it("refuses a full read whose second page names another origin", async () => {
    const { store } = setup({
      directory: pages(
        page([row(1)], { next_after: hex64(1) }),
        page([row(2)], { origin: "collected" }),
      ),
    });
    await expect(store.loadDirectory()).rejects.toThrow("赛事目录来源发生变化，请重新连接。");
    expect(store.errors.get("directory")).toBe("赛事目录来源发生变化，请重新连接。");
    expect(store.directory).toEqual([]);
    expect(store.directoryLoaded).toBe(false);
  });

  it("clears the directory and reads it again with the new view when the view changes", async () => {
    const multi = { protocol: 2, full: true };
    const { store, transport } = setup({
      directory: pages(
        page([row(1)], { ...multi, view: "v1", sources: ["crown", "ps3838", "saba"] }),
        page([row(2)], { ...multi, view: "v2", sources: ["crown", "ps3838"] }),
        page([row(2)], { ...multi, view: "v2", sources: ["crown", "ps3838"] }),
      ),
    });
    await store.loadDirectory();
    expect(store.multi).toBe(true);
    expect(store.directoryReader.due).toBe(store.now + 5_000);
    await expect(store.loadDirectory()).rejects.toThrow("来源权限已变化，正在重新读取目录。");
    expect(store.directory).toEqual([]);
    expect(store.directoryLoaded).toBe(false);
    expect(store.sources).toEqual(["crown", "ps3838"]);
    expect(store.directoryReader.due).toBe(store.now + 500);
    await store.loadDirectory();
    expect(transport.of("directory").at(-1)!.input).toEqual({ after: null, since: "", view: "v2" });
    expect(ids(store)).toEqual([hex64(2)]);
  });

  it("drops an incremental read that was running when the view was cleared", async () => {
    const second = deferred<unknown>();
    const { store, transport, time } = setup({
      directory: pages(page([row(1), row(2), row(3), row(4)]), second.promise, page([row(9)])),
    });
    await store.start();
    const read = store.loadDirectory(); // incremental: since "7"
    store.clearView(); // for instance an unauthorized board reply
    second.resolve(page([row(2, { home: "新主队" })], { directory_revision: "8" }));
    await read;
    // The old read's changed row is not kept as the whole directory.
    expect(store.directory).toEqual([]);
    expect(store.directoryLoaded).toBe(false);
    time.advance(500);
    store.tick();
    await settle();
    expect(transport.of("directory").at(-1)!.input).toEqual({ after: null, since: "" });
    expect(ids(store)).toEqual([hex64(9)]);
  });

  it("drops a read when the data is cleared after a full page restarted it", async () => {
    const multi = { protocol: 2, view: "v1", sources: ["crown", "ps3838"] };
    const second = deferred<unknown>();
    const { store } = setup({
      directory: pages(
        page([row(1)], { ...multi, full: true }),
        page([row(2)], { ...multi, full: true, next_after: hex64(2) }),
        second.promise,
      ),
    });
    await store.loadDirectory();
    const read = store.loadDirectory(); // incremental, answered "full": read whole from here
    await settle();
    expect(ids(store)).toEqual([hex64(2)]);
    store.clearView();
    second.resolve(page([row(3)], { ...multi, full: false }));
    await read;
    expect(store.directory).toEqual([]);
    expect(store.directoryLoaded).toBe(false);
    expect(store.directoryReader.due).toBe(store.now + 500);
  });

  it("shows no directory error when a read dropped by a reset then fails", async () => {
    const second = deferred<unknown>();
    const { store } = setup({ directory: pages(page([row(1)]), second.promise) });
    await store.start();
    const read = store.loadDirectory();
    store.clearView();
    second.reject(UNREACHABLE);
    await read;
    expect(store.errors.has("directory")).toBe(false);
    expect(store.error).toBe("");
  });

  it.each([
    ["an incremental read", {}],
    // Answered whole, the read would reset the directory and take the new origin as a first one.
    [
      "an incremental read answered whole",
      { protocol: 2, view: "v1", sources: ["crown", "ps3838"], full: true },
    ],
  ])("refuses %s whose origin differs from the directory on screen", async (_, extra) => {
    const { store } = setup({
      directory: pages(page([row(1)], extra), page([row(2)], { ...extra, origin: "collected" })),
    });
    await store.loadDirectory();
    await expect(store.loadDirectory()).rejects.toThrow("行情来源发生变化，请退出后重新登录。");
    expect(store.errors.get("directory")).toBe("行情来源发生变化，请退出后重新登录。");
    expect(store.origin).toBe("fixture");
    expect(ids(store)).toEqual([hex64(1)]);
    expect(store.directoryLoaded).toBe(true);
  });

  it.each([
    [3_600_000, 3_600_000, [2]],
    [0, 21_600_000, [1, 2]],
    [3_600_000.5, 21_600_000, [1, 2]],
    ["3600000", 21_600_000, [1, 2]],
    [2 ** 53, 21_600_000, [1, 2]],
  ])("takes window_ms %j as a window of %d ms", async (windowMs, expected, kept) => {
    const { store } = setup({
      directory: () =>
        page([row(1, { kickoff_at_ms: WALL_START - 7_200_000 }), row(2)], { window_ms: windowMs }),
    });
    await store.loadDirectory();
    expect(store.directoryReader.windowMs).toBe(expected);
    expect(ids(store)).toEqual(kept.map(hex64));
  });

  it.each([
    [40_000, "read"],
    [40_001, "赛事目录超过本机展示上限，请联系管理员缩小授权范围。"],
  ])("a read of 60,000 rows, then %d more: %s", async (more, outcome) => {
    manyRows ??= Array.from({ length: 100_001 }, (_, i) => row(i + 1));
    const { store } = setup({
      directory: pages(
        page(manyRows.slice(0, 60_000), { next_after: hex64(60_000) }),
        page(manyRows.slice(60_000, 60_000 + more)),
      ),
    });
    const result = await store.loadDirectory().then(
      () => "read",
      (error: Error) => error.message,
    );
    expect(result).toBe(outcome);
  });

  it.each([
    ["an unknown protocol", page([row(1)], { protocol: 3 }), "目录协议不支持。"],
    [
      "another origin",
      page([row(1)], { origin: "elsewhere" }),
      "赛事目录来源发生变化，请重新连接。",
    ],
    [
      "a bad view",
      page([row(1)], { protocol: 2, view: 1, full: true, sources: [] }),
      "目录权限视图无效。",
    ],
  ])("refuses %s", async (_name, reply, message) => {
    const { store } = setup({ directory: () => reply });
    await expect(store.loadDirectory()).rejects.toThrow(message);
    expect(store.errors.get("directory")).toBe(message);
  });

  it.each(["unauthorized", "forbidden"])(
    "forgets the permission view when a read is refused as %s",
    async (code) => {
      const multi = { protocol: 2, view: "v1", full: true, sources: ["crown", "ps3838"] };
      const { store, transport } = setup({
        directory: pages(page([row(1)], multi), { code, message: "登录已失效，请重新登录。" }),
      });
      await store.loadDirectory();
      await expect(store.loadDirectory()).rejects.toMatchObject({ code });
      expect(store.directoryReader.view).toBe("");
      expect(store.directory).toEqual([]);
      expect(store.directoryLoaded).toBe(false);
      // The refusal brings no read forward: the one due after the first read stays.
      expect(store.directoryReader.due).toBe(store.now + 5_000);
      transport.handlers.directory = () => page([row(2)], multi);
      await store.loadDirectory();
      expect(transport.of("directory").at(-1)!.input).toEqual({ after: null, since: "" });
    },
  );

  it("keeps only the two platforms when the service leaves multi-platform mode", async () => {
    const { store } = setup(
      {
        directory: pages(
          page([row(1)], {
            protocol: 2,
            view: "v",
            full: true,
            sources: ["crown", "ps3838", "saba"],
          }),
          page([row(1)]),
        ),
      },
      ["crown", "ps3838", "saba"],
    );
    await store.loadDirectory();
    await expect(store.loadDirectory()).rejects.toThrow(
      "服务已切换为两平台模式，正在重新读取目录。",
    );
    expect(store.multi).toBe(false);
    expect(store.sources).toEqual(["crown", "ps3838"]);
  });

  it("prunes rows past the window at most once a minute; a null kickoff stays", async () => {
    const { store, time, changed } = setup({
      directory: () =>
        page([
          row(1, { kickoff_at_ms: WALL_START - 21_600_000 + 30_000 }),
          row(2, { kickoff_at_ms: null }),
          row(3),
        ]),
    });
    await store.loadDirectory();
    expect(store.directory).toHaveLength(3);
    time.advance(40_000); // row 1 is now past the window, but pruning is not due yet
    store.tick();
    expect(store.directory).toHaveLength(3);
    changed.mockClear();
    time.advance(19_999);
    store.tick();
    expect(store.directory).toHaveLength(3);
    time.advance(1); // 60 s after the read
    store.tick();
    expect(ids(store)).toEqual([hex64(2), hex64(3)]);
    expect(changed).toHaveBeenCalled();
  });
});

describe("start and selection", () => {
  it("reads directory, selection and health, then syncs and sends the channel list", async () => {
    const { store, transport } = setup({
      health: () => ({ sources: [healthRow("crown", "today", "3")] }),
      selection: (input) =>
        input === null
          ? RECORD
          : {
              version: "2",
              limit: 100,
              events: [{ event_id: hex64(1), channel: "market:" + hex64(1), generation: "g-1" }],
            },
    });
    await store.start();
    expect(store.initialized).toBe(true);
    expect(store.health.get("crown/today")?.revision).toBe("3");
    expect(transport.of("selection").map((r) => r.input)).toEqual([
      null,
      { version: "1", browsing: [], monitoring: [] },
    ]);
    expect(transport.channelLists).toEqual([
      [
        { channel: "source:crown", generation: "source" },
        { channel: "source:ps3838", generation: "source" },
        { channel: "leads:all", generation: "leads" },
        { channel: "market:" + hex64(1), generation: "g-1" },
      ],
    ]);
    expect(store.selection.version).toBe("2");
  });

  it("retries a failed start 3 s later", async () => {
    const { store, time, transport } = setup({ health: () => ({ sources: [{ source: "saba" }] }) });
    await store.start();
    expect(store.initialized).toBe(false);
    expect(store.errors.get("initialization")).toBe("来源状态格式无效。");
    transport.handlers.health = () => ({ sources: [] });
    time.advance(2_500);
    store.tick();
    await settle();
    expect(store.initialized).toBe(false);
    time.advance(500);
    store.tick();
    await settle();
    expect(store.initialized).toBe(true);
    expect(store.error).toBe("");
  });

  it("retries a start that failed before the first clock sample 3 s later", async () => {
    const time = manualTime();
    const transport = new ScriptedTransport({
      directory: () => page([row(1)]),
      selection: () => RECORD,
      health: () => ({ sources: [{ source: "saba" }] }),
    });
    const store = new MarketStore(transport, () => {}, undefined, ["crown", "ps3838"], time);
    await store.start();
    expect(store.now).toBe(0);
    transport.handlers.health = () => ({ sources: [] });
    time.advance(2_900);
    store.tick();
    await settle();
    expect(transport.of("health")).toHaveLength(1);
    time.advance(100);
    store.tick();
    await settle();
    expect(transport.of("health")).toHaveLength(2);
    expect(store.initialized).toBe(true);
  });

  it("fails a start whose directory is still being read by another request", async () => {
    const gate = deferred<unknown>();
    const { store } = setup({ directory: () => gate.promise });
    const read = store.loadDirectory();
    await store.start();
    expect(store.initialized).toBe(false);
    expect(store.errors.get("initialization")).toBe("赛事目录尚未完成，正在重新同步。");
    gate.resolve(page([row(1)]));
    await read;
  });

  it.each([
    ["a failure without a message", { code: "network" }],
    ["a plain-text failure", "unreachable"],
  ])("shows the fixed text for %s", (_name, failure) => {
    const { store } = setup();
    store.fail(failure);
    expect(store.error).toBe("行情服务暂时不可用，请重试。");
  });

  it("on a conflict reads the record and sends the change once more with its version", async () => {
    let posts = 0;
    const { store, transport } = setup({
      selection: (input) => {
        if (input === null) return { ...RECORD, version: posts ? "5" : "1" };
        posts += 1;
        if (posts === 1) throw { code: "conflict", message: "订阅已变化，正在重新同步。" };
        return { ...RECORD, version: "6" };
      },
    });
    await store.start();
    expect(transport.of("selection").map((r) => r.input)).toEqual([
      null,
      { version: "1", browsing: [], monitoring: [] },
      null,
      { version: "5", browsing: [], monitoring: [] },
    ]);
    expect(store.selection.version).toBe("6");
    expect(store.errors.has("selection")).toBe(false);
  });

  it.each([
    ["the start's read of the record", true],
    ["the sync's change", false],
  ])(
    "drops the reply to %s when the directory data was thrown away meanwhile",
    async (_n, read) => {
      const held = deferred<unknown>();
      const { store, transport } = setup({
        selection: (input) => ((input === null) === read ? held.promise : RECORD),
      });
      const start = store.start();
      await settle();
      store.clearData();
      held.resolve({
        version: "4",
        limit: 100,
        events: [{ event_id: hex64(1), channel: `market:${hex64(1)}`, generation: "g-1" }],
      });
      await start;
      expect(store.selection.events).toEqual([]);
      expect(store.selection.version).not.toBe("4");
      expect(store.applied).toBe("");
      expect(transport.channelLists).toEqual([]);
    },
  );

  it("on a selection refusal retries in 3 s and re-reads the directory in 500 ms", async () => {
    const refusal = {
      code: "selection",
      message: "赛事选择无效、配对刚变化或超过 100 场，正在刷新目录后重试。",
    };
    const { store, transport, time } = setup({
      selection: (input) => {
        if (input === null) return RECORD;
        throw refusal;
      },
    });
    await store.start();
    const now = store.now;
    expect(store.error).toBe(refusal.message);
    expect(store.retrySelection).toBe(now + 3_000);
    expect(store.directoryReader.due).toBe(now + 500);
    expect(store.applied).toBe("");
    expect(transport.channelLists).toEqual([]);
    transport.handlers.selection = () => ({ ...RECORD, version: "3" });
    time.advance(3_000);
    store.tick();
    await settle();
    expect(transport.channelLists).toHaveLength(1);
    expect(store.errors.has("selection")).toBe(false);
  });

  it("after 'connected' re-reads the directory incrementally and sends nothing unchanged", async () => {
    const { store, transport, time } = setup();
    await store.start();
    const posts = () => transport.of("selection").filter((r) => r.input !== null).length;
    expect(posts()).toBe(1);
    store.message({ type: "connected", serverTime: WALL_START + 5_000, roundTripMs: 3 });
    expect(store.live).toEqual({ status: "connected", error: "" });
    time.advance(500);
    store.tick();
    await settle();
    expect(transport.of("directory").at(-1)!.input).toEqual({ after: null, since: "7" });
    expect(posts()).toBe(1);
    expect(transport.channelLists).toHaveLength(1);
  });

  it("after 'connected' reads the directory and syncs the selection 500 ms later", async () => {
    const { store, transport, time } = setup();
    await store.start();
    const posts = () => transport.of("selection").filter((r) => r.input !== null).length;
    store.message({ type: "connected", serverTime: WALL_START, roundTripMs: 0 });
    // A changed wanted selection makes the sync visible.
    store.desired = { browsing: [hex64(1)], monitoring: [] };
    time.advance(499);
    store.tick();
    await settle();
    expect(transport.of("directory")).toHaveLength(1);
    expect(posts()).toBe(1);
    time.advance(1);
    store.tick();
    await settle();
    expect(transport.of("directory")).toHaveLength(2);
    expect(posts()).toBe(2);
    expect(transport.of("selection").at(-1)!.input).toMatchObject({ browsing: [hex64(1)] });
  });

  it("tries a failed directory read again 5 s later", async () => {
    const { store, transport, time } = setup();
    await store.start();
    transport.handlers.directory = () => {
      throw { code: "network", message: "行情服务暂时不可达，已暂停提醒。" };
    };
    store.message({ type: "connected", serverTime: WALL_START, roundTripMs: 0 });
    const reads = async (ms: number) => {
      time.advance(ms);
      store.tick();
      await settle();
      return transport.of("directory").length;
    };
    expect(await reads(500)).toBe(2);
    expect(await reads(4_999)).toBe(2);
    expect(await reads(1)).toBe(3);
  });

  it.each(["unauthorized", "forbidden", "network"])(
    "while every read fails with %s, reads the directory once every 5 s",
    async (code) => {
      const parts = setup();
      const { store, transport } = parts;
      await store.start();
      transport.handlers.directory = () => {
        throw { code, message: "行情服务暂时不可用，请重试。" };
      };
      store.message({ type: "connected", serverTime: WALL_START, roundTripMs: 0 });
      expect(await readTimes(parts, 10_000)).toEqual([500, 5_500]);
    },
  );

  it.each([
    ["a changed view", { protocol: 2, full: true, view: "v2", sources: ["crown", "ps3838"] }],
    ["the switch to two-platform mode", {}],
  ])("reads the whole directory again 500 ms after a read that met %s", async (_name, extra) => {
    const multi = { protocol: 2, full: true, view: "v1", sources: ["crown", "ps3838"] };
    let calls = 0;
    const parts = setup({
      directory: () => (++calls === 1 ? page([row(1)], multi) : page([row(2)], extra)),
    });
    const { store, transport } = parts;
    await store.start();
    // The multi-platform directory is re-read after 5 s; that read fails and the next is full.
    expect(await readTimes(parts, 7_000)).toEqual([5_000, 5_500]);
    expect(transport.of("directory").at(-1)!.input).toMatchObject({ after: null, since: "" });
    expect(ids(store)).toEqual([hex64(2)]);
  });

  it("keeps a read asked for while one runs, and starts it as soon as that one fails", async () => {
    const { store, transport, time } = setup();
    await store.start();
    const running = deferred<unknown>();
    transport.handlers.directory = () => running.promise;
    const connected = () =>
      store.message({ type: "connected", serverTime: store.now, roundTripMs: 0 });
    const reads = async (ms: number) => {
      time.advance(ms);
      store.tick();
      await settle();
      return transport.of("directory").length;
    };
    connected();
    expect(await reads(500)).toBe(2);
    connected(); // asks for another read while the second one runs
    expect(await reads(500)).toBe(2);
    running.reject(UNREACHABLE);
    await settle();
    expect(await reads(0)).toBe(3);
  });

  it("runs a sync asked for during a reset once the directory is loaded again", async () => {
    const multi = { protocol: 2, full: true };
    const { store, transport, time } = setup({
      directory: pages(
        page([row(1)], { ...multi, view: "v1", sources: ["crown", "ps3838"] }),
        page([row(1)], { ...multi, view: "v2", sources: ["crown", "ps3838", "saba"] }),
        page([row(1)], { ...multi, view: "v2", sources: ["crown", "ps3838", "saba"] }),
      ),
    });
    await store.start();
    time.advance(5_000);
    store.tick(); // the multi-platform directory is re-read: the view changed
    await settle();
    time.advance(500);
    store.tick(); // the sync is due but the directory is still being read again
    await settle();
    time.advance(500);
    store.tick();
    await settle();
    expect(transport.channelLists.at(-1)!.map((c) => c.channel)).toEqual([
      "source:crown",
      "source:ps3838",
      "source:saba",
      "leads:all",
    ]);
  });
});

describe("push messages", () => {
  async function started(handlers: Record<string, Reply> = {}) {
    const parts = setup(handlers);
    await parts.store.start();
    return parts;
  }

  const status = (source: string, health: unknown[], extra = {}) => ({
    type: "publication",
    channel: `source:${source}`,
    generation: "source",
    publication: {
      data: { origin: "fixture", type: "source.status", source, health, ...extra },
    },
  });

  it("refuses a clock sample that is not a positive whole number", async () => {
    const { store } = await started();
    for (const serverTime of [null, 0, 1.5]) {
      expect(() => store.message({ type: "clock", serverTime })).toThrow("服务器时间无效。");
    }
  });

  it("keeps the newer health row by revision and schedules a directory read on a newer revision", async () => {
    const { store, time } = await started();
    store.message(status("crown", [healthRow("crown", "today", "5", "maintenance")]));
    store.message(status("crown", [healthRow("crown", "today", "4", "ok")]));
    expect(store.health.get("crown/today")?.status).toBe("maintenance");
    expect(store.directoryReader.due).toBe(0);
    store.message(status("crown", [], { directory_revision: "8" }));
    const due = store.now + 500;
    expect(store.directoryReader.due).toBe(due);
    // A read already due is not put off by the next newer revision.
    time.advance(100);
    store.message(status("crown", [], { directory_revision: "9" }));
    expect(store.directoryReader.due).toBe(due);
  });

  it.each([
    [
      "invalid source status",
      status("crown", [healthRow("crown", "today", "x")]),
      { status: "error", error: "来源状态无效。" },
    ],
    [
      "a refused source channel",
      { type: "subscription_error", channel: "source:crown", generation: "source" },
      { status: "error", error: "来源状态订阅被拒绝，暂停提醒。" },
    ],
    [
      "a health row of another platform, without a disconnection",
      status("crown", [healthRow("ps3838", "today", "3")]),
      { status: "connecting", error: "" },
    ],
  ])("clears the view on %s", async (_name, data, live) => {
    const { store } = await started();
    store.message(data);
    expect(store.live).toEqual(live);
    expect(store.directoryLoaded).toBe(false);
    expect(store.directoryReader.due).toBe(store.now + 500);
    expect(store.health.size).toBe(0);
  });

  it("loads the leads when their channel is confirmed and keeps only newer ones", async () => {
    const leads = (computed: number) => ({
      protocol: 2,
      type: "leads",
      origin: "fixture",
      computed_at_ms: computed,
      matches: 3,
      comparable: 2,
      floor_percent: 1.5,
      fresh_ms: 60_000,
      leads: [],
    });
    const { store, transport } = await started({ leads: () => leads(100) });
    store.message({ type: "subscribed", channel: "leads:all", generation: "leads", result: null });
    await settle();
    expect(transport.of("leads")).toHaveLength(1);
    expect(store.leads).toMatchObject({ live: true, computedAt: 100, matches: 3 });
    const publish = (data: unknown) =>
      store.message({ type: "publication", channel: "leads:all", publication: { data } });
    publish(leads(50));
    expect(store.leads.computedAt).toBe(100);
    publish({ ...leads(200), protocol: 1 });
    expect(store.leads).toMatchObject({ computedAt: 100, error: "全市场线索格式无效。" });
    store.message({ type: "subscription_error", channel: "leads:all", generation: "leads" });
    expect(store.leads).toMatchObject({ live: false, error: "全市场线索订阅已失效，重新同步中。" });
  });

  it.each([
    ["with its message", UNREACHABLE, UNREACHABLE.message],
    ["without a message", { code: "busy" }, "全市场线索暂时不可用。"],
    ["as plain text", "unavailable", "全市场线索暂时不可用。"],
  ])("shows a failed leads read %s", async (_name, failure, text) => {
    const { store } = await started({
      leads: () => {
        throw failure;
      },
    });
    store.message({ type: "subscribed", channel: "leads:all", generation: "leads", result: null });
    await settle();
    expect(store.leads).toMatchObject({ live: true, error: text });
  });

  it("shows the reason of a disconnection and ignores everything once stopped", async () => {
    const { store, changed } = await started();
    store.message({ type: "disconnected", overloaded: false, reason: "推送连接已断开。" });
    expect(store.live).toEqual({ status: "error", error: "推送连接已断开。" });
    store.stop();
    expect(store.directory).toEqual([]);
    changed.mockClear();
    store.message({ type: "connecting" });
    store.fail({ message: "x" });
    expect(changed).not.toHaveBeenCalled();
    expect(store.live.status).toBe("error");
  });
});
