// The simulated market: upcoming matches listed on some of the four platforms, each with
// Asian-handicap lines whose Hong Kong odds drift around a centre. Everything random comes from
// one seed.
//
// The live demo adds a script on top of the drift (`live`), counted in market steps so that a
// faster step runs it faster: every 20 to 40 steps one platform prices a home side and another
// platform the away side of the same line so that together they pass the page's default
// thresholds, held for 15 to 30 steps; and within every 60 steps a match is withdrawn and a new
// one listed, a platform's collection status changes and recovers, a new board starts and the
// board history is forgotten (readers behind it get a whole board). Fixture data has no script.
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
  /** Held by the live script: the odds stay as set (confirmations go on). */
  held: boolean;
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
  /** Runs the live demo's script (opportunities, withdrawals, status changes, new boards). */
  live?: boolean;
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

const LIVE_EXTRA_MARGIN = 0.01;
const LIVE_NOISE_SCALE = 0.7;
const LIVE_NOISE_LIMIT = 0.025;

/** The live script's timetable, in market steps. */
const SCRIPT = {
  firstOpportunity: 5,
  opportunityGap: [20, 40],
  opportunityHold: [15, 30],
  /** Each of these happens once per cycle, at its offset. */
  cycle: 60,
  churnAt: [10, 40],
  statusAt: 20,
  statusHold: 10,
  newBoardAt: 35,
  forgetAt: 50,
} as const;
/** Home platform, away platform of the scripted opportunities, taken in turn. */
const SCRIPT_PAIRS: readonly (readonly [Platform, Platform])[] = [
  ["crown", "ps3838"],
  ["saba", "liji"],
  ["ps3838", "saba"],
  ["liji", "crown"],
  ["crown", "saba"],
];
const SCRIPT_PAIRS_TWO: readonly (readonly [Platform, Platform])[] = [
  ["crown", "ps3838"],
  ["ps3838", "crown"],
];
const SCRIPT_STATUS_PLATFORMS: readonly Platform[] = ["saba", "liji", "ps3838", "crown"];
const SCRIPT_STATUS_PLATFORMS_TWO: readonly Platform[] = ["ps3838", "crown"];
/** Scripted opportunities and withdrawals leave matches that kick off soon alone. */
const SCRIPT_KICKOFF_MARGIN_MS = 10 * 60_000;

interface ScriptedOpportunity {
  match: SimMatch;
  home: SimLine;
  away: SimLine;
  /** Step at which the two lines go back to their drift. */
  until: number;
}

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

