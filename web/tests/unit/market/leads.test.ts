import { parseLeads } from "../../../src/market/leads";
import { hex, mutate, REMOVE } from "./mutate";

const quote = (source: string, n: number) => ({
  source,
  event_id: hex(n),
  quote_id: hex(n + 100),
  odds_hk: "0.95",
  confirmed_at_ms: 1,
  changed_at_ms: 1,
});

const leads = {
  protocol: 2,
  type: "leads",
  origin: "collected",
  computed_at_ms: 5,
  matches: 10,
  comparable: 4,
  floor_percent: -1.5,
  fresh_ms: 60_000,
  leads: [
    {
      id: "L1",
      match_id: "0123abcd-0000-0000-0000-000000000000",
      kickoff_at_ms: 1,
      line_quarters: -2,
      gross_roi: 0.01,
      home: quote("crown", 1),
      away: quote("ps3838", 2),
    },
  ],
};

describe("parseLeads", () => {
  test("answers the leads as received", () => {
    expect(parseLeads(leads, "collected")).toEqual({
      computedAt: 5,
      matches: 10,
      comparable: 4,
      floor: -1.5,
      freshMs: 60_000,
      leads: leads.leads,
    });
  });

  test.each([-6, 2, 6, 198])("a half-goal line of %i quarters passes", (quarters) => {
    expect(() =>
      parseLeads(mutate(leads, ["leads", 0, "line_quarters"], quarters), "collected"),
    ).not.toThrow();
  });

  test.each([
    ["another origin", ["origin"], "fixture"],
    ["protocol 1", ["protocol"], 1],
    ["type board", ["type"], "board"],
    ["computed_at_ms negative", ["computed_at_ms"], -1],
    ["comparable missing", ["comparable"], REMOVE],
    ["floor_percent a text", ["floor_percent"], "1.5"],
    ["fresh_ms 0", ["fresh_ms"], 0],
    ["201 leads", ["leads"], new Array(201).fill(leads.leads[0])],
    ["lead id of 121 characters", ["leads", 0, "id"], "i".repeat(121)],
    ["match_id not loose", ["leads", 0, "match_id"], "m"],
    ["kickoff 0", ["leads", 0, "kickoff_at_ms"], 0],
    ["a whole-goal line", ["leads", 0, "line_quarters"], 4],
    ["a level line", ["leads", 0, "line_quarters"], 0],
    ["a quarter line", ["leads", 0, "line_quarters"], 3],
    ["gross_roi infinite", ["leads", 0, "gross_roi"], Infinity],
    ["both sides one platform", ["leads", 0, "away", "source"], "crown"],
    ["quote of saba", ["leads", 0, "home", "source"], "saba"],
    ["quote_id not hex64", ["leads", 0, "home", "quote_id"], "q"],
    ["odds 0", ["leads", 0, "away", "odds_hk"], "0"],
    ["odds a number", ["leads", 0, "away", "odds_hk"], 0.95],
    ["confirmed_at_ms 0", ["leads", 0, "away", "confirmed_at_ms"], 0],
    ["changed_at_ms missing", ["leads", 0, "home", "changed_at_ms"], REMOVE],
  ] as const)("%s: 全市场线索格式无效。", (_name, path, value) => {
    expect(() => parseLeads(mutate(leads, path, value), "collected")).toThrow(
      /^全市场线索格式无效。$/,
    );
  });
});
