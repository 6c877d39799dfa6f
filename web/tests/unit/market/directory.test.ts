import { checkDirectoryRow } from "../../../src/market/directory";
import { MAX_DATE_MS } from "../../../src/market/rules";
import type { PlatformId } from "../../../src/market/platforms";
import { hex, mutate, REMOVE, uuid } from "./mutate";

const ROW_INVALID = "赛事目录格式无效。";
const MEMBERS_INVALID = "多平台赛事成员格式无效。";
const TWO: PlatformId[] = ["crown", "ps3838"];
const ALL: PlatformId[] = ["crown", "ps3838", "saba", "liji"];

const pairRow = {
  id: hex(1),
  source: "crown",
  source_event_id: "c-1",
  home: "主队",
  away: "客队",
  league: "英超",
  kickoff_at_ms: 1_700_000_000_000,
  mapping: { match_id: "0123456789abcdef0123456789abcdef-123", partner: hex(2), tier: "exact" },
};

const multiRow = {
  ...pairRow,
  mapping: {
    match_id: uuid(7),
    members: [
      { source: "crown", event_id: hex(1) },
      { source: "saba", event_id: hex(3) },
    ],
  },
};

/** Runs a check and answers its error message ("" when it passed). */
function messageOf(run: () => unknown): string {
  try {
    run();
    return "";
  } catch (error) {
    return (error as Error).message;
  }
}

describe("checkDirectoryRow refuses a bad row and keeps the seen ids unchanged", () => {
  const cases: [string, object, boolean, string][] = [
    ["not an object", [], false, ROW_INVALID],
    [
      "id upper-case",
      mutate(pairRow, ["id"], hex(1).toUpperCase().replace(/^0/, "A")),
      false,
      ROW_INVALID,
    ],
    ["id 63 digits", mutate(pairRow, ["id"], hex(1).slice(1)), false, ROW_INVALID],
    ["id missing", mutate(pairRow, ["id"], REMOVE), false, ROW_INVALID],
    ["id seen before", mutate(pairRow, ["id"], hex(99)), false, ROW_INVALID],
    ["unknown source", mutate(pairRow, ["source"], "bet365"), false, ROW_INVALID],
    [
      "source not allowed on two platforms",
      mutate(pairRow, ["source"], "saba"),
      false,
      ROW_INVALID,
    ],
    ["source_event_id empty", mutate(pairRow, ["source_event_id"], ""), false, ROW_INVALID],
    ["home a number", mutate(pairRow, ["home"], 7), false, ROW_INVALID],
    ["away 301 characters", mutate(pairRow, ["away"], "队".repeat(301)), false, ROW_INVALID],
    ["league missing", mutate(pairRow, ["league"], REMOVE), false, ROW_INVALID],
    ["kickoff a text", mutate(pairRow, ["kickoff_at_ms"], "1700000000000"), false, ROW_INVALID],
    ["kickoff fractional", mutate(pairRow, ["kickoff_at_ms"], 1.5), false, ROW_INVALID],
    [
      "kickoff past the safe integers",
      mutate(pairRow, ["kickoff_at_ms"], 2 ** 53),
      false,
      ROW_INVALID,
    ],
    [
      "kickoff below the safe integers",
      mutate(pairRow, ["kickoff_at_ms"], -(2 ** 53)),
      false,
      ROW_INVALID,
    ],
    ["kickoff huge", mutate(pairRow, ["kickoff_at_ms"], 1e300), false, ROW_INVALID],
    [
      "multi: match_id not a v4 uuid",
      mutate(multiRow, ["mapping", "match_id"], uuid(7).replace("-4000-", "-3000-")),
      true,
      MEMBERS_INVALID,
    ],
    [
      "multi: one member",
      mutate(multiRow, ["mapping", "members", 1], REMOVE),
      true,
      MEMBERS_INVALID,
    ],
    ["multi: mapping a text", mutate(multiRow, ["mapping"], "m"), true, MEMBERS_INVALID],
    [
      "multi: partner key present",
      mutate(multiRow, ["mapping", "partner"], hex(3)),
      true,
      MEMBERS_INVALID,
    ],
    [
      "multi: platform twice",
      mutate(multiRow, ["mapping", "members", 1, "source"], "crown"),
      true,
      MEMBERS_INVALID,
    ],
    [
      "multi: event id twice",
      mutate(multiRow, ["mapping", "members", 1, "event_id"], hex(1)),
      true,
      MEMBERS_INVALID,
    ],
    [
      "multi: member not allowed",
      mutate(multiRow, ["mapping", "members", 1, "source"], "liji"),
      true,
      MEMBERS_INVALID,
    ],
    [
      "multi: bad member event id",
      mutate(multiRow, ["mapping", "members", 1, "event_id"], "x"),
      true,
      MEMBERS_INVALID,
    ],
    [
      "multi: row itself not listed",
      mutate(multiRow, ["mapping", "members", 0, "event_id"], hex(4)),
      true,
      MEMBERS_INVALID,
    ],
    [
      "multi: row listed with another platform",
      mutate(multiRow, ["mapping", "members", 0, "source"], "ps3838"),
      true,
      MEMBERS_INVALID,
    ],
  ];

  test.each(cases)("%s", (_name, row, multi, message) => {
    const seen = new Set([hex(99)]);
    const before = structuredClone(row);
    const allowed = multi ? (["crown", "ps3838", "saba"] as PlatformId[]) : TWO;
    expect(messageOf(() => checkDirectoryRow(row, seen, multi, allowed))).toBe(message);
    expect([...seen]).toEqual([hex(99)]);
    expect(row).toEqual(before);
  });
});

