// The simulated market: upcoming matches listed on some of the four platforms, each with
// Asian-handicap lines whose Hong Kong odds drift around a centre. Cross-platform sums drift
// past 1.93 now and then, so opportunities come and go. Everything random comes from one seed.
import { PLATFORMS, type Platform } from "../accounts.ts";
import { Rng, hex64, uuid4 } from "../random.ts";

export type Period = "FT" | "1H";

export interface SimLine {
  source: Platform;
  period: Period;
  /** Handicap in quarter goals; negative: the home side gives. */
  line: number;
  home: number | null;
  away: number | null;
  ok: boolean;
  main: boolean;
  changedAt: number;
  homeConfirmedAt: number;
  awayConfirmedAt: number;
  /** Board revision of the last odds/ok change, and of the last confirmation. */
  oddsRev: number;
  confirmRev: number;
  /** Stable quote id of this line (hex64). */
  quoteId: string;
  // Drift state.
  centre: number;
  homeNoise: number;
  awayNoise: number;
}

export interface PlatformEvent {
  /** Directory row id (hex64), stable per platform event. */
  id: string;
  source: Platform;
  sourceEventId: string;
  /** Directory revision at which the row last changed. */
  rev: number;
  /** Bumped whenever a line of this platform changes; streams add these up. */
  streamCounter: number;
}

export interface SimMatch {
  key: string;
  league: string;
  home: string;
  away: string;
  kickoffAt: number;
  events: PlatformEvent[];
  lines: SimLine[];
  /** Board revision at which the match appeared, and at which it left the board (kickoff). */
  createdRev: number;
  removedRev: number | null;
}

export interface HealthRow {
  source: Platform;
  scope: "today" | "early";
  status: string;
  checked_at_ms: number;
  revision: string;
}

export interface SimOptions {
  seed: number;
  matches: number;
  /** First kickoff; later ones follow every `spacingMs`. */
  firstKickoffAt: number;
  spacingMs: number;
  /** How long a started match stays in the directory. */
  windowMs: number;
  /** Every match listed on the first this many platforms; absent: a random mix. */
  platforms?: number;
  /** Lines per match, spread evenly over its platforms (rounded up); absent: five each. */
  linesPerMatch?: number;
}

export interface TickChanges {
  /** Matches whose lines changed this tick, with the platforms that changed. */
  changed: Map<SimMatch, Set<Platform>>;
  /** Quote ids whose odds changed, and those only confirmed, per match. */
  oddsChanged: Set<string>;
  confirmedOnly: Set<string>;
  healthChanged: Set<Platform>;
  matchesAdded: SimMatch[];
  matchesRemoved: SimMatch[];
}

const PLATFORM_TOTAL: Record<Platform, number> = {
  crown: 1.87,
  ps3838: 1.875,
  saba: 1.86,
  liji: 1.865,
};
const PLATFORM_DECIMALS: Record<Platform, number> = { crown: 2, ps3838: 3, saba: 2, liji: 2 };
const NOISE_KEEP = 0.7;
const NOISE_STEP = 0.011;
const MOVE_CHANCE = 0.03;
const CONFIRM_EVERY_MS = 4_000;
const HEALTH_EVERY_MS = 10_000;

const LEAGUES: { name: string; teams: string[] }[] = [
  {
    name: "英格兰超级联赛",
    teams: [
      "阿森纳",
      "切尔西",
      "利物浦",
      "曼彻斯特城",
      "热刺",
      "纽卡斯尔联",
      "阿斯顿维拉",
      "布莱顿",
    ],
  },
  {
    name: "西班牙甲级联赛",
    teams: [
      "皇家马德里",
      "巴塞罗那",
      "马德里竞技",
      "皇家社会",
      "比利亚雷亚尔",
      "塞维利亚",
      "瓦伦西亚",
      "贝蒂斯",
    ],
  },
  {
    name: "意大利甲级联赛",
    teams: ["国际米兰", "AC米兰", "尤文图斯", "那不勒斯", "罗马", "拉齐奥", "亚特兰大", "佛罗伦萨"],
  },
  {
    name: "德国甲级联赛",
    teams: [
      "拜仁慕尼黑",
      "多特蒙德",
      "莱比锡红牛",
      "勒沃库森",
      "法兰克福",
      "沃尔夫斯堡",
      "门兴格拉德巴赫",
      "斯图加特",
    ],
  },
  {
    name: "日本职业联赛",
    teams: [
      "川崎前锋",
      "横滨水手",
      "鹿岛鹿角",
      "浦和红钻",
      "大阪钢巴",
      "名古屋鲸八",
      "广岛三箭",
      "神户胜利船",
    ],
  },
];

