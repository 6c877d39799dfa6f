// Random mutations of valid JSON payloads for the property tests: a fast-check arbitrary that
// takes a payload and answers a changed deep copy (a value replaced, a key or element removed or
// added, a number or text nudged), plus the helpers the properties share.
import fc from "fast-check";
import { MarketCheckError } from "../../../src/market/rules";

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

type Edit = {
  at: number;
  kind: "replace" | "remove" | "add" | "nudge";
  key: string;
  value: Json;
  step: number;
};

// Values that sit on the edges the checks care about, besides fast-check's random JSON.
const edgeValue: fc.Arbitrary<Json> = fc.constantFrom<Json>(
  null,
  true,
  false,
  0,
  -0,
  -1,
  1,
  0.5,
  2 ** 53,
  -(2 ** 53),
  1e308,
  "",
  "0",
  "01",
  "18446744073709551616",
  "__proto__",
  "constructor",
  "crown",
  "ps3838",
  "saba",
  "FT",
  "1H",
  "fixture",
  "collected",
  "x".repeat(400),
  [],
  {},
  [[]],
);

const anyValue: fc.Arbitrary<Json> = fc.oneof(
  edgeValue,
  fc.jsonValue({ maxDepth: 2 }) as fc.Arbitrary<Json>,
);

const editArbitrary: fc.Arbitrary<Edit> = fc.record({
  at: fc.nat(),
  kind: fc.constantFrom<Edit["kind"]>("replace", "replace", "remove", "remove", "add", "nudge"),
  key: fc.oneof(
    fc.constantFrom(
      "id",
      "type",
      "source",
      "revision",
      "lines",
      "members",
      "__proto__",
      "confirms",
    ),
    fc.string({ maxLength: 8 }),
  ),
  value: anyValue,
  step: fc.integer({ min: -3, max: 3 }),
});

type Slot = { parent: Json[] | { [key: string]: Json } | null; key: string | number; node: Json };

function slots(root: Json): Slot[] {
  const found: Slot[] = [{ parent: null, key: "", node: root }];
  const visit = (node: Json) => {
    if (Array.isArray(node)) {
      node.forEach((child, i) => {
        found.push({ parent: node, key: i, node: child });
        visit(child);
      });
    } else if (node !== null && typeof node === "object") {
      for (const [key, child] of Object.entries(node)) {
        found.push({ parent: node, key, node: child });
        visit(child);
      }
    }
  };
  visit(root);
  return found;
}

function nudged(node: Json, step: number): Json {
  if (typeof node === "number") return step === 0 ? -node : node + step;
  if (typeof node === "string")
    return step >= 0 ? node + "0".repeat(step + 1) : node.slice(0, step);
  if (typeof node === "boolean") return !node;
  return node;
}

function set(slot: Slot, value: Json, root: { value: Json }) {
  if (slot.parent === null) root.value = value;
  else if (Array.isArray(slot.parent)) slot.parent[slot.key as number] = value;
  else Object.defineProperty(slot.parent, slot.key, { value, enumerable: true, writable: true });
}

function applyEdit(root: { value: Json }, edit: Edit) {
  const all = slots(root.value);
  const slot = all[edit.at % all.length] as Slot;
  const { node } = slot;
  switch (edit.kind) {
    case "replace":
      set(slot, structuredClone(edit.value), root);
      break;
    case "nudge":
      set(slot, nudged(node, edit.step), root);
      break;
    case "remove":
      if (Array.isArray(slot.parent)) slot.parent.splice(slot.key as number, 1);
      else if (slot.parent !== null) delete slot.parent[slot.key];
      break;
    case "add":
      if (Array.isArray(node))
        node.push(node.length > 0 ? structuredClone(node[0] as Json) : edit.value);
      else if (node !== null && typeof node === "object") {
        // A key named "__proto__" becomes an own key, as JSON.parse makes it.
        Object.defineProperty(node, edit.key, {
          value: structuredClone(edit.value),
          enumerable: true,
          writable: true,
          configurable: true,
        });
      }
      break;
  }
}

/** Changed copies of `payload`: one to four edits. */
export function mutated(payload: Json): fc.Arbitrary<Json> {
  return fc.array(editArbitrary, { minLength: 1, maxLength: 4 }).map((edits) => {
    const root = { value: structuredClone(payload) };
    for (const edit of edits) applyEdit(root, edit);
    return root.value;
  });
}

/** Freezes a JSON value all the way down, so a check that writes to its input throws. */
export function deepFreeze<T>(value: T): T {
  if (value !== null && typeof value === "object") {
    for (const child of Object.values(value)) deepFreeze(child);
    Object.freeze(value);
  }
  return value;
}

/**
 * Runs `check` and answers "passed" or the message of the check's own error; any other exception
 * (a TypeError from reading into a missing value, a write to the frozen input) fails the property.
 */
export function outcome(check: () => unknown): string {
  try {
    check();
    return "passed";
  } catch (error) {
    if (error instanceof MarketCheckError) return error.message;
    throw error;
  }
}
