import { accountStorage } from "./accountStorage";

function memoryStore() {
  const items = new Map<string, string>();
  return {
    items,
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => void items.set(key, value),
  };
}

test("the key carries the percent-encoded scope", () => {
  const storage = accountStorage(memoryStore(), "http://127.0.0.1:47846|u-1");
  expect(storage.key("radar.v1")).toBe(
    "quorvel.account.v1/http%3A%2F%2F127.0.0.1%3A47846%7Cu-1/radar.v1",
  );
  expect(accountStorage(memoryStore(), "a b/é!~*'()_.-").key("x")).toBe(
    "quorvel.account.v1/a%20b%2F%C3%A9!~*'()_.-/x",
  );
});

test.each([
  ["two users on one service", "https://odds.example|alice", "https://odds.example|bob"],
  ["one user on two services", "https://odds.example|alice", "http://127.0.0.1:47846|alice"],
  // A user id with a separator must not reach another account's prefix.
  ["a user id containing a slash", "https://odds.example|a", "https://odds.example|a/radar.v1"],
])("%s never share a setting", (_name, first, second) => {
  const store = memoryStore();
  const a = accountStorage(store, first);
  const b = accountStorage(store, second);
  a.setItem("radar.v1", "A");
  b.setItem("radar.v1", "B");
  expect(a.getItem("radar.v1")).toBe("A");
  expect(b.getItem("radar.v1")).toBe("B");
  expect(store.items.size).toBe(2);
  expect([...store.items.keys()].every((key) => key.startsWith("quorvel.account.v1/"))).toBe(true);
});

test("an empty scope is refused", () => {
  expect(() => accountStorage(memoryStore(), "")).toThrow("缺少已验证的账号数据空间。");
});

test("works over the browser's local storage", () => {
  const storage = accountStorage(window.localStorage, "s|1");
  expect(storage.getItem("radar.sidebar.v1")).toBeNull();
  storage.setItem("radar.sidebar.v1", '{"version":1,"hidden":true}');
  expect(window.localStorage.getItem("quorvel.account.v1/s%7C1/radar.sidebar.v1")).toBe(
    '{"version":1,"hidden":true}',
  );
  window.localStorage.clear();
});