export class MarketSim {
  readonly rng: Rng;
  matches: SimMatch[] = [];
  boardId: string;
  boardRevision = 1;
  computedAt: number;
  directoryRevision = 1;
  /** Oldest board revision from which increments are still complete (removals are forgotten). */
  minIncrementalRevision = 0;
  health = new Map<string, HealthRow>();
  /** Forced statuses per platform (control knob); others are "ok". */
  statusOverride = new Map<Platform, string>();
  private serial = 0;
  private boardSerial = 0;

  constructor(
    readonly options: SimOptions,
    private now: () => number,
  ) {
    this.rng = new Rng(options.seed);
    this.boardId = uuid4(`board:${options.seed}:0`);
    this.computedAt = now();
    for (let i = 0; i < options.matches; i++) {
      this.matches.push(this.newMatch(options.firstKickoffAt + i * options.spacingMs));
    }
    for (const p of PLATFORMS) this.refreshHealth(p, true);
  }

  /** Starts a new board: every reader then needs a whole-board baseline. */
  newBoard(): void {
    this.boardSerial++;
    this.boardId = uuid4(`board:${this.options.seed}:${this.boardSerial}`);
    this.boardRevision++;
  }

  /** Matches still on the board (not yet kicked off). */
  live(): SimMatch[] {
    return this.matches.filter((m) => m.removedRev === null);
  }

  /** One step of the market: odds drift, confirmations, kickoffs and new matches, health checks. */
  tick(): TickChanges {
    const t = this.now();
    const rev = this.boardRevision + 1;
    const changes: TickChanges = {
      changed: new Map(),
      oddsChanged: new Set(),
      confirmedOnly: new Set(),
      healthChanged: new Set(),
      matchesAdded: [],
      matchesRemoved: [],
    };
    const touch = (m: SimMatch, p: Platform) => {
      const set = changes.changed.get(m) ?? new Set<Platform>();
      set.add(p);
      changes.changed.set(m, set);
    };

    for (const m of this.live()) {
      if (m.kickoffAt <= t) {
        m.removedRev = rev;
        changes.matchesRemoved.push(m);
        const next = this.newMatch(this.lastKickoff() + this.options.spacingMs, rev);
        this.matches.push(next);
        changes.matchesAdded.push(next);
        continue;
      }
      for (const l of m.lines) {
        if (this.moveLine(l, t)) {
          l.oddsRev = rev;
          l.homeConfirmedAt = t;
          l.awayConfirmedAt = t;
          l.confirmRev = rev;
          changes.oddsChanged.add(l.quoteId);
          touch(m, l.source);
        } else if (
          t - Math.min(l.homeConfirmedAt, l.awayConfirmedAt) >= CONFIRM_EVERY_MS &&
          this.rng.next() < 0.5
        ) {
          l.homeConfirmedAt = t;
          l.awayConfirmedAt = t;
          l.confirmRev = rev;
          changes.confirmedOnly.add(l.quoteId);
          touch(m, l.source);
        }
      }
    }
    for (const [m, platforms] of changes.changed) {
      for (const e of m.events) if (platforms.has(e.source)) e.streamCounter++;
    }
    // Rows stay listed until their kickoff is a window in the past.
    for (const m of this.matches) {
      if (m.kickoffAt <= t - this.options.windowMs && m.removedRev !== null)
        this.minIncrementalRevision = Math.max(this.minIncrementalRevision, m.removedRev);
    }
    this.matches = this.matches.filter((m) => m.kickoffAt > t - this.options.windowMs);
    if (changes.matchesAdded.length > 0) this.directoryRevision++;
    for (const m of changes.matchesAdded) for (const e of m.events) e.rev = this.directoryRevision;

    for (const p of PLATFORMS) if (this.refreshHealth(p, false)) changes.healthChanged.add(p);

    if (changes.changed.size > 0 || changes.matchesRemoved.length > 0) this.boardRevision = rev;
    this.computedAt = t;
    return changes;
  }

