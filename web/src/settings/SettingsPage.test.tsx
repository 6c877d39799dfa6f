import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import type { AccountStorage } from "../auth/accountStorage";
import type { PlatformId } from "../display/labels";
import {
  deferred,
  installFakeShell,
  removeFakeShell,
  type CommandHandler,
} from "../testing/fakeShell";
import { AlertSwitch } from "./AlertSwitch";
import { PLATFORM_ERROR_TEXT, RANGE_ERROR_TEXT } from "./draft";
import { SettingsPage } from "./SettingsPage";
import { SETTINGS_ITEM, SETTINGS_NOT_STORED_TEXT, SETTINGS_SAVED_TEXT } from "./settings";
import { useRadarSettings } from "./useRadarSettings";

function memoryStorage(initial: string | null, failWrites = false) {
  const items = new Map<string, string>(initial === null ? [] : [[SETTINGS_ITEM, initial]]);
  const storage: AccountStorage = {
    key: (name) => name,
    getItem: (name) => items.get(name) ?? null,
    setItem: (name, value) => {
      if (failWrites) throw new DOMException("full", "QuotaExceededError");
      items.set(name, value);
    },
  };
  return { storage, items };
}

/** The workspace's part: the stored settings, the notice line and the sidebar switch. */
function Harness({
  storage,
  platforms,
}: {
  storage: AccountStorage;
  platforms: readonly PlatformId[];
}) {
  const [notice, setNotice] = useState("");
  const [settings, change] = useRadarSettings(storage, setNotice);
  return (
    <>
      <SettingsPage
        settings={settings}
        platforms={platforms}
        onSave={(next) => change(next, SETTINGS_SAVED_TEXT)}
      />
      <AlertSwitch
        on={settings.alert}
        onToggle={() => change({ ...settings, alert: !settings.alert })}
      />
      <p data-testid="notice">{notice}</p>
      <p data-testid="effective">{JSON.stringify(settings)}</p>
    </>
  );
}

interface Setup {
  stored?: string | null;
  failWrites?: boolean;
  platforms?: PlatformId[];
}

function renderPage(
  { stored = null, failWrites = false, platforms = ["crown", "ps3838", "saba"] }: Setup = {},
  handlers: Record<string, CommandHandler> = {},
) {
  const fake = installFakeShell(handlers);
  const { storage, items } = memoryStorage(stored, failWrites);
  render(<Harness storage={storage} platforms={platforms} />);
  return { fake, items };
}

const field = (name: string) => screen.getByLabelText<HTMLInputElement>(name);
const button = (name: string | RegExp) => screen.getByRole<HTMLButtonElement>("button", { name });
const box = (name: string) => screen.getByRole<HTMLInputElement>("checkbox", { name });
const type = (name: string, text: string) =>
  fireEvent.change(field(name), { target: { value: text } });
const errorLine = () => document.querySelector(".radar-error")?.textContent ?? "";
const notice = () => screen.getByTestId("notice").textContent;
const effective = () =>
  JSON.parse(screen.getByTestId("effective").textContent ?? "{}") as Record<string, unknown>;

async function settle() {
  await act(async () => {
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
  });
}

afterEach(removeFakeShell);

describe("editing and saving", () => {
  it("keeps both buttons off while the copy means the stored settings", () => {
    renderPage();
    expect(field("总水 ≥").value).toBe("1.93");
    type("总水 ≥", "1.930");
    expect(button("保存").disabled).toBe(true);
    expect(button("还原").disabled).toBe(true);
  });

  it("enables both buttons for a blank low and refuses to save it", () => {
    renderPage();
    type("低水 ≥", "");
    expect(button("还原").disabled).toBe(false);
    fireEvent.click(button("保存"));
    expect(errorLine()).toBe(RANGE_ERROR_TEXT);
    expect(effective().minLow).toBe(0.88);
  });

  it.each([
    ["90.5", RANGE_ERROR_TEXT],
    ["10080", ""],
  ])("saves 只看 %s only when it is a whole number of minutes in range", (text, error) => {
    renderPage();
    type("只看", text);
    fireEvent.click(button("保存"));
    expect(errorLine()).toBe(error);
    expect(effective().withinMinutes).toBe(error ? 0 : 10080);
  });

  it("needs two ticked platforms, naming the count below the boxes", () => {
    renderPage();
    expect(
      screen
        .getAllByRole("checkbox")
        .slice(0, 3)
        .map((b) => b.parentElement?.textContent),
    ).toEqual(["皇冠", "平博", "沙巴"]);
    fireEvent.click(box("皇冠"));
    fireEvent.click(box("沙巴"));
    expect(screen.getByText("已勾选 1 个平台，至少需要两个才能保存。")).toBeTruthy();
    fireEvent.click(button("保存"));
    expect(errorLine()).toBe(PLATFORM_ERROR_TEXT);
  });

  it("stores the saved settings whole, keeps a hidden platform the account lacks, and says so", () => {
    const { items } = renderPage({ stored: '{"hiddenSources":["liji"],"note":"x"}' });
    type("总水 ≥", "1.950");
    fireEvent.click(box("沙巴"));
    fireEvent.click(box("Windows 系统通知"));
    fireEvent.click(button("保存"));
    expect(notice()).toBe(SETTINGS_SAVED_TEXT);
    expect(JSON.parse(items.get(SETTINGS_ITEM) ?? "")).toMatchObject({
      minTotal: 1.95,
      system: true,
      hiddenSources: ["saba", "liji"],
      note: "x",
    });
    // The copy starts again from what was saved.
    expect(field("总水 ≥").value).toBe("1.95");
    expect(button("保存").disabled).toBe(true);
  });

  it("keeps a change the store refused in force and says it was not stored", () => {
    const { items } = renderPage({ failWrites: true });
    type("总水 ≥", "2");
    fireEvent.click(button("保存"));
    expect(notice()).toBe(SETTINGS_NOT_STORED_TEXT);
    expect(effective().minTotal).toBe(2);
    expect(items.size).toBe(0);
    fireEvent.click(button(/新组合提醒/));
    expect(effective().alert).toBe(false);
    expect(notice()).toBe(SETTINGS_NOT_STORED_TEXT);
  });

  it("puts the stored settings back with 还原, and when the sidebar switch changes them", () => {
    renderPage();
    type("总水 ≥", "2.1");
    fireEvent.click(button("保存"));
    type("总水 ≥", "3");
    fireEvent.click(button("还原"));
    expect(field("总水 ≥").value).toBe("2.1");

    type("低水 ≥", "1");
    fireEvent.click(button("新组合提醒：开"));
    expect(button("新组合提醒：关")).toBeTruthy();
    expect(field("低水 ≥").value).toBe("0.88");
    expect(box("出现新组合时提醒（任务栏闪烁）").checked).toBe(false);
    expect(box("提示音").disabled).toBe(true);
    expect(box("提示音").checked).toBe(true);
  });
});

