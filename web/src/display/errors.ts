// How a rejected account command becomes the text the user reads.

export const ACCOUNT_UNAVAILABLE_TEXT = "账户服务暂时不可用，请稍后重试。";

/** The rejection's own message when it carries one (every CommandError does), else a fixed text
 * (plain-text rejections such as argument errors). */
export function errorMessage(value: unknown): string {
  if (typeof value === "object" && value !== null) {
    const message = (value as { message?: unknown }).message;
    if (typeof message === "string") return message;
  }
  return ACCOUNT_UNAVAILABLE_TEXT;
}

/** True for the failures that end the session in the page: `unauthorized` and `forbidden`. */
export function isAuthFailure(value: unknown): boolean {
  if (typeof value !== "object" || value === null) return false;
  const code = (value as { code?: unknown }).code;
  return code === "unauthorized" || code === "forbidden";
}
