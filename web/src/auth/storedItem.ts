// Writing one account setting, and the on/off settings kept as {"version": 1, <key>: bool}.
// A write the store refuses (for example when it is full) answers false instead of throwing, so
// the caller keeps the change in force and says that it was not stored.

import { useState } from "react";
import type { AccountStorage } from "./accountStorage";

/** Stores `value` as JSON under `name`; false when the store refused it. */
export function writeItem(storage: AccountStorage, name: string, value: unknown): boolean {
  try {
    storage.setItem(name, JSON.stringify(value));
    return true;
  } catch {
    return false;
  }
}

/** True only when the stored text is JSON whose `key` is exactly true. */
export function readFlag(storage: AccountStorage, name: string, key: string): boolean {
  try {
    const stored: unknown = JSON.parse(storage.getItem(name) ?? "null");
    return (
      typeof stored === "object" &&
      stored !== null &&
      (stored as Record<string, unknown>)[key] === true
    );
  } catch {
    return false;
  }
}

/**
 * An on/off setting read once from `storage` and stored as {"version": 1, <key>: value} when it
 * changes, or when it is set again after a refused write. Without a storage it starts off and is
 * never stored. `set` applies the value at once and answers false only when a write was refused.
 */
export function useStoredFlag(
  storage: AccountStorage | null,
  name: string,
  key: string,
): [boolean, (value: boolean) => boolean] {
  const [flag, setFlag] = useState(() => storage !== null && readFlag(storage, name, key));
  // False after a refused write: the stored text may no longer say `flag`, so the next set
  // writes even an unchanged value.
  const [stored, setStored] = useState(true);
  const set = (value: boolean) => {
    setFlag(value);
    if (storage === null || (value === flag && stored)) return true;
    const written = writeItem(storage, name, { version: 1, [key]: value });
    setStored(written);
    return written;
  };
  return [flag, set];
}