describe("sound trial and test alert", () => {
  it("plays the copy's style and volume, showing 播放中… until the sound has ended", async () => {
    const reply = deferred();
    const { fake } = renderPage({}, { preview_alert_sound: () => reply.promise });
    fireEvent.change(screen.getByLabelText("提示音效"), { target: { value: "strong" } });
    fireEvent.change(field("提示音量"), { target: { value: "35" } });
    fireEvent.click(button("试听"));
    expect(fake.callsOf("preview_alert_sound").map((c) => c.args)).toEqual([
      { soundStyle: "strong", soundVolume: 35 },
    ]);
    expect(button("播放中…").disabled).toBe(true);
    expect(button("测试提醒").disabled).toBe(true);
    reply.resolve(null);
    await settle();
    expect(button("试听").disabled).toBe(false);
    expect(errorLine()).toBe("");
  });

  it.each([
    ["its text", "提示音量必须在 0–100 之间。", "提示音量必须在 0–100 之间。"],
    [
      "the fixed text for a non-text",
      { code: "x", message: "y" },
      "提示音播放失败，请检查电脑音量与输出设备。",
    ],
  ])("shows %s when the trial fails", async (_, failure, shown) => {
    renderPage({}, { preview_alert_sound: () => Promise.reject(failure) });
    fireEvent.click(button("试听"));
    await settle();
    expect(errorLine()).toBe(shown);
  });

  it("cannot play at volume 0, and the slider reads out the silence", () => {
    renderPage();
    fireEvent.change(field("提示音量"), { target: { value: "0" } });
    expect(button("试听").disabled).toBe(true);
    expect(field("提示音量").getAttribute("aria-valuetext")).toBe("0%，静音");
    expect(document.getElementById("radar-sound-note")?.textContent).toBe(
      "音量为 0，提示音静音。试听使用当前选择，保存后用于新组合提醒。",
    );
  });

  it("sends the copy's alert options with the test texts, whatever its alert box says", async () => {
    const reply = deferred();
    const { fake } = renderPage({}, { alert_signal: () => reply.promise });
    fireEvent.click(box("出现新组合时提醒（任务栏闪烁）"));
    fireEvent.change(field("提示音量"), { target: { value: "0" } });
    fireEvent.click(button("测试提醒"));
    expect(button("测试中…").disabled).toBe(true);
    expect(button("试听").disabled).toBe(true);
    expect(fake.callsOf("alert_signal").map((c) => c.args)).toEqual([
      {
        system: false,
        sound: true,
        soundStyle: "double",
        soundVolume: 0,
        title: "Quorvel · 测试提醒",
        body: "这是提醒测试，不是新组合。",
      },
    ]);
    reply.reject("任务栏提醒不可用。");
    await settle();
    expect(errorLine()).toBe("任务栏提醒不可用。");
  });

  it.each([
    ["fails without a text", true],
    ["runs outside the program", false],
  ])("shows the fixed text when the test %s", async (_, inShell) => {
    renderPage({}, { alert_signal: () => Promise.reject({ code: "internal", message: "?" }) });
    if (!inShell) removeFakeShell();
    fireEvent.click(button("测试提醒"));
    await settle();
    expect(errorLine()).toBe("部分提醒不可用，请检查声音与通知设置。");
  });
});
