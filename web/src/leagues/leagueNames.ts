// How league texts are compared.
//
// leagueName(text) is the name the filter stores and shows: NFKC, trimmed, white space runs made
// one blank, "未标注联赛" when nothing is left. leagueKey(text) is looser and only used to match
// names against the league table: it ignores blanks and dashes, case, the word "足球", and writes
// "甲组" as "甲级"; women's leagues get their own "women:" space so they never meet the men's.

export const UNNAMED_LEAGUE = "未标注联赛";

export function leagueName(text: string): string {
  const name = text.normalize("NFKC").trim().replace(/\s+/gu, " ");
  return name === "" ? UNNAMED_LEAGUE : name;
}

export function leagueKey(text: string): string {
  let key = text
    .normalize("NFKC")
    .replace(/[\s－–—-]/gu, "")
    .toLowerCase();
  if (/女子|女足/u.test(key)) key = "women:" + key.replace(/女子|女足/gu, "");
  return key.replace(/足球/gu, "").replace(/(?<=[甲乙丙丁])组/gu, "级");
}

/** The part of an event that names its leagues: its own and one per platform member. */
export interface LeagueEvent {
  readonly league: string;
  readonly sourceIdentities: readonly { readonly league: string; readonly source: string }[];
}

/** The distinct league names of an event, its own first. */
export function eventLeagues(event: LeagueEvent): string[] {
  const names = new Set([leagueName(event.league)]);
  for (const member of event.sourceIdentities) names.add(leagueName(member.league));
  return [...names];
}
