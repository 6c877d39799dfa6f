// The page's local storage seen through one account's key prefix. The scopeId (service address,
// "|", user id) is percent-encoded into the key, so each account on each service has its own
// settings and no two scopes can produce the same key.

export type KeyValueStore = Pick<Storage, "getItem" | "setItem">;

export interface AccountStorage {
  key(name: string): string;
  /** The stored text, or null when none. */
  getItem(name: string): string | null;
  /** Throws as the underlying store does (for example when it is full). */
  setItem(name: string, value: string): void;
}

const PREFIX = "quorvel.account.v1/";

export function accountStorage(store: KeyValueStore, scopeId: string): AccountStorage {
  if (!scopeId) throw new Error("缺少已验证的账号数据空间。");
  const key = (name: string) => `${PREFIX}${encodeURIComponent(scopeId)}/${name}`;
  return {
    key,
    getItem: (name) => store.getItem(key(name)),
    setItem: (name, value) => store.setItem(key(name), value),
  };
}
