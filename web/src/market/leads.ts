// The check of a leads object (market-wide candidates computed by the service).
// parseLeads throws "全市场线索格式无效。" on any fault and answers the leads otherwise.

import {
  MarketCheckError,
  isHex64,
  isLooseId,
  isObject,
  isOddsText,
  isSafeIntAtLeast,
  isTextOf,
} from "./rules";

export interface LeadQuote {
  readonly source: "crown" | "ps3838";
  readonly event_id: string;
  readonly quote_id: string;
  readonly odds_hk: string;
  readonly confirmed_at_ms: number;
  readonly changed_at_ms: number;
}

export interface Lead {
  readonly id: string;
  readonly match_id: string;
  readonly kickoff_at_ms: number;
  readonly line_quarters: number;
  readonly gross_roi: number;
  readonly home: LeadQuote;
  readonly away: LeadQuote;
}

export interface Leads {
  readonly computedAt: number;
  readonly matches: number;
  readonly comparable: number;
  readonly floor: number;
  readonly freshMs: number;
  readonly leads: readonly Lead[];
}

const LEADS_INVALID = "全市场线索格式无效。";
const MAX_LEADS = 200;

const isFiniteNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

function isLeadQuote(value: unknown): value is LeadQuote {
  return (
    isObject(value) &&
    (value.source === "crown" || value.source === "ps3838") &&
    isHex64(value.event_id) &&
    isHex64(value.quote_id) &&
    isOddsText(value.odds_hk) &&
    isSafeIntAtLeast(value.confirmed_at_ms, 1) &&
    isSafeIntAtLeast(value.changed_at_ms, 1)
  );
}

function isLead(value: unknown): value is Lead {
  return (
    isObject(value) &&
    isTextOf(value.id, 0, 120) &&
    isLooseId(value.match_id) &&
    isSafeIntAtLeast(value.kickoff_at_ms, 1) &&
    // Half-goal lines only: ±2, ±6, ... quarter goals.
    typeof value.line_quarters === "number" &&
    Number.isSafeInteger(value.line_quarters) &&
    Math.abs(value.line_quarters) % 4 === 2 &&
    isFiniteNumber(value.gross_roi) &&
    isLeadQuote(value.home) &&
    isLeadQuote(value.away) &&
    value.home.source !== value.away.source
  );
}

export function parseLeads(reply: unknown, origin: string): Leads {
  if (
    !isObject(reply) ||
    reply.protocol !== 2 ||
    reply.type !== "leads" ||
    reply.origin !== origin ||
    !isSafeIntAtLeast(reply.computed_at_ms, 0) ||
    !isSafeIntAtLeast(reply.matches, 0) ||
    !isSafeIntAtLeast(reply.comparable, 0) ||
    !isFiniteNumber(reply.floor_percent) ||
    !isSafeIntAtLeast(reply.fresh_ms, 1) ||
    !Array.isArray(reply.leads) ||
    reply.leads.length > MAX_LEADS ||
    !(reply.leads as unknown[]).every(isLead)
  ) {
    throw new MarketCheckError(LEADS_INVALID);
  }
  return {
    computedAt: reply.computed_at_ms,
    matches: reply.matches,
    comparable: reply.comparable,
    floor: reply.floor_percent,
    freshMs: reply.fresh_ms,
    leads: reply.leads as Lead[],
  };
}
