// Checks the shipped team table and reference names, and that the checker refuses bad rows.

import { existsSync } from "node:fs";
import { join } from "node:path";
import referenceData from "./reference-names.json";
import teamsData from "./teams.json";
import { isKindSignature, parseReferenceNames, parseTeamTable } from "./teamData";

const BADGES = join(__dirname, "../../public/team-badges/");

const shippedTeams = parseTeamTable(teamsData);

test("the shipped reference names are sound", () => {
  expect(parseReferenceNames(referenceData).length).toBeGreaterThan(0);
});

// The table ships a row only with its badge image; while no image ships it is empty, and this
// check waits (reported as skipped) for the first row.
test.skipIf(shippedTeams.length === 0)("every shipped team row has its badge image", () => {
  for (const row of shippedTeams)
    expect(existsSync(`${BADGES}${row.id}.png`), `badge ${row.id}`).toBe(true);
});

const team = {
  id: 43,
  names: ["Cardiff", "卡迪夫城"],
  country: "Wales",
  national: false,
  kind: '[false,[],"first"]',
  entity: "Q18662",
};

test.each([
  ["a duplicate id", [team, { ...team, names: ["Other"] }], /duplicate id 43/],
  ["id 0", [{ ...team, id: 0 }], /bad id/],
  ["an id past the last badge", [{ ...team, id: 28_598 }], /bad id/],
  ["a fractional id", [{ ...team, id: 4.5 }], /bad id/],
  ["an id as text", [{ ...team, id: "43" }], /bad id/],
  ["no names", [{ ...team, names: [] }], /names|texts/],
  ["six names", [{ ...team, names: ["a", "b", "c", "d", "e", "f"] }], /texts/],
  ["a blank name", [{ ...team, names: [" "] }], /bad text/],
  ["an unknown country", [{ ...team, country: "Atlantis" }], /bad country/],
  ["a national flag as text", [{ ...team, national: "no" }], /national/],
  ["a bad kind", [{ ...team, kind: '[false,[],"fourth"]' }], /bad kind/],
  ["a bad entity", [{ ...team, entity: "18662" }], /bad entity/],
  ["not a list", {}, /not a list/],
])("the team table refuses %s", (_, data, message) => {
  expect(() => parseTeamTable(data)).toThrow(message);
});

test("a row without an entity is sound", () => {
  const { entity: _, ...plain } = team;
  expect(parseTeamTable([plain])[0]).not.toHaveProperty("entity");
});

test.each([
  ['[false,[],"first"]', true],
  ['[true,["u19","u21"],"reserve"]', true],
  ['[false,["u21","u19"],"first"]', false],
  ['[false,["u21","u21"],"first"]', false],
  ['[false, [], "first"]', false],
  ['[false,["21"],"first"]', false],
  ["[false,[]]", false],
  ["not json", false],
])("isKindSignature(%s) is %s", (text, sound) => {
  expect(isKindSignature(text)).toBe(sound);
});

const reference = {
  item: "Q12217",
  names: ["卡斯蒂亚"],
  countries: ["西班牙"],
  female: false,
  development: true,
};

test.each([
  ["a duplicate item", [reference, reference], /duplicate item/],
  ["a bad item", [{ ...reference, item: "12217" }], /bad item/],
  ["no names", [{ ...reference, names: [] }], /texts/],
  ["countries not a list", [{ ...reference, countries: "西班牙" }], /texts/],
  ["a missing flag", [{ ...reference, female: undefined }], /flags/],
])("the reference names refuse %s", (_, data, message) => {
  expect(() => parseReferenceNames(data)).toThrow(message);
});
