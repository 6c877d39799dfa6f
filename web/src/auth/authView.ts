// The account records the native side answers, checked before the page relies on them.

export interface User {
  id: string;
  username: string;
  permissions: string[];
  sources: string[];
}

/** The signed-in account: what auth_login, auth_restore and auth_validate answer. */
export interface AuthView {
  user: User;
  scopeId: string;
  environment: string;
  recorded: boolean;
}

export interface SavedLogin {
  username: string;
  password: string;
}

/** Thrown (as a plain value, like a shell rejection) when a reply does not have the expected
 * shape; `errorMessage` turns it into the general "service unavailable" text. */
export const MALFORMED_REPLY = "malformed reply";

type Fields = Record<string, unknown>;

function isObject(value: unknown): value is Fields {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isTextList(value: unknown): value is string[] {
  return Array.isArray(value) && value.every((item) => typeof item === "string");
}

function parseUser(value: unknown): User | null {
  if (!isObject(value)) return null;
  const { id, username, permissions, sources } = value;
  if (typeof id !== "string" || id === "" || typeof username !== "string") return null;
  if (!isTextList(permissions) || !isTextList(sources)) return null;
  return { id, username, permissions: [...permissions], sources: [...sources] };
}

/** The account of a reply; a reply of another shape (or without a scope to key settings by) is
 * refused with MALFORMED_REPLY. */
export function readAuthView(value: unknown): AuthView {
  if (isObject(value)) {
    const user = parseUser(value.user);
    const { scopeId, environment, recorded } = value;
    if (user && typeof scopeId === "string" && scopeId !== "" && typeof environment === "string") {
      return { user, scopeId, environment, recorded: recorded === true };
    }
  }
  throw MALFORMED_REPLY;
}

/** The saved login of an auth_saved_login reply; null stands for none. */
export function readSavedLogin(value: unknown): SavedLogin | null {
  if (value === null) return null;
  if (isObject(value) && typeof value.username === "string" && typeof value.password === "string") {
    return { username: value.username, password: value.password };
  }
  throw MALFORMED_REPLY;
}

/** Whether two views carry the same account data (so a validation that changed nothing keeps the
 * page's current object and causes no re-render below the gate). */
export function sameAuthView(a: AuthView | null, b: AuthView): boolean {
  return a !== null && JSON.stringify(a) === JSON.stringify(b);
}
