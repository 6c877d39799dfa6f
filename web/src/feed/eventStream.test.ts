import { describe, expect, it } from "vitest";
import { EventStream, type StreamMember } from "./eventStream";
import { hex64 } from "./testFixtures";

const GEN = "0b3c9a57-1d2e-4f60-8a9b-0c1d2e3f4a5b";
const EVENT = "5c2d8e1f-3a4b-4c6d-9e8f-1a2b3c4d5e6f";
const MEMBERS: StreamMember[] = [
  { event_id: hex64(1), source: "crown", source_event_id: "c1" },
  { event_id: hex64(2), source: "ps3838", source_event_id: "p1" },
];

const quote = (id: string, revision: string, confirmed = 1) => ({
  id,
  revision,
  source: "crown",
  event_id: "c1",
  confirmed_at_ms: confirmed,
});

const delta = (revision: number, previous: number, extra: Record<string, unknown> = {}) => ({
  protocol: 2,
  origin: "fixture",
  type: "event.delta",
  event_id: EVENT,
  revision: String(revision),
  previous_revision: String(previous),
  quotes: [quote(`q${revision}`, String(revision))],
  confirmed: [],
  conflicts: [],
  ...extra,
});

const snapshotReply = (revision: number, extra: Record<string, unknown> = {}) => ({
  generation: GEN,
  event_id: EVENT,
  origin: "fixture",
  event_revision: String(revision),
  quotes: [quote("q0", String(revision))],
  health: [{ source: "crown", scope: "today", revision: "1" }],
  members: MEMBERS.map((m, i) => ({ ...m, identity_conflict: i === 1 })),
  ...extra,
});

function selected() {
  const stream = new EventStream();
  stream.select(GEN, EVENT, "fixture", MEMBERS);
  return stream;
}

/** A stream holding a baseline at `revision`. */
function readyAt(revision: number) {
  const stream = selected();
  expect(stream.snapshot(GEN, snapshotReply(revision), stream.syncId)).toBe(true);
  return stream;
}

