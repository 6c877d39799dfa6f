// Publication-rate mode, for the push benchmark: leads publications on "leads:all" at a steady
// rate for a given time. Each is the market's current leads object (its first few leads) with
// "computed_at_ms" set to the moment it was published, in whole Unix ms, and "bench_seq"
// counting from 1 within the run, so a reader can time each one and notice gaps. Started and
// watched through the control endpoint (POST/GET /control/publish-rate).
import { leadsReply, type Json, type JsonObject } from "./market/views.ts";
import type { Service } from "./service.ts";

export const RATE_CHANNEL = "leads:all";
/** Leads carried by each publication: enough to exercise the reader's checks, still small. */
const LEADS_PER_PUBLICATION = 4;
/** How often the timer wakes; each wake publishes what is due by then. */
const STEP_MS = 1;
export const MAX_RATE = 100_000;
export const MAX_DURATION_MS = 600_000;

export interface RateRun {
  running: boolean;
  rate: number;
  duration_ms: number;
  sent: number;
  started_at_ms: number;
}

export class RatePublisher {
  private run: RateRun = { running: false, rate: 0, duration_ms: 0, sent: 0, started_at_ms: 0 };
  private timer: NodeJS.Timeout | null = null;

  constructor(private svc: Service) {}

  /** Starts a run, replacing any run in progress. */
  start(rate: number, durationMs: number): RateRun {
    this.stop();
    const leads = leadsReply(this.svc.sim, this.svc.origin);
    const template: JsonObject = {
      ...leads,
      leads: (leads.leads as Json[]).slice(0, LEADS_PER_PUBLICATION),
    };
    const startedAt = this.svc.wallClock();
    this.run = { running: true, rate, duration_ms: durationMs, sent: 0, started_at_ms: startedAt };
    const due = (t: number) => Math.floor((Math.min(t - startedAt, durationMs) * rate) / 1000);
    const step = () => {
      const t = this.svc.wallClock();
      const target = due(t);
      while (this.run.sent < target) {
        this.run.sent++;
        this.svc.hub.publish(RATE_CHANNEL, {
          ...template,
          computed_at_ms: this.svc.wallClock(),
          bench_seq: this.run.sent,
        });
      }
      if (t - startedAt >= durationMs) this.stop();
      else this.timer = setTimeout(step, STEP_MS);
    };
    this.timer = setTimeout(step, STEP_MS);
    return this.status();
  }

  stop(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.run = { ...this.run, running: false };
  }

  status(): RateRun {
    return { ...this.run };
  }
}
