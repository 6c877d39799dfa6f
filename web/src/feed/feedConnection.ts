// One market connection of the page: its store, the "market-feed" listener, the native
// connection (market_start / market_stop), acknowledgements, render batching, the 500 ms tick
// and the watch for sleep and clock jumps.
//
// Payloads of this connection reach the store in order, each acknowledged with market_ack once
// processed (also when its checks failed). Until market_start answers, up to 64 payloads wait in
// arrival order. Payloads of another account or connection, or with a sequence already
// processed, are dropped unacknowledged. A failed check, an "overloaded" disconnection and an
// interruption of the page's time end this connection and ask the owner for a new one.

import type { QuorvelShell } from "../shell";
import { isObject, type JsonObject } from "../market/rules";
import { ServerClock } from "../market/serverClock";
import { CommitBatcher, feedChannelKey } from "./batcher";
import { MarketStore } from "./store";
import type { MarketTransport, TimeSources } from "./types";

export const FEED_EVENT = "market-feed";
const EARLY_QUEUE_LIMIT = 64;
const TICK_MS = 500;
const CHECK_FAILED = "行情消息校验失败，重新同步中。";
const TIME_INTERRUPTED = "电脑休眠或时钟发生变化，重新同步后恢复。";

/** What a connection needs of the session. */
export interface FeedSession {
  readonly scopeId: string;
  readonly user: { readonly sources: readonly string[]; readonly permissions: readonly string[] };
}

export interface FeedEnvironment {
  shell: QuorvelShell;
  time: TimeSources;
  /** Renders the screen synchronously. */
  render: (connection: FeedConnection) => void;
  /** Asks the owner to replace this connection by a new one. */
  restart: () => void;
  /** Where "focus" is watched (the window); none in tests that do not need it. */
  focusTarget?: EventTarget | null;
  /** Contexts that this page's connections have stopped, shared by the owner's connections:
   * their late payloads are dropped before they can fill the next connection's early queue. */
  stopped: Set<string>;
}

type Payload = JsonObject;

/** Set only by the push benchmark (bench/push), which times each payload's arrival at the store. */
interface FeedProbeHost {
  __quorvelFeedProbe?: (data: unknown) => void;
}

const ignore = () => undefined;

export class FeedConnection {
  readonly store: MarketStore;
  disposed = false;
  context = "";
  lastSequence = 0;
  early: Payload[] = [];
  started = false;
  private currentKey: string | undefined;
  private creating = true;
  private readonly batcher: CommitBatcher;
  private readonly interval: ReturnType<typeof setInterval>;
  private unlisten: (() => void) | null = null;
  private readonly onFocus = () => void this.checkInterruption();

  /** Throws "账号行情来源无效。" when the session's platform list is refused. */
  constructor(
    private readonly session: FeedSession,
    private readonly env: FeedEnvironment,
  ) {
    this.batcher = new CommitBatcher(() => {
      if (!this.disposed) env.render(this);
    });
    this.store = new MarketStore(
      this.transport(),
      () => this.notice(),
      new ServerClock(env.time),
      session.user.sources,
      env.time,
    );
    this.creating = false;
    this.interval = setInterval(() => {
      if (!this.checkInterruption() && this.started) this.store.tick();
    }, TICK_MS);
    void this.run();
    env.focusTarget?.addEventListener("focus", this.onFocus);
  }

  /** Ends this connection; pending renders are dropped. Safe to call more than once. */
  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.batcher.dispose();
    this.store.stop();
    clearInterval(this.interval);
    this.unlisten?.();
    this.unlisten = null;
    this.env.focusTarget?.removeEventListener("focus", this.onFocus);
    if (this.context !== "") this.stopContext(this.context);
  }

  private stopContext(context: string): void {
    this.env.stopped.add(context);
    this.invoke("market_stop", { context }).catch(ignore);
  }

  private invoke(command: string, args: JsonObject): Promise<unknown> {
    return this.env.shell.invoke(command, args);
  }

  private transport(): MarketTransport {
    return {
      request: (operation, input = null) =>
        this.invoke("market_request", { context: this.context, operation, input }),
      channels: (channels) => this.invoke("market_channels", { context: this.context, channels }),
      diagnostic: (event, details) =>
        this.context === "" || this.disposed
          ? Promise.resolve(null)
          : this.invoke("market_diagnostic", { context: this.context, event, details }).catch(
              ignore,
            ),
    };
  }

  private notice(): void {
    if (this.creating) this.env.render(this);
    else this.batcher.mark(this.currentKey ?? "");
  }

  private restart(): void {
    this.dispose();
    this.env.restart();
  }

  private async run(): Promise<void> {
    try {
      const unlisten = await this.env.shell.listen(FEED_EVENT, (payload) => this.receive(payload));
      if (this.disposed) {
        unlisten();
        return;
      }
      this.unlisten = unlisten;
      const context = await this.invoke("market_start", { scopeId: this.session.scopeId });
      if (typeof context !== "string" || context === "") {
        // Not a context: nothing to name the failure by, so the store shows its fallback text.
        this.store.fail(null, "runtime");
        return;
      }
      if (this.disposed) {
        // Torn down while starting: the native connection is not wanted any more.
        this.stopContext(context);
        return;
      }
      this.context = context;
      const queued = this.early;
      this.early = [];
      for (const payload of queued) this.receive(payload);
      if (this.disposed) return;
      this.started = true;
      await this.store.start();
    } catch (error) {
      this.store.fail(error, "runtime");
    }
  }

  /** The "market-feed" handler. */
  receive(payload: unknown): void {
    if (this.disposed || !isObject(payload) || payload.scopeId !== this.session.scopeId) return;
    if (this.context === "") {
      const stale = typeof payload.context === "string" && this.env.stopped.has(payload.context);
      if (!stale && this.early.length < EARLY_QUEUE_LIMIT) this.early.push(payload);
      return;
    }
    const sequence = payload.sequence;
    if (
      payload.context !== this.context ||
      typeof sequence !== "number" ||
      !Number.isSafeInteger(sequence) ||
      sequence <= this.lastSequence ||
      this.checkInterruption()
    ) {
      return;
    }
    const key = feedChannelKey(payload.data);
    this.batcher.before(key);
    this.currentKey = key;
    this.lastSequence = sequence;
    let failed = false;
    try {
      this.store.message(payload.data);
    } catch {
      failed = true;
      this.store.disconnect(CHECK_FAILED);
    }
    // Benchmark hook; absent in normal use, where it costs one property read.
    (globalThis as FeedProbeHost).__quorvelFeedProbe?.(payload.data);
    this.currentKey = undefined;
    this.invoke("market_ack", { context: this.context, sequence }).catch(ignore);
    const overloaded = isObject(payload.data) && payload.data.overloaded === true;
    if (failed || overloaded) this.restart();
  }

  /** Restarts after sleep or a clock jump; answers whether it did. */
  private checkInterruption(): boolean {
    if (this.disposed || !this.store.clock.interrupted()) return false;
    this.store.logClockInterruption();
    this.batcher.flush();
    this.store.disconnect(TIME_INTERRUPTED);
    this.batcher.flush();
    this.restart();
    return true;
  }
}
