// Test helper: copies of a JSON fixture with one field changed or removed.

export const REMOVE = Symbol("remove");

type Path = readonly (string | number)[];

/** A deep copy of `value` with the field at `path` set to `to` (or removed with REMOVE). */
export function mutate<T>(value: T, path: Path, to: unknown): T {
  const copy = structuredClone(value) as unknown;
  let target = copy as Record<string | number, unknown>;
  for (const key of path.slice(0, -1)) target = target[key] as Record<string | number, unknown>;
  const last = path[path.length - 1] as string | number;
  if (to === REMOVE) {
    if (Array.isArray(target)) target.splice(last as number, 1);
    else delete target[last];
  } else {
    target[last] = to;
  }
  return copy as T;
}

export const hex = (n: number): string => n.toString(16).padStart(64, "0");
export const uuid = (n: number): string =>
  `${n.toString(16).padStart(8, "0")}-0000-4000-8000-000000000000`;
