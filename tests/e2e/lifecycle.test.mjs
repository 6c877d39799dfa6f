// Start-up and exit of the real program: one instance per user, a start after a killed instance,
// a normal close, no display, and the page's storage kept across runs.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  APP, Session, appEnv, freshFolders, runToEnd, start, startScreen, stopAll, waitFor, windowsNamed, xdotool,
} from "./harness.mjs";

const TITLE = "^Quorvel · 盘口机会$";
const ALREADY_RUNNING = "Quorvel账户版已在运行，请使用已打开的窗口。";

let display;

before(async () => {
  display = await startScreen();
});

after(stopAll);

async function startWindow(folders) {
  const app = start(APP, [], { env: appEnv(display, folders) });
  const [window] = await waitFor(async () => {
    const found = await windowsNamed(display, TITLE);
    return found.length > 0 && found;
  }, "the main window");
  return { ...app, window };
}

test("a second start gives way with the message box while the first keeps running", async () => {
  const folders = freshFolders();
  const first = await startWindow(folders);

  const second = start(APP, [], { env: appEnv(display, folders) });
  const [box] = await waitFor(async () => {
    const found = await windowsNamed(display, "^Quorvel$");
    return found.length > 0 && found;
  }, "the message box");
  await xdotool(display, "windowactivate", "--sync", box, "key", "Return");
  assert.equal(await second.exited, 0);

  // Without a display the text goes to the standard error stream; still exit code 0.
  const headless = await runToEnd(APP, [], { env: appEnv(null, folders) });
  assert.equal(headless.code, 0);
  assert.equal(headless.stderr.trim(), ALREADY_RUNNING);

  assert.equal(first.child.exitCode, null, "the first instance keeps running");
  assert.deepEqual(await windowsNamed(display, TITLE), [first.window]);

  // After the first has been killed, a new start succeeds; closing its window ends it with 0.
  first.child.kill("SIGKILL");
  await first.exited;
  const third = await startWindow(folders);
  await xdotool(display, "windowactivate", "--sync", third.window, "key", "--clearmodifiers", "alt+F4");
  assert.equal(await third.exited, 0);
});

test("a runtime folder that does not exist: the same text and exit code, and the cause", async () => {
  const folders = freshFolders();
  const missing = `${folders.root}/missing`;
  const result = await runToEnd(APP, [], {
    env: { ...appEnv(null, folders), XDG_RUNTIME_DIR: missing },
  });
  assert.equal(result.code, 0);
  const lines = result.stderr.trim().split("\n");
  assert.deepEqual(lines, [
    `quorvel: no single-instance lock: cannot open ${missing}/QuorvelIdentityV1.lock: No such file or directory`,
    ALREADY_RUNNING,
  ]);
});

test("without a display the first instance ends with 101 and says why", async () => {
  const result = await runToEnd(APP, [], { env: appEnv(null, freshFolders()) });
  assert.equal(result.code, 101);
  assert.match(result.stderr, /^Quorvel界面预览启动失败: cannot open display/);
});

test("the page's localStorage written in one run is read in the next", async () => {
  const folders = freshFolders();
  const value = `kept-${Date.now()}`;
  const first = await Session.open(APP, display, folders);
  await first.run(`localStorage.setItem("quorvel.e2e", args[0]);`, value);
  // The page's own close button: the program exits normally.
  await first.run(`setTimeout(() => window.__QUORVEL__.invoke("plugin:window|close"), 100);`);
  await waitFor(async () => (await windowsNamed(display, TITLE)).length === 0, "the window to close");
  await first.close();

  const second = await Session.open(APP, display, folders);
  const read = await second.run(`return localStorage.getItem("quorvel.e2e");`);
  await second.close();
  assert.equal(read, value);
});
