import { errorMessage, isAuthFailure } from "./errors";

const fallback = "账户服务暂时不可用，请稍后重试。";

test.each([
  [
    "a command error",
    { code: "unauthorized", message: "登录已失效，请重新登录。" },
    "登录已失效，请重新登录。",
    true,
  ],
  [
    "forbidden",
    { code: "forbidden", message: "此账号没有行情权限，请联系管理员。" },
    "此账号没有行情权限，请联系管理员。",
    true,
  ],
  ["another code", { code: "network", message: "无法连接账户服务。" }, "无法连接账户服务。", false],
  ["a plain-text rejection", "invalid args `username` for command `auth_login`", fallback, false],
  ["a message that is not text", { code: "unauthorized", message: 42 }, fallback, true],
  ["null", null, fallback, false],
  ["undefined", undefined, fallback, false],
  ["a code that only looks similar", { code: "Unauthorized", message: "x" }, "x", false],
])("%s", (_name, value, message, authFailure) => {
  expect(errorMessage(value)).toBe(message);
  expect(isAuthFailure(value)).toBe(authFailure);
});
