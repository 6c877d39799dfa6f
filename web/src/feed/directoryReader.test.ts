import { describe, expect, it } from "vitest";
import type { DirectoryRow } from "../market/directory";
import { mergeById } from "./directoryReader";

/** A row told apart by its id and a version, which is all a merge looks at. */
const row = (id: string, version = 0) => ({ id, version }) as unknown as DirectoryRow;
const shown = (rows: readonly DirectoryRow[]) =>
  rows.map((r) => `${r.id}${(r as unknown as { version: number }).version}`).join(" ");

/** The merge written out plainly: a map of every id's last place. */
function reference(rows: readonly DirectoryRow[], changes: readonly DirectoryRow[]) {
  const merged = [...rows];
  const index = new Map(merged.map((r, i) => [r.id, i]));
  for (const r of changes) {
    const at = index.get(r.id);
    if (at === undefined) {
      index.set(r.id, merged.length);
      merged.push(r);
    } else {
      merged[at] = r;
    }
  }
  return merged;
}

describe("merging an incremental directory read", () => {
  it.each([
    ["replaced in place, new ones appended", "a0 b0 c0", "b1 d1", "a0 b1 c0 d1"],
    ["the last change of an id counts", "a0 b0", "b1 e1 b2 e2", "a0 b2 e2"],
    ["of an id held twice, its last row is replaced", "a0 b0 a0", "a1 c1", "a0 b0 a1 c1"],
    ["nothing held yet", "", "a1 b1", "a1 b1"],
  ])("%s", (_name, held, changes, expected) => {
    const parse = (text: string) =>
      text === "" ? [] : text.split(" ").map((t) => row(t.slice(0, 1), Number(t.slice(1))));
    const rows = parse(held);
    expect(shown(mergeById(rows, parse(changes)))).toBe(expected);
    expect(shown(rows)).toBe(held); // the held list stays as it was
  });

  it("equals the plain merge on random lists with repeated ids", () => {
    let seed = 7;
    const next = (n: number) => {
      seed = (seed * 1_103_515_245 + 12_345) % 2_147_483_648;
      return Math.floor((seed / 2_147_483_648) * n);
    };
    for (let round = 0; round < 300; round += 1) {
      const ids = "abcdefgh".slice(0, 1 + next(8));
      const list = (length: number, first: number) =>
        Array.from({ length }, (_, i) => row(ids[next(ids.length)] as string, first + i));
      const rows = list(next(10), 0);
      const changes = list(next(6), 10);
      expect(shown(mergeById(rows, changes))).toBe(shown(reference(rows, changes)));
    }
  });
});