describe("checkDirectoryRow keeps a good row", () => {
  test("the fixtures pass and record their id", () => {
    const seen = new Set<string>();
    expect(checkDirectoryRow(pairRow, seen, false, TWO)).toEqual(pairRow);
    expect(seen.has(hex(1))).toBe(true);
    // The same id again in the same read is refused.
    expect(messageOf(() => checkDirectoryRow(pairRow, seen, false, TWO))).toBe(ROW_INVALID);
    expect(checkDirectoryRow(multiRow, new Set(), true, ALL)).toEqual(multiRow);
  });

  test("rows of one match share one mapping object when their mappings are equal", () => {
    const pool = new Map();
    const seen = new Set<string>();
    const sabaRow = { ...multiRow, id: hex(3), source: "saba", mapping: { ...multiRow.mapping } };
    const first = checkDirectoryRow(multiRow, seen, true, ALL, pool);
    const second = checkDirectoryRow(sabaRow, seen, true, ALL, pool);
    expect(second.mapping).toBe(first.mapping);
    // Another order of the members, or another match, is a mapping of its own.
    const reversed = mutate(
      multiRow,
      ["mapping", "members"],
      [...multiRow.mapping.members].reverse(),
    );
    const otherMatch = mutate(multiRow, ["mapping", "match_id"], uuid(8));
    for (const row of [reversed, otherMatch]) {
      const kept = checkDirectoryRow(row, new Set(), true, ALL, pool);
      expect(kept.mapping).not.toBe(first.mapping);
      expect(kept.mapping).toEqual(row.mapping);
    }
    // Fields the page does not know are not kept.
    const extra = mutate(multiRow, ["mapping", "members", 0, "note"], "x");
    expect(checkDirectoryRow(extra, new Set(), true, ALL).mapping).toEqual(multiRow.mapping);
  });

  test.each([
    ["null kickoff", null],
    ["largest Date", MAX_DATE_MS],
    // Past what a date can show: kept, the screens show it as a date to be fixed.
    ["one past the largest Date", MAX_DATE_MS + 1],
    ["largest safe integer", Number.MAX_SAFE_INTEGER],
    ["before 1970", -86_400_000],
    ["smallest safe integer", Number.MIN_SAFE_INTEGER],
  ])("kickoff %s is kept", (_name, kickoff) => {
    const row = mutate(pairRow, ["kickoff_at_ms"], kickoff);
    expect(checkDirectoryRow(row, new Set(), false, TWO).kickoff_at_ms).toBe(kickoff);
  });

  test("a missing kickoff stays missing", () => {
    const kept = checkDirectoryRow(
      mutate(pairRow, ["kickoff_at_ms"], REMOVE),
      new Set(),
      false,
      TWO,
    );
    expect("kickoff_at_ms" in kept).toBe(false);
  });

  test("300 characters of astral text count as 300", () => {
    const row = mutate(pairRow, ["home"], "😀".repeat(300));
    expect(checkDirectoryRow(row, new Set(), false, TWO).home).toBe("😀".repeat(300));
  });

  test.each([
    ["tier of 41 characters", ["mapping", "tier"], "t".repeat(41)],
    ["match_id too short", ["mapping", "match_id"], "abc"],
    ["partner not hex64", ["mapping", "partner"], "p"],
    ["mapping a list", ["mapping"], []],
  ] as const)("two platforms: %s drops the mapping, keeps the row", (_name, path, value) => {
    const kept = checkDirectoryRow(mutate(pairRow, path, value), new Set(), false, TWO);
    expect(kept.mapping).toBeNull();
    expect(kept.id).toBe(pairRow.id);
  });

  test("a tier of 40 characters keeps the mapping", () => {
    const kept = checkDirectoryRow(
      mutate(pairRow, ["mapping", "tier"], "t".repeat(40)),
      new Set(),
      false,
      TWO,
    );
    expect(kept.mapping).toEqual({ ...pairRow.mapping, tier: "t".repeat(40) });
  });

  test("multi: an absent mapping becomes null; a two-platform mapping is not read as multi", () => {
    expect(
      checkDirectoryRow(mutate(multiRow, ["mapping"], REMOVE), new Set(), true, ALL).mapping,
    ).toBeNull();
    expect(messageOf(() => checkDirectoryRow(pairRow, new Set(), true, ALL))).toBe(MEMBERS_INVALID);
  });
});
