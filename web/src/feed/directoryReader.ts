// The paged directory read of the market store.
//
// A read is full (no revision) or incremental (changes since the held revision). Every page is
// checked before it is kept; a full read shows each page at once. The read in progress lives in
// `store.directoryRead`, so a read broken by a network failure resumes at the failed page.
// Changes of the service's permission view, origin or protocol reset the directory and throw.

import { checkDirectoryRow, type DirectoryRow } from "../market/directory";
import {
  MarketCheckError,
  isDecimalText,
  isObject,
  isSafeIntAtLeast,
  type JsonObject,
} from "../market/rules";
import type { MarketStore } from "./store";
import {
  MAX_DIRECTORY_ROWS,
  MULTI_DIRECTORY_EVERY_MS,
  TEXT,
  TWO_PLATFORMS,
  hasBoth,
  isPlatformList,
  type DirectoryRead,
} from "./storeShared";

/** Reads until the directory is complete; answers false when the directory was reset meanwhile
 * (the read is then dropped and nothing of it is kept). */
export async function readDirectory(store: MarketStore): Promise<boolean> {
  store.directoryRead ??= {
    since: store.directoryLoaded ? store.directoryRevision : "",
    after: null,
    more: true,
    origin: null,
    revision: null,
    rows: [],
    seen: new Set(),
  };
  const read = store.directoryRead;
  while (read.more) {
    const input: JsonObject = { after: read.after, since: read.since };
    if (store.directoryView !== "") input.view = store.directoryView;
    // A page that restarts the read as a full one resets the data: its generation counts on.
    const generation = store.directoryGeneration;
    const moved = () => store.stopped || generation !== store.directoryGeneration;
    let reply: unknown;
    try {
      reply = await store.transport.request("directory", input);
    } catch (error) {
      if (moved()) return false;
      throw error;
    }
    if (moved()) return false;
    takeDirectoryPage(store, read, reply);
  }
  finishDirectoryRead(store, read);
  return true;
}

function takeDirectoryPage(store: MarketStore, read: DirectoryRead, reply: unknown): void {
  if (
    !isObject(reply) ||
    (reply.origin !== "fixture" && reply.origin !== "collected") ||
    (read.origin !== null && reply.origin !== read.origin) ||
    !Array.isArray(reply.events)
  ) {
    throw new MarketCheckError(TEXT.directoryOrigin);
  }
  const origin = reply.origin;
  if (store.directoryReady && origin !== store.origin) {
    throw new MarketCheckError(TEXT.originChanged);
  }

  if (reply.protocol === 2) {
    if (
      typeof reply.view !== "string" ||
      typeof reply.full !== "boolean" ||
      !isPlatformList(reply.sources)
    ) {
      throw new MarketCheckError(TEXT.viewInvalid);
    }
    if (store.directoryView !== "" && store.directoryView !== reply.view) {
      store.clearView();
      store.sources = [...reply.sources];
      store.directoryView = reply.view;
      throw new MarketCheckError(TEXT.viewChanged);
    }
    store.directoryView = reply.view;
    store.sources = [...reply.sources];
    if (reply.full && read.since !== "") {
      // The service could not answer the changes: this page starts a full read.
      Object.assign(read, { since: "", revision: null, rows: [], seen: new Set() });
      store.clearData();
    }
  } else if (!("protocol" in reply)) {
    const wasMulti = store.multi;
    if (wasMulti) store.clearView();
    store.sources = store.sources.filter((s) => TWO_PLATFORMS.includes(s));
    if (wasMulti) {
      store.multi = false;
      throw new MarketCheckError(TEXT.twoPlatformMode);
    }
  } else {
    throw new MarketCheckError(TEXT.protocolUnsupported);
  }

  store.multi = reply.protocol === 2;
  const pair = hasBoth(store.sources);
  store.board = { ...store.board, available: store.multi ? store.sources.length >= 2 : pair };
  store.leads = { ...store.leads, available: pair };

  const allowed = store.multi ? store.sources : TWO_PLATFORMS;
  const rows = (reply.events as unknown[]).map((row) =>
    checkDirectoryRow(row, read.seen, store.multi, allowed),
  );
  if (read.rows.length + rows.length > MAX_DIRECTORY_ROWS) {
    throw new MarketCheckError(TEXT.directoryTooLarge);
  }

  read.origin = origin;
  if (read.revision === null) {
    read.revision = isDecimalText(reply.directory_revision) ? reply.directory_revision : "0";
  }
  if (isSafeIntAtLeast(reply.window_ms, 1)) store.windowMs = reply.window_ms;
  for (const row of rows) read.rows.push(row);
  const next = reply.next_after;
  read.more = typeof next === "string" && next !== "";
  read.after = read.more ? (next as string) : null;

  if (read.since === "") {
    // A full read is shown page by page.
    store.origin = origin;
    store.directoryReady = true;
    store.directory = read.rows.slice();
    store.changed();
  }
}

function finishDirectoryRead(store: MarketStore, read: DirectoryRead): void {
  const origin = read.origin ?? store.origin;
  if (store.directoryLoaded && origin !== store.origin) {
    throw new MarketCheckError(TEXT.originChanged);
  }
  let rows: readonly DirectoryRow[] = read.rows;
  if (read.since !== "") {
    const merged = [...store.directory];
    const index = new Map(merged.map((row, i) => [row.id, i]));
    for (const row of read.rows) {
      const at = index.get(row.id);
      if (at === undefined) {
        index.set(row.id, merged.length);
        merged.push(row);
      } else {
        merged[at] = row;
      }
    }
    rows = merged;
  }
  store.origin = origin;
  store.directoryRevision = read.revision ?? "0";
  store.directory = store.current(rows);
  store.directoryLoaded = true;
  store.directoryRead = null;
  store.directoryDue = store.multi ? store.now + MULTI_DIRECTORY_EVERY_MS : 0;
  store.recover("directory");
  store.changed();
}
