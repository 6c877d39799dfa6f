import { DEFAULT_PANEL_LAYOUT, clampPanelSize, parsePanelLayout } from "./panelLayout";

test.each([
  ["nothing stored", null],
  ["not JSON", "{"],
  ["height under the limit", '{"version":1,"mode":"top","top":100,"side":460}'],
  ["height not whole", '{"version":1,"mode":"top","top":250.5,"side":460}'],
  ["unknown mode", '{"version":1,"mode":"bottom","top":230,"side":460}'],
  ["width over the limit", '{"version":1,"mode":"side","top":230,"side":1201}'],
  ["other version", '{"version":2,"mode":"top","top":230,"side":460}'],
  ["a list", "[]"],
])("%s reads as the defaults", (_name, text) => {
  expect(parsePanelLayout(text)).toBe(DEFAULT_PANEL_LAYOUT);
});

test("a valid layout keeps only its four keys", () => {
  expect(parsePanelLayout('{"version":1,"mode":"off","top":120,"side":1200,"extra":1}')).toEqual({
    version: 1,
    mode: "off",
    top: 120,
    side: 1200,
  });
});

test("sizes clamp to the mode's limits and round", () => {
  expect([
    clampPanelSize("top", 50),
    clampPanelSize("top", 730.4),
    clampPanelSize("top", 5000),
  ]).toEqual([120, 730, 1200]);
  expect([clampPanelSize("side", 100), clampPanelSize("side", 340.5)]).toEqual([340, 341]);
});
