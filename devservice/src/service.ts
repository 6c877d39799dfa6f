// The service's shared state: accounts and sessions, the simulated market, push channels,
// subscription records, fault knobs and the request log. The HTTP API, the push server and the
// control endpoint all work on one `Service`.
import type { Account, Platform } from "./accounts.ts";
import { AuthStore } from "./auth.ts";
import { DEFAULT_PUSH, HttpFaults, type PushSettings } from "./faults.ts";
import { Hub } from "./hub.ts";
import { RequestLog } from "./log.ts";
import { type SelectionRecord } from "./market/selection.ts";
import { BoardGrowth } from "./market/growth.ts";
import { MarketSim, type TickChanges } from "./market/sim.ts";
import {
  type Group,
  type View,
  channelOf,
  findGroup,
  leadsReply,
  sourceStatus,
  streamDelta,
  viewFor,
} from "./market/views.ts";

export interface ServiceOptions {
  seed: number;
  matches: number;
  /** "collected" for the live demo, "fixture" for seeded test data. */
  origin: "fixture" | "collected";
  multi: boolean;
  windowMs: number;
  /** First kickoff time (Unix ms); later ones follow every 15 minutes. */
  firstKickoffAt: number;
  /** Every match on the first this many platforms (default: a random mix). */
  platforms?: number;
  /** Lines per match (default: five per platform). */
  linesPerMatch?: number;
  /** The board starts with this many matches and grows by as many for each board read of a
   * reader holding the whole board, up to `matches`; the odds stand still (market/growth.ts). */
  growBoard?: number;
}

export class Service {
  readonly auth: AuthStore;
  readonly sim: MarketSim;
  readonly hub: Hub;
  readonly log: RequestLog;
  readonly httpFaults = new HttpFaults();
  push: PushSettings = { ...DEFAULT_PUSH };
  origin: "fixture" | "collected";
  multi: boolean;
  boardReady = true;
  clockOffsetMs = 0;
  /** A board growing to its size read by read (option `growBoard`), else null. */
  readonly growth: BoardGrowth | null;
  private selections = new Map<string, SelectionRecord>();

  constructor(
    readonly accounts: Account[],
    readonly options: ServiceOptions,
    readonly wallClock: () => number = Date.now,
  ) {
    const now = () => this.now();
    // Sessions run on the real clock; the offset knob moves only the market's time.
    this.auth = new AuthStore(accounts, wallClock);
    this.sim = new MarketSim(
      {
        seed: options.seed,
        matches:
          options.growBoard === undefined
            ? options.matches
            : BoardGrowth.initialMatches(options.growBoard, options.matches),
        firstKickoffAt: options.firstKickoffAt,
        spacingMs: 15 * 60_000,
        windowMs: options.windowMs,
        live: options.origin === "collected",
        platforms: options.platforms,
        linesPerMatch: options.linesPerMatch,
      },
      now,
    );
    this.growth =
      options.growBoard === undefined
        ? null
        : new BoardGrowth(this.sim, options.growBoard, options.matches);
    this.hub = new Hub(`e${options.seed.toString(36)}-`);
    this.log = new RequestLog(now);
    this.origin = options.origin;
    this.multi = options.multi;
    for (const p of ["crown", "ps3838", "saba", "liji"] as const) {
      this.hub.publish(`source:${p}`, sourceStatus(this.sim, p, this.origin));
    }
    this.hub.publish("leads:all", leadsReply(this.sim, this.origin));
  }

  /** The service's clock (wall clock plus the control knob's offset). */
  now(): number {
    return this.wallClock() + this.clockOffsetMs;
  }

  view(a: Account): View {
    return viewFor(a.sources, this.multi);
  }

  selection(userId: string): SelectionRecord {
    let r = this.selections.get(userId);
    if (r === undefined) {
      r = { version: 1, events: [] };
      this.selections.set(userId, r);
    }
    return r;
  }

  setSelection(userId: string, r: SelectionRecord): void {
    this.selections.set(userId, r);
  }

  /** The selected event of an account that a per-event channel names, with its group. */
  selectedGroup(a: Account, channel: string): { group: Group; generation: string } | null {
    const sel = this.selection(a.id).events.find((e) => e.channel === channel);
    if (sel === undefined) return null;
    const g = findGroup(this.sim, this.view(a), sel.event_id);
    return g === null ? null : { group: g, generation: sel.generation };
  }

  /** May this account subscribe to this channel? */
  channelAllowed(a: Account, channel: string): boolean {
    if (!a.permissions.includes("market:read")) return false;
    if (channel.startsWith("source:")) return (a.sources as string[]).includes(channel.slice(7));
    if (channel === "leads:all") return a.sources.includes("crown") && a.sources.includes("ps3838");
    if (channel.startsWith("market:") || channel.startsWith("match:"))
      return this.selectedGroup(a, channel) !== null;
    return false;
  }

  /** Advances the market one step and publishes what changed. */
  tick(): TickChanges {
    const changes = this.sim.tick(!this.multi);
    this.publish(changes);
    return changes;
  }

  /** Publishes one step's changes: platform status, leads and the per-event streams. */
  publish(changes: TickChanges): void {
    const t = this.now();
    for (const p of changes.healthChanged)
      this.hub.publish(`source:${p}`, sourceStatus(this.sim, p, this.origin));
    if (changes.changed.size > 0 || changes.matchesRemoved.length > 0)
      this.hub.publish("leads:all", leadsReply(this.sim, this.origin));
    // Per-event streams of every selected event, once per channel.
    const done = new Set<string>();
    for (const a of this.accounts) {
      for (const sel of this.selection(a.id).events) {
        if (done.has(sel.channel)) continue;
        done.add(sel.channel);
        const g = findGroup(this.sim, this.view(a), sel.event_id);
        if (g === null) continue;
        if (changes.matchesRemoved.includes(g.match)) {
          this.hub.publish(channelOf(g), {
            protocol: 2,
            origin: this.origin,
            type: "event.closed",
            event_id: g.id,
            revision: String(g.members.reduce((s, e) => s + e.streamCounter, 0) + 1),
          });
          continue;
        }
        const delta = streamDelta(g, changes, this.origin, t);
        if (delta !== null) this.hub.publish(channelOf(g), delta);
      }
    }
  }

  /** Fixture mode's timer: fresh board and health times, odds unchanged. */
  heartbeat(): void {
    for (const p of this.sim.heartbeat())
      this.hub.publish(`source:${p}`, sourceStatus(this.sim, p, this.origin));
  }

  setStatus(p: Platform, status: string): void {
    this.sim.setStatus(p, status);
    this.hub.publish(`source:${p}`, sourceStatus(this.sim, p, this.origin));
  }
}
