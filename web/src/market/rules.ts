// Small predicates shared by the checks of service data, and the error they throw.
// A check failure is a `MarketCheckError`: its message is a whole sentence shown to the user
// as it is; `code` is set only where a caller must treat the failure apart ("board_resync").

export class MarketCheckError extends Error {
  readonly code: string | undefined;

  constructor(message: string, code?: string) {
    super(message);
    this.name = "MarketCheckError";
    this.code = code;
  }
}

export type JsonObject = Record<string, unknown>;

/** A plain JSON object (not null, not a list). */
export function isObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const HEX64 = /^[0-9a-f]{64}$/;
const LOOSE_ID = /^[0-9a-f-]{36}$/;
const UUID4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const DECIMAL_TEXT = /^(?:0|[1-9][0-9]{0,18})$/;
const ODDS_TEXT = /^[0-9]{1,7}(?:\.[0-9]{1,12})?$/;
const NON_ZERO_DIGIT = /[1-9]/;

export const isHex64 = (v: unknown): v is string => typeof v === "string" && HEX64.test(v);
export const isLooseId = (v: unknown): v is string => typeof v === "string" && LOOSE_ID.test(v);
export const isUuid4 = (v: unknown): v is string => typeof v === "string" && UUID4.test(v);
export const isDecimalText = (v: unknown): v is string =>
  typeof v === "string" && DECIMAL_TEXT.test(v);

/** The largest distance from the epoch, in ms, that a Date can show. */
export const MAX_DATE_MS = 8_640_000_000_000_000;

export function isSafeIntAtLeast(value: unknown, least: number): value is number {
  return typeof value === "number" && Number.isSafeInteger(value) && value >= least;
}

/** An odds text: 1 to 7 digits, optionally "." and 1 to 12 digits, above 0. */
export function isOddsText(value: unknown): value is string {
  return typeof value === "string" && ODDS_TEXT.test(value) && NON_ZERO_DIGIT.test(value);
}

/** Number of characters (code points) in a text, counted only as far as needed. */
function withinChars(text: string, least: number, most: number): boolean {
  // A text never has more code points than code units, and has at least one when not empty.
  if (text.length <= most && least <= 1) return text.length >= least;
  let count = 0;
  for (const _ of text) {
    count += 1;
    if (count > most) return false;
  }
  return count >= least;
}

/** A text of `least` to `most` characters. */
export function isTextOf(value: unknown, least: number, most: number): value is string {
  return typeof value === "string" && withinChars(value, least, most);
}
