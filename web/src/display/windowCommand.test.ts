import { installFakeShell } from "../testing/fakeShell";
import { windowCommand } from "./windowCommand";

afterEach(() => {
  delete window.__QUORVEL__;
});

test("maps each operation to the shell's window command and ignores failures", async () => {
  const fake = installFakeShell({
    "plugin:window|minimize": () => null,
    "plugin:window|toggle_maximize": () => Promise.reject("not allowed"),
    "plugin:window|close": () => Promise.reject({ code: "x", message: "y" }),
  });
  windowCommand("minimize");
  windowCommand("toggleMaximize");
  windowCommand("close");
  await Promise.resolve();
  expect(fake.calls.map((call) => call.command)).toEqual([
    "plugin:window|minimize",
    "plugin:window|toggle_maximize",
    "plugin:window|close",
  ]);
});

test("does nothing outside the shell", () => {
  expect(() => windowCommand("close")).not.toThrow();
});
