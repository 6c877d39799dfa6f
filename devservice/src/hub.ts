// Push channels: each has an epoch and a growing offset, keeps its recent publications so that a
// subscriber that names its last position can recover what it missed, and fans out to listeners.
import type { Json, JsonObject } from "./market/views.ts";

export interface Publication {
  offset: number;
  data: Json;
}

export interface SubscribeResult {
  epoch: string;
  offset: number;
  recoverable: true;
  recovered: boolean;
  publications: Publication[];
}

type Listener = (channel: string, pub: Publication) => void;

interface ChannelState {
  epoch: string;
  offset: number;
  history: Publication[];
}

const HISTORY = 300;

export class Hub {
  private channels = new Map<string, ChannelState>();
  private listeners = new Set<Listener>();
  private epochSerial = 0;

  constructor(private epochPrefix: string) {}

  listen(l: Listener): () => void {
    this.listeners.add(l);
    return () => this.listeners.delete(l);
  }

  private state(channel: string): ChannelState {
    let s = this.channels.get(channel);
    if (s === undefined) {
      s = { epoch: `${this.epochPrefix}${this.epochSerial++}`, offset: 0, history: [] };
      this.channels.set(channel, s);
    }
    return s;
  }

  publish(channel: string, data: Json): Publication {
    const s = this.state(channel);
    const pub = { offset: ++s.offset, data };
    s.history.push(pub);
    if (s.history.length > HISTORY) s.history.shift();
    for (const l of this.listeners) l(channel, pub);
    return pub;
  }

  latest(channel: string): Publication | undefined {
    const h = this.channels.get(channel)?.history;
    return h?.[h.length - 1];
  }

  /** Starts a new epoch for a channel: earlier positions can no longer be recovered. */
  resetEpoch(channel: string): void {
    const s = this.state(channel);
    s.epoch = `${this.epochPrefix}${this.epochSerial++}`;
    s.history = [];
  }

  /**
   * The position for a new subscriber. With a position in the current epoch that the history
   * still covers, the missed publications come along and `recovered` is true.
   */
  subscribe(channel: string, recover: JsonObject | null): SubscribeResult {
    const s = this.state(channel);
    const base = { epoch: s.epoch, offset: s.offset, recoverable: true as const };
    if (recover !== null && recover.epoch === s.epoch && typeof recover.offset === "number") {
      const from = recover.offset;
      const oldest = s.history.length > 0 ? s.history[0].offset : s.offset + 1;
      if (Number.isInteger(from) && from <= s.offset && from >= oldest - 1) {
        return { ...base, recovered: true, publications: s.history.filter((p) => p.offset > from) };
      }
    }
    return { ...base, recovered: false, publications: [] };
  }
}