  /**
   * Sets one line's odds (a control knob for tests that need a known opportunity). The match is
   * found by the directory id of any of its platform events; without a line, the platform's main
   * line of the period is set. Answers the change and the line, or an error text.
   */
  setQuote(
    eventId: string,
    source: Platform,
    period: Period,
    line: number | null,
    home: number | null,
    away: number | null,
  ): { changes: TickChanges; line: SimLine } | string {
    const m = this.live().find((x) => x.events.some((e) => e.id === eventId));
    const l = m?.lines.find(
      (x) =>
        x.source === source && x.period === period && (line === null ? x.main : x.line === line),
    );
    if (m === undefined || l === undefined) return "no such match or line on the board";
    const t = this.now();
    const rev = ++this.boardRevision;
    Object.assign(l, {
      home,
      away,
      ok: true,
      changedAt: t,
      homeConfirmedAt: t,
      awayConfirmedAt: t,
      oddsRev: rev,
      confirmRev: rev,
    });
    for (const e of m.events) if (e.source === source) e.streamCounter++;
    this.computedAt = t;
    const changes: TickChanges = {
      changed: new Map([[m, new Set([source])]]),
      oddsChanged: new Set([l.quoteId]),
      confirmedOnly: new Set(),
      healthChanged: new Set(),
      matchesAdded: [],
      matchesRemoved: [],
    };
    return { changes, line: l };
  }

  /**
   * Keeps a still market fresh: the board counts as computed now and the platforms' health is
   * re-checked when due, but no odds move. Answers the platforms whose health changed.
   */
  heartbeat(): Platform[] {
    this.computedAt = this.now();
    return PLATFORMS.filter((p) => this.refreshHealth(p, false));
  }

  /** Sets a platform's collection status (control knob); "ok" clears it. */
  setStatus(p: Platform, status: string): void {
    if (status === "ok") this.statusOverride.delete(p);
    else this.statusOverride.set(p, status);
    this.refreshHealth(p, true);
  }

  healthRows(p: Platform): HealthRow[] {
    return (["today", "early"] as const).map((scope) => this.health.get(`${p}/${scope}`)!);
  }

  healthRevision(p: Platform): string {
    return this.health.get(`${p}/today`)!.revision;
  }

  private refreshHealth(p: Platform, force: boolean): boolean {
    const t = this.now();
    const today = this.health.get(`${p}/today`);
    if (!force && today !== undefined && t - today.checked_at_ms < HEALTH_EVERY_MS) return false;
    const revision = String(Number(today?.revision ?? "0") + 1);
    const status = this.statusOverride.get(p) ?? "ok";
    for (const scope of ["today", "early"] as const) {
      this.health.set(`${p}/${scope}`, { source: p, scope, status, checked_at_ms: t, revision });
    }
    return true;
  }

  private lastKickoff(): number {
    return Math.max(this.options.firstKickoffAt, ...this.matches.map((m) => m.kickoffAt));
  }

