// The coloured disc shown in place of a crest: the name's first letter or digit on a colour that
// the name picks from a fixed palette (FNV-1a over its UTF-16 code units), so a team keeps its
// colour everywhere.

export const DISC_PALETTE = [
  "#C2410C",
  "#B91C1C",
  "#BE185D",
  "#7E22CE",
  "#4338CA",
  "#1D4ED8",
  "#0369A1",
  "#0F766E",
  "#15803D",
  "#4D7C0F",
  "#A16207",
  "#57534E",
] as const;

export interface LetterDisc {
  readonly letter: string;
  readonly colour: string;
}

export function fnv1a32(text: string): number {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i += 1) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash;
}

export function letterDisc(name: string): LetterDisc {
  const text = name.normalize("NFKC").trim();
  const first = /[\p{L}\p{N}]/u.exec(text)?.[0];
  return {
    letter: first ? first.toUpperCase() : "?",
    colour: DISC_PALETTE[fnv1a32(text) % DISC_PALETTE.length]!,
  };
}
