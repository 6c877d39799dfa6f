// Reading failures of any origin: a command's `{code, message}` rejection, a plain-text rejection,
// or a MarketCheckError thrown by a check.

/** The failure's code, when it carries one. */
export function errorCode(error: unknown): string | undefined {
  if (typeof error !== "object" || error === null) return undefined;
  const code = (error as { code?: unknown }).code;
  return typeof code === "string" ? code : undefined;
}

/** The failure's whole-sentence message, when it carries a non-empty one. */
export function errorMessage(error: unknown): string | undefined {
  if (typeof error !== "object" || error === null) return undefined;
  const message = (error as { message?: unknown }).message;
  return typeof message === "string" && message !== "" ? message : undefined;
}