  private newMatch(kickoffAt: number, rev = this.boardRevision): SimMatch {
    const n = this.serial++;
    const key = `${this.options.seed}:${n}`;
    const league = this.rng.pick(LEAGUES);
    const home = this.rng.pick(league.teams);
    let away = this.rng.pick(league.teams);
    while (away === home) away = this.rng.pick(league.teams);
    // Most matches are on every platform, some on two or three, a few on one only.
    const roll = this.rng.next();
    const listed: Platform[] =
      this.options.platforms !== undefined
        ? PLATFORMS.slice(0, this.options.platforms)
        : roll < 0.55
          ? [...PLATFORMS]
          : roll < 0.75
            ? ["crown", "ps3838", this.rng.pick(["saba", "liji"] as const)]
            : roll < 0.9
              ? ["crown", "ps3838"]
              : roll < 0.95
                ? ["saba", "liji"]
                : [this.rng.pick(PLATFORMS)];
    const events: PlatformEvent[] = listed.map((source) => ({
      id: hex64(`event:${key}:${source}`),
      source,
      sourceEventId: sourceEventId(source, this.rng),
      rev: this.directoryRevision,
      streamCounter: 0,
    }));
    const t = this.now();
    const mainFt = this.rng.int(-6, 2);
    const mainHalf = Math.round(mainFt / 2);
    const lines: SimLine[] = [];
    const strength = this.rng.gauss() * 0.03;
    const specs: [Period, number, boolean][] =
      this.options.linesPerMatch === undefined
        ? [
            ["FT", mainFt - 1, false],
            ["FT", mainFt, true],
            ["FT", mainFt + 1, false],
            ["1H", mainHalf, true],
            ["1H", mainHalf + 1, false],
          ]
        : lineSpecs(mainFt, mainHalf, Math.ceil(this.options.linesPerMatch / listed.length));
    for (const e of events) {
      for (const [period, line, main] of specs) {
        const centre = clamp(
          0.92 + strength + 0.11 * (line - (period === "FT" ? mainFt : mainHalf)),
          0.7,
          1.12,
        );
        const l: SimLine = {
          source: e.source,
          period,
          line,
          home: null,
          away: null,
          ok: true,
          main,
          changedAt: t,
          homeConfirmedAt: t,
          awayConfirmedAt: t,
          oddsRev: rev,
          confirmRev: rev,
          quoteId: hex64(`quote:${e.id}:${period}:${line}`),
          centre,
          homeNoise: this.rng.gauss() * NOISE_STEP * 1.4,
          awayNoise: this.rng.gauss() * NOISE_STEP * 1.4,
        };
        this.price(l);
        lines.push(l);
      }
    }
    return {
      key,
      league: league.name,
      home,
      away,
      kickoffAt,
      events,
      lines,
      createdRev: rev,
      removedRev: null,
    };
  }

  /** Moves one line now and then; answers whether its odds or usability changed. */
  private moveLine(l: SimLine, t: number): boolean {
    if (!l.ok) {
      if (this.rng.next() < 0.2) {
        l.ok = true;
        this.price(l);
        l.changedAt = t;
        return true;
      }
      return false;
    }
    if (this.rng.next() < 0.004) {
      l.ok = false;
      l.changedAt = t;
      return true;
    }
    if (this.rng.next() >= MOVE_CHANCE) return false;
    const before = [l.home, l.away];
    l.homeNoise = l.homeNoise * NOISE_KEEP + this.rng.gauss() * NOISE_STEP;
    l.awayNoise = l.awayNoise * NOISE_KEEP + this.rng.gauss() * NOISE_STEP;
    this.price(l);
    if (before[0] === l.home && before[1] === l.away) return false;
    l.changedAt = t;
    return true;
  }

  private price(l: SimLine): void {
    const d = PLATFORM_DECIMALS[l.source];
    const round = (x: number) => Number(clamp(x, 0.3, 1.6).toFixed(d));
    l.home = round(l.centre + l.homeNoise);
    l.away = round(PLATFORM_TOTAL[l.source] - l.centre + l.awayNoise);
  }
}

/** `count` distinct lines: full-time ones around the main line, then first-half ones. */
function lineSpecs(mainFt: number, mainHalf: number, count: number): [Period, number, boolean][] {
  const around = (main: number, i: number) => main + (i % 2 === 0 ? i / 2 : -(i + 1) / 2);
  const fullTime = Math.ceil(count * 0.6);
  const specs: [Period, number, boolean][] = [];
  for (let i = 0; i < fullTime; i++) specs.push(["FT", around(mainFt, i), i === 0]);
  for (let i = 0; i < count - fullTime; i++) specs.push(["1H", around(mainHalf, i), i === 0]);
  return specs;
}

function clamp(x: number, lo: number, hi: number): number {
  return Math.min(hi, Math.max(lo, x));
}

function sourceEventId(source: Platform, rng: Rng): string {
  const digits = (n: number) => Array.from({ length: n }, () => rng.int(0, 9)).join("");
  switch (source) {
    case "crown":
      return `7${digits(7)}`;
    case "ps3838":
      return `1${digits(9)}`;
    case "saba":
      return `S${digits(8)}`;
    case "liji":
      return `L${digits(8)}`;
  }
}

/** Odds as the service writes them: a decimal text, or null for a missing side. */
export function oddsText(l: SimLine, side: "home" | "away"): string | null {
  const v = l[side];
  if (v === null) return null;
  const fixed = v.toFixed(PLATFORM_DECIMALS[l.source]);
  // Odds set through the control endpoint may carry more digits than the platform's usual.
  return Number(fixed) === v ? fixed : String(v);
}
