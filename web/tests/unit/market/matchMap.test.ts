import { BoardMatch } from "../../../src/market/boardMatch";
import { MatchMap } from "../../../src/market/matchMap";
import { generator } from "./random";

const match = (id: string, kickoffAt: number) => new BoardMatch({ id, kickoffAt }, []);

/** What a map holds, in its order. */
const contents = (map: ReadonlyMap<string, BoardMatch>) =>
  [...map].map(([id, m]) => `${id}=${m.kickoffAt}`);

describe("MatchMap", () => {
  // Many replies in a row, each a draft of the map before it: every map answers as a plain Map
  // given the same changes would, and no later reply changes an earlier map.
  test.each([1, 2, 3, 4])("answers as a Map through a run of replies (seed %i)", (seed) => {
    const { below } = generator(seed);
    let map: ReadonlyMap<string, BoardMatch> = MatchMap.of(
      Array.from({ length: 300 }, (_, i) => match(`m${i}`, 0)),
    );
    let reference = new Map(map);
    const kept: [ReadonlyMap<string, BoardMatch>, string[]][] = [];
    const deleted = new Set<string>();
    let told = 0;
    for (let reply = 0; reply < 60; reply += 1) {
      const draft = MatchMap.edit(map);
      const changes = below(3) === 0 ? 1 + below(200) : below(12);
      for (let c = 0; c < changes; c += 1) {
        const id = `m${below(400)}`;
        if (below(4) === 0) {
          draft.delete(id);
          reference.delete(id);
          deleted.add(id);
        } else {
          // Now and then the very object the map holds: no change.
          const next = below(5) === 0 ? (reference.get(id) ?? match(id, reply)) : match(id, reply);
          draft.set(id, next);
          reference.set(id, next);
          expect(draft.get(id)).toBe(next);
        }
      }
      const before = map;
      map = draft.done();
      if (changes === 0) expect(map).toBe(before);

      expect(map.size).toBe(reference.size);
      for (let i = 0; i < 400; i += 1) {
        expect(map.get(`m${i}`)).toBe(reference.get(`m${i}`));
        expect(map.has(`m${i}`)).toBe(reference.has(`m${i}`));
      }
      expect(contents(map).sort()).toEqual(contents(reference).sort());
      // Matches never removed keep the Map's order: a replaced one its place, an added one last.
      const steady = (m: ReadonlyMap<string, BoardMatch>) =>
        [...m.keys()].filter((id) => !deleted.has(id));
      expect(steady(map)).toEqual(steady(reference));
      expect([...map.values()]).toEqual([...map].map(([, m]) => m));
      // What changed since the map before and since one further back: every id whose match
      // differs is named, unless the maps share no base.
      for (const [earlier] of [kept[kept.length - 1], kept[below(kept.length + 1)]].filter(
        (k) => k !== undefined,
      )) {
        const named = (map as MatchMap).changedSince(earlier);
        if (named === null) continue;
        told += 1;
        for (let i = 0; i < 400; i += 1) {
          if (map.get(`m${i}`) !== earlier.get(`m${i}`)) expect(named).toContain(`m${i}`);
        }
      }
      kept.push([map, contents(map)]);
      reference = new Map(reference);
    }
    for (const [earlier, held] of kept) expect(contents(earlier)).toEqual(held);
    expect(told).toBeGreaterThan(30);
  });

  test("a draft of a plain Map leaves it as it is", () => {
    const plain = new Map([["a", match("a", 1)]]);
    const draft = MatchMap.edit(plain);
    draft.set("b", match("b", 2));
    draft.delete("a");
    const map = draft.done();
    expect(contents(map)).toEqual(["b=2"]);
    expect(contents(plain)).toEqual(["a=1"]);
  });
});
