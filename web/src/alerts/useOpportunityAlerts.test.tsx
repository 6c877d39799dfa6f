import { act, render, screen } from "@testing-library/react";
import type { OpportunityRow } from "../market/opportunities";
import { DEFAULT_SETTINGS, type RadarSettings } from "../settings/settings";
import { installFakeShell, removeFakeShell, type CommandHandler } from "../testing/fakeShell";
import { AlertStep } from "./alertStep";
import { KICKOFF, row } from "./testRows";
import { useOpportunityAlerts } from "./useOpportunityAlerts";

const NOW = KICKOFF - 3_600_000;
const clock = { monotonic: () => Date.now(), wall: () => Date.now() };

interface Props {
  rows: OpportunityRow[];
  settings?: RadarSettings;
  notify?: (text: string) => void;
}

function Harness({ rows, settings = DEFAULT_SETTINGS, notify = () => undefined }: Props) {
  const highlight = useOpportunityAlerts({
    directoryLoaded: true,
    boardUsable: true,
    rows,
    settings,
    monitored: [],
    now: () => NOW,
    notify,
    clock,
  });
  return <p data-testid="new">{[...highlight.keys()].join(",")}</p>;
}

const TEN = Array.from({ length: 10 }, (_, i) => row(`r${i}`, 0.97, 0.97));
const marked = () => screen.getByTestId("new").textContent;

function setup(handlers: Record<string, CommandHandler> = { alert_signal: () => null }) {
  const fake = installFakeShell(handlers);
  const notices: string[] = [];
  const props = { notify: (text: string) => void notices.push(text) };
  const view = render(<Harness rows={TEN} {...props} />);
  const show = (rows: OpportunityRow[], settings?: RadarSettings) =>
    view.rerender(<Harness rows={rows} settings={settings} {...props} />);
  return { fake, notices, show };
}

async function advance(ms: number) {
  await act(async () => {
    vi.advanceTimersByTime(ms);
    await Promise.resolve();
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
});
afterEach(() => {
  vi.useRealTimers();
  removeFakeShell();
});

it("stays quiet about the rows present at first data, then alerts one later row", () => {
  const { fake, show } = setup();
  expect(marked()).toBe("");
  show([row("k", 1, 0.98, { line: 2 }), ...TEN]);
  expect(fake.callsOf("alert_signal").map((c) => c.args)).toEqual([
    {
      system: false,
      sound: true,
      soundStyle: "double",
      soundVolume: 80,
      title: "Quorvel · 盘口机会",
      body: "主k 对 客k · 全场 0.5 · 总水 1.98",
    },
  ]);
  expect(marked()).toBe("k");
});

it("sends one alert for several new rows, naming the first and the count, with the user's options", () => {
  const { fake, show } = setup();
  const settings: RadarSettings = {
    ...DEFAULT_SETTINGS,
    system: true,
    sound: false,
    soundStyle: "strong",
    soundVolume: 35,
  };
  show(
    [row("best", 1.05, 1, { line: -3 }), row("x", 1, 1), ...TEN, row("y", 0.99, 0.99)],
    settings,
  );
  expect(fake.callsOf("alert_signal").map((c) => c.args)).toEqual([
    {
      system: true,
      sound: false,
      soundStyle: "strong",
      soundVolume: 35,
      title: "Quorvel · 盘口机会",
      body: "主best 对 客best · 全场 0.5/1 · 总水 2.05 等 3 组",
    },
  ]);
  expect(marked()).toBe("best,x,y");
});

it("marks new rows for 15 s with alerts off, and sends nothing", async () => {
  const { fake, show } = setup();
  show([row("k"), ...TEN], { ...DEFAULT_SETTINGS, alert: false });
  expect(marked()).toBe("k");
  expect(fake.callsOf("alert_signal")).toEqual([]);
  await advance(15_049);
  expect(marked()).toBe("k");
  await advance(1);
  expect(marked()).toBe("");
});

it("keeps an earlier mark until a purge finds it 15 s old", async () => {
  const { show } = setup();
  show([row("a"), ...TEN]);
  await advance(10_000);
  show([row("a"), row("b"), ...TEN]);
  expect(marked()).toBe("a,b");
  await advance(10_000);
  // The second change restarted the purge timer: "a" is 20 s old and still shown.
  expect(marked()).toBe("a,b");
  await advance(5_050);
  expect(marked()).toBe("");
});

it("does not mark a row again when it only changes its odds", async () => {
  const { fake, show } = setup();
  show([row("k", 0.96, 1.02), ...TEN]);
  await advance(15_050);
  show([row("k", 0.97, 1.01), ...TEN]);
  expect(marked()).toBe("");
  expect(fake.callsOf("alert_signal")).toHaveLength(1);
});

it("runs the alert step again only when a row comes, goes or changes its odds", () => {
  const run = vi.spyOn(AlertStep.prototype, "run");
  const { show } = setup();
  const before = run.mock.calls.length;
  const runs = () => run.mock.calls.length - before;
  show(TEN.map((r) => ({ ...r, homeSide: { ...r.homeSide } })));
  expect(runs()).toBe(0);
  show([...TEN.slice(0, 9), row("r9", 0.97, 0.98)]);
  expect(runs()).toBe(1);
  show(TEN.slice(0, 9));
  expect(runs()).toBe(2);
  show([row("r9", 0.97, 0.97), ...TEN.slice(0, 9)]);
  expect(runs()).toBe(3);
  run.mockRestore();
});

it.each([
  ["its text after 有新组合；", "任务栏提醒不可用。", "有新组合；任务栏提醒不可用。"],
  [
    "the fixed notice for a non-text",
    { code: "internal", message: "x" },
    "有新组合，但部分提醒未能播放或显示，请检查声音与通知设置。",
  ],
])("shows %s when the alert fails", async (_, failure, notice) => {
  const { notices, show } = setup({ alert_signal: () => Promise.reject(failure) });
  show([row("k"), ...TEN]);
  expect(marked()).toBe("k");
  await act(async () => {
    await Promise.resolve();
  });
  expect(notices).toEqual([notice]);
});
