import { describe, expect, test } from "vitest";
import { BoardMatch } from "../../../src/market/boardMatch";
import { MatchMap } from "../../../src/market/matchMap";
import { nextReevaluationAt } from "../../../src/market/opportunities";
import { ReevaluationMoments } from "../../../src/market/reevaluationMoments";
import { generator, type Random } from "./random";

const NOW = 1_700_000_000_000;
const MINUTE = 60_000;

/** A match kicking off within two hours, with a few confirmation times around now (some unset). */
function randomMatch(random: Random, id: string, now: number): BoardMatch {
  const confirmed = Array.from({ length: random.below(5) }, () =>
    random.random() < 0.1 ? NaN : now + (random.below(240) - 120) * 1_000,
  );
  const kickoffAt = now + random.below(120) * MINUTE + random.below(3) * 500;
  return new BoardMatch({ id, kickoffAt, members: [] }, [], confirmed);
}

function randomItems(random: Random, now: number) {
  return Array.from({ length: random.below(6) }, () => ({
    kickoffAt: random.random() < 0.2 ? null : now + (random.below(180) - 30) * MINUTE,
  }));
}

/**
 * A random session: the clock mostly moves on (by less than a moment apart or past several)
 * and now and then back; polls replace, add and remove matches, sometimes two between looks;
 * now and then the board comes as a plain map, the items change or the window does.
 */
function session(seed: number): void {
  const random = generator(seed);
  const ids = Array.from({ length: 12 }, (_, i) => `m${i}`);
  let now = NOW;
  let matches: ReadonlyMap<string, BoardMatch> = MatchMap.of(
    ids.slice(0, 6).map((id) => randomMatch(random, id, now)),
  );
  let items = randomItems(random, now);
  let withinMinutes = 0;
  const moments = new ReevaluationMoments();
  for (let step = 0; step < 200; step += 1) {
    const roll = random.random();
    if (roll < 0.45) {
      now += random.pick([0, 1, 999, 1_000, 15_000, 61_000, 3_600_000]);
    } else if (roll < 0.5) {
      now -= random.below(90_000);
    } else if (roll < 0.8) {
      for (let poll = random.below(10) === 0 ? 2 : 1; poll > 0; poll -= 1) {
        const draft = MatchMap.edit(matches);
        for (let change = random.below(4); change > 0; change -= 1) {
          const id = random.pick(ids);
          if (random.random() < 0.3) draft.delete(id);
          else draft.set(id, randomMatch(random, id, now));
        }
        matches = draft.done();
      }
    } else if (roll < 0.85) {
      matches = new Map(matches);
    } else if (roll < 0.93) {
      items = randomItems(random, now);
    } else {
      withinMinutes = random.pick([0, 30, 90]);
    }
    const expected = nextReevaluationAt(items, matches.values(), { withinMinutes }, now);
    expect(moments.next(items, matches, withinMinutes, now), `step ${step}`).toBe(expected);
  }
}

describe("the re-evaluation moment kept between looks", () => {
  test.each(Array.from({ length: 40 }, (_, seed) => [seed + 1]))(
    "equals the moment worked out afresh (seed %i)",
    (seed) => session(seed),
  );
});