/** A step's record before anything has changed. */
function noChanges(): TickChanges {
  return {
    changed: new Map(),
    oddsChanged: new Set(),
    confirmedOnly: new Set(),
    healthChanged: new Set(),
    matchesAdded: [],
    matchesRemoved: [],
  };
}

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
  // Live script state.
  private step = 0;
  private nextOpportunity: number = SCRIPT.firstOpportunity;
  private opportunitySerial = 0;
  private scripted: ScriptedOpportunity[] = [];
  private recentlyScripted: SimMatch[] = [];
  private scriptStatus: { source: Platform; until: number } | null = null;
  private statusSerial = 0;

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

  /**
   * One step of the market: odds drift, confirmations, kickoffs and new matches, health checks,
   * and in live mode the script. `twoPlatform`: scripted opportunities pair crown and ps3838 only.
   */
  tick(twoPlatform = false): TickChanges {
    const t = this.now();
    const rev = this.boardRevision + 1;
    const changes = noChanges();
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
        if (!l.held && this.moveLine(l, t)) {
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
    let forget = false;
    if (this.options.live === true) forget = this.runScript(t, rev, changes, touch, twoPlatform);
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

    if (changes.changed.size > 0 || changes.matchesRemoved.length > 0 || forget)
      this.boardRevision = rev;
    if (this.options.live === true && this.step % SCRIPT.cycle === SCRIPT.newBoardAt)
      this.newBoard();
    this.computedAt = t;
    return changes;
  }

  /**
   * The live script's part of one step: ends and starts scripted opportunities, withdraws a
   * match and lists a new one, changes a platform's status. Answers whether the board history
   * is forgotten at `rev` this step.
   */
  private runScript(
    t: number,
    rev: number,
    changes: TickChanges,
    touch: (m: SimMatch, p: Platform) => void,
    twoPlatform: boolean,
  ): boolean {
    const step = ++this.step;
    const phase = step % SCRIPT.cycle;
    const setLine = (m: SimMatch, l: SimLine) => {
      Object.assign(l, {
        changedAt: t,
        homeConfirmedAt: t,
        awayConfirmedAt: t,
        oddsRev: rev,
        confirmRev: rev,
      });
      changes.oddsChanged.add(l.quoteId);
      changes.confirmedOnly.delete(l.quoteId);
      touch(m, l.source);
    };

    for (const s of this.scripted.filter((x) => x.until <= step)) {
      for (const l of [s.home, s.away]) {
        l.held = false;
        if (s.match.removedRev !== null) continue;
        l.ok = true;
        this.price(l);
        setLine(s.match, l);
      }
    }
    this.scripted = this.scripted.filter((x) => x.until > step);

    if (step >= this.nextOpportunity) {
      const opened = this.openOpportunity(t, step, twoPlatform);
      if (opened !== null) {
        for (const l of [opened.home, opened.away]) setLine(opened.match, l);
        this.nextOpportunity = step + this.rng.int(...SCRIPT.opportunityGap);
      }
    }

    if ((SCRIPT.churnAt as readonly number[]).includes(phase)) {
      const m = this.withdrawable(t, twoPlatform);
      if (m !== undefined) {
        m.removedRev = rev;
        changes.matchesRemoved.push(m);
        const next = this.newMatch(this.lastKickoff() + this.options.spacingMs, rev);
        this.matches.push(next);
        changes.matchesAdded.push(next);
      }
    }

    if (phase === SCRIPT.statusAt) {
      const platforms = twoPlatform ? SCRIPT_STATUS_PLATFORMS_TWO : SCRIPT_STATUS_PLATFORMS;
      const source = platforms[this.statusSerial++ % platforms.length];
      this.scriptStatus = { source, until: step + SCRIPT.statusHold };
      this.refreshHealth(source, true);
      changes.healthChanged.add(source);
    } else if (this.scriptStatus !== null && this.scriptStatus.until <= step) {
      const source = this.scriptStatus.source;
      this.scriptStatus = null;
      this.refreshHealth(source, true);
      changes.healthChanged.add(source);
    }

    if (phase === SCRIPT.forgetAt) {
      this.minIncrementalRevision = Math.max(this.minIncrementalRevision, rev);
      return true;
    }
    return false;
  }

  /**
   * Prices one platform's home side and another's away side of one main line so that together
   * they pass 1.93 with both at 0.90 or more, and holds both. Pairs and periods take turns.
   */
  private openOpportunity(
    t: number,
    step: number,
    twoPlatform: boolean,
  ): ScriptedOpportunity | null {
    const pairs = twoPlatform ? SCRIPT_PAIRS_TWO : SCRIPT_PAIRS;
    const n = this.opportunitySerial;
    // Turns through every pair on both periods, also when the number of pairs is even.
    const period: Period = (n + Math.floor(n / pairs.length)) % 2 === 0 ? "FT" : "1H";
    for (let k = 0; k < pairs.length; k++) {
      const [homeSource, awaySource] = pairs[(n + k) % pairs.length];
      const mainLine = (m: SimMatch, source: Platform) =>
        m.lines.find((l) => l.source === source && l.period === period && l.main && !l.held);
      const candidates = this.live().filter(
        (m) =>
          m.kickoffAt > t + SCRIPT_KICKOFF_MARGIN_MS &&
          !this.scripted.some((s) => s.match === m) &&
          !this.recentlyScripted.includes(m) &&
          mainLine(m, homeSource) !== undefined &&
          mainLine(m, awaySource) !== undefined,
      );
      if (candidates.length === 0) continue;
      const match = this.rng.pick(candidates);
      const home = mainLine(match, homeSource)!;
      const away = match.lines.find(
        (l) => l.source === awaySource && l.period === period && l.line === home.line,
      )!;
      // In hundredths: a total of 1.94 to 1.96, both sides raised alike over their usual
      // prices, so that the other platforms' sides mostly stay under the thresholds.
      const total = this.rng.int(194, 196);
      const usualHome = Math.round(home.centre * 100);
      const usualAway = Math.round((this.bookTotal(awaySource) - away.centre) * 100);
      const raise = Math.floor((total - usualHome - usualAway) / 2);
      const homeH = clamp(usualHome + raise, 90, total - 90);
      const awayH = total - homeH;
      // Each platform moves its other side the opposite way, as a book does.
      const shift = (l: SimLine, side: "home" | "away", to: number) => {
        const other = side === "home" ? "away" : "home";
        const before = l[side] ?? to;
        l[side] = to;
        l[other] = Number(clamp((l[other] ?? 0.9) - (to - before), 0.3, 1.6).toFixed(2));
        l.ok = true;
        l.held = true;
      };
      shift(home, "home", homeH / 100);
      shift(away, "away", awayH / 100);
      this.opportunitySerial++;
      const opened = { match, home, away, until: step + this.rng.int(...SCRIPT.opportunityHold) };
      this.scripted.push(opened);
      // A match just let go is left alone for a while, so each opportunity reads as new.
      this.recentlyScripted = [match, ...this.recentlyScripted].slice(0, 3);
      return opened;
    }
    return null;
  }

  /** A match the script may withdraw: a group of the board (on a two-platform service one with
   * crown and ps3838), not kicking off soon, holding no scripted opportunity; one of the later
   * half by kickoff. */
  private withdrawable(t: number, twoPlatform: boolean): SimMatch | undefined {
    const listed = (m: SimMatch, p: Platform) => m.events.some((e) => e.source === p);
    const candidates = this.live()
      .filter(
        (m) =>
          (twoPlatform ? listed(m, "crown") && listed(m, "ps3838") : m.events.length >= 2) &&
          m.kickoffAt > t + SCRIPT_KICKOFF_MARGIN_MS &&
          !this.scripted.some((s) => s.match === m),
      )
      .sort((a, b) => a.kickoffAt - b.kickoffAt);
    if (candidates.length === 0) return undefined;
    return this.rng.pick(candidates.slice(Math.floor(candidates.length / 2)));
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
   * Lists `count` new matches at the next board revision, kicking off after the last one; no
   * odds move. Their directory rows come with a new directory revision.
   */
  addMatches(count: number): TickChanges {
    const rev = this.boardRevision + 1;
    const changes = noChanges();
    if (count <= 0) return changes;
    let kickoffAt = this.lastKickoff();
    for (let i = 0; i < count; i++) {
      kickoffAt += this.options.spacingMs;
      const m = this.newMatch(kickoffAt, rev);
      this.matches.push(m);
      changes.matchesAdded.push(m);
    }
    this.directoryRevision++;
    for (const m of changes.matchesAdded) for (const e of m.events) e.rev = this.directoryRevision;
    this.boardRevision = rev;
    this.computedAt = this.now();
    return changes;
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
    const scripted = this.scriptStatus?.source === p ? "rate_limited" : "ok";
    const status = this.statusOverride.get(p) ?? scripted;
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
    // Most matches are on every platform, some on two or three, a few on one only. The live
    // demo lists every sixth on one platform, so singles are always on show.
    const roll = this.rng.next();
    const listed: Platform[] =
      this.options.platforms !== undefined
        ? PLATFORMS.slice(0, this.options.platforms)
        : this.options.live === true && n % 6 === 2
          ? [PLATFORMS[Math.floor(n / 6) % PLATFORMS.length]]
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
          held: false,
          centre,
          homeNoise: this.rng.gauss() * this.noiseStep() * 1.4,
          awayNoise: this.rng.gauss() * this.noiseStep() * 1.4,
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
    l.homeNoise = l.homeNoise * NOISE_KEEP + this.rng.gauss() * this.noiseStep();
    l.awayNoise = l.awayNoise * NOISE_KEEP + this.rng.gauss() * this.noiseStep();
    this.price(l);
    if (before[0] === l.home && before[1] === l.away) return false;
    l.changedAt = t;
    return true;
  }

  private price(l: SimLine): void {
    const d = PLATFORM_DECIMALS[l.source];
    const round = (x: number) => Number(clamp(x, 0.3, 1.6).toFixed(d));
    const noise = (x: number) =>
      this.options.live === true ? clamp(x, -LIVE_NOISE_LIMIT, LIVE_NOISE_LIMIT) : x;
    l.home = round(l.centre + noise(l.homeNoise));
    l.away = round(this.bookTotal(l.source) - l.centre + noise(l.awayNoise));
  }

  // The live demo's books keep a little more margin and drift a little less, within a limit, so
  // that the drift alone never passes the default thresholds and the script sets the pace.
  private bookTotal(p: Platform): number {
    return PLATFORM_TOTAL[p] - (this.options.live === true ? LIVE_EXTRA_MARGIN : 0);
  }

  private noiseStep(): number {
    return this.options.live === true ? NOISE_STEP * LIVE_NOISE_SCALE : NOISE_STEP;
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
