import { DISC_PALETTE, fnv1a32, letterDisc } from "./letterDisc";

test.each([
  ["abc", "A", "#57534E"],
  ["阿森纳", "阿", "#1D4ED8"],
  ["  abc ", "A", "#57534E"],
  ["ａｂｃ", "A", "#57534E"],
  ["1. FC Köln", "1", undefined],
  ["(ähm)", "Ä", undefined],
  ["-- · --", "?", undefined],
  ["", "?", undefined],
])("letterDisc(%j) shows %s", (name, letter, colour) => {
  const disc = letterDisc(name);
  expect(disc.letter).toBe(letter);
  expect(DISC_PALETTE).toContain(disc.colour);
  if (colour) expect(disc.colour).toBe(colour);
});

test("FNV-1a 32 starts from its offset basis; a character outside the BMP is one letter", () => {
  expect(fnv1a32("")).toBe(2166136261);
  expect(fnv1a32("a")).toBe(0xe40c292c);
  expect(letterDisc("𠀀队").letter).toBe("𠀀");
});