describe("EventStream", () => {
  it("buffers deltas until the snapshot and then applies them in order", () => {
    const stream = selected();
    stream.receive(GEN, delta(6, 5));
    stream.receive(GEN, delta(7, 6));
    expect(stream.ready).toBe(false);
    expect(stream.snapshot(GEN, snapshotReply(5), stream.syncId)).toBe(true);
    expect(stream).toMatchObject({ ready: true, revision: "7", recoverable: true });
    expect([...stream.quotes.keys()]).toEqual(["q0", "q6", "q7"]);
    // Each delta states the conflicts anew.
    expect([...stream.conflicts]).toEqual([]);
    expect([...readyAt(5).conflicts]).toEqual([hex64(2)]);
  });

  it("needs a new snapshot when a buffered delta does not follow the snapshot", () => {
    const stream = selected();
    stream.receive(GEN, delta(8, 7));
    expect(stream.snapshot(GEN, snapshotReply(5), stream.syncId)).toBe(false);
    expect(stream).toMatchObject({ ready: false, needsSnapshot: true });
  });

  it.each([
    ["the 257th message", 257, {}],
    ["more than 4 MiB", 3, { padding: "x".repeat(1_000_000) }],
  ])("gives up buffering at %s", (_name, count, extra) => {
    const stream = selected();
    for (let i = 1; i < count; i += 1)
      expect(stream.receive(GEN, delta(i + 1, i, extra))).toBe(true);
    expect(stream.receive(GEN, delta(count + 1, count, extra))).toBe(false);
    expect(stream.buffer).toEqual([]);
    expect(stream.bytes).toBe(0);
    expect(stream.needsSnapshot).toBe(true);
  });

  it("ignores an old delta and is invalidated by a gap", () => {
    const stream = readyAt(5);
    expect(stream.receive(GEN, delta(5, 4))).toBe(true);
    expect(stream.revision).toBe("5");
    const syncId = stream.syncId;
    expect(stream.receive(GEN, delta(6, 4))).toBe(false);
    expect(stream).toMatchObject({ ready: false, needsSnapshot: true });
    expect(stream.syncId).toBe(syncId + 1);
  });

  it.each([
    ["a quote of another event", { quotes: [{ ...quote("x", "6"), event_id: "c9" }] }],
    ["a quote of another revision", { quotes: [quote("x", "5")] }],
    ["a confirmation of an unknown quote", { confirmed: [[9, ["nope"]]] }],
    ["a conflict that is not a member", { conflicts: [hex64(9)] }],
    ["health of another platform", { health: [{ source: "saba", scope: "today", revision: "1" }] }],
  ])("is invalidated by %s", (_name, extra) => {
    const stream = readyAt(5);
    expect(stream.receive(GEN, delta(6, 5, extra))).toBe(false);
    expect(stream.quotes.has("x")).toBe(false);
  });

  it("moves a quote's confirmation time forward only", () => {
    const stream = readyAt(5);
    stream.receive(GEN, delta(6, 5, { confirmed: [[10, ["q0"]]] }));
    stream.receive(GEN, delta(7, 6, { quotes: [], confirmed: [[8, ["q0"]]] }));
    expect(stream.quotes.get("q0")!.confirmed_at_ms).toBe(10);
  });

  it("resumes from the recovered position after a reconnection, else asks for a snapshot", () => {
    const stream = readyAt(5);
    stream.disconnected();
    expect(stream).toMatchObject({ ready: false, needsSnapshot: false, recoverable: true });
    let syncId = stream.syncId;
    stream.receive(GEN, delta(6, 5));
    expect(stream.recovered(GEN, true, syncId)).toBe(true);
    expect(stream).toMatchObject({ ready: true, revision: "6" });

    stream.disconnected();
    syncId = stream.syncId;
    expect(stream.recovered(GEN, false, syncId)).toBe(false);
    expect(stream.needsSnapshot).toBe(true);
  });

  it("ignores a snapshot or a recovery begun before the connection last dropped", () => {
    const stream = selected();
    const asked = stream.syncId;
    stream.disconnected();
    expect(stream.snapshot(GEN, snapshotReply(5), asked)).toBe(false);
    expect(stream).toMatchObject({ ready: false, revision: "0" });
    expect(stream.snapshot(GEN, snapshotReply(5), stream.syncId)).toBe(true);

    stream.disconnected();
    const confirmed = stream.syncId;
    expect(stream.recovered(GEN, true, confirmed)).toBe(true);
    stream.disconnected();
    expect(stream.recovered(GEN, true, confirmed)).toBe(false);
    expect(stream.ready).toBe(false);
  });

  it("ignores an older snapshot and refuses one with other members", () => {
    const stream = readyAt(5);
    stream.disconnected();
    stream.recovered(GEN, false, stream.syncId);
    expect(stream.snapshot(GEN, snapshotReply(4), stream.syncId)).toBe(false);
    expect(stream.revision).toBe("5");
    const fewer = snapshotReply(6, { members: [MEMBERS[0]] });
    expect(stream.snapshot(GEN, fewer, stream.syncId)).toBe(false);
    expect(stream.needsSnapshot).toBe(true);
  });

  it("stops asking for snapshots once the event is closed", () => {
    const stream = readyAt(5);
    const closed = {
      protocol: 2,
      origin: "fixture",
      type: "event.closed",
      event_id: EVENT,
      revision: "6",
    };
    expect(stream.receive(GEN, closed)).toBe(true);
    expect(stream).toMatchObject({ closed: true, ready: false, needsSnapshot: false });
    expect(stream.snapshot(GEN, snapshotReply(7), stream.syncId)).toBe(false);
  });

  it("ignores messages of another generation", () => {
    const stream = readyAt(5);
    expect(stream.receive("other", delta(6, 4))).toBe(false);
    expect(stream.ready).toBe(true);
  });
});
