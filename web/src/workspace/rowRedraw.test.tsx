import { act, render } from "@testing-library/react";
import { AccountContext, type Account } from "../auth/account";
import { eventRows, fakeMarket, line, loadedBoard, match, memoryStorage } from "../testing/market";
import { WorkspaceFrame } from "./Workspace";

// Counts how often the event rows draw their team names.
const drawn = vi.hoisted(() => ({ count: 0 }));
vi.mock("../teams/TeamName", () => ({
  TeamName: ({ name }: { name: string }) => {
    drawn.count += 1;
    return <span>{name}</span>;
  },
}));

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

test("the workspace's own rounds do not redraw unchanged event rows", () => {
  const feed = fakeMarket({
    directory: [...eventRows(1), ...eventRows(2)],
    board: loadedBoard([match(1, [line("crown", 0, 0.9, 0.9), line("ps3838", 0, 0.9, 0.9)])]),
  });
  const account: Account = {
    session: {
      user: { id: "u1", username: "alice", permissions: [], sources: ["crown", "ps3838"] },
      scopeId: "s|u1",
      environment: "已授权行情服务",
      recorded: false,
    },
    storage: memoryStorage().storage,
    logout: () => undefined,
  };
  render(
    <AccountContext.Provider value={account}>
      <WorkspaceFrame feed={feed} restart={() => undefined} />
    </AccountContext.Provider>,
  );
  const first = drawn.count;
  expect(first).toBeGreaterThan(0);
  act(() => {
    vi.advanceTimersByTime(6_000);
  }); // three board rounds, each re-rendering the frame
  expect(drawn.count).toBe(first);
});
