// The settings page on the stand-in: the window, its tabs and the location
// fragment, the General tab with the shortcut recorder, the permissions and
// the saved switches, the native side's own changes, a refused save, and
// the updates section through its states.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { eventually, invokeWith, startTavo } from "./driver.mjs";
import { whileSavesFail } from "./staged_commands.mjs";

const SETTINGS = { label: "settings", width: 760, height: 580, transparent: true };

// Routes the pages' command channel through the test from now on: a command
// named in `handlers` is answered by its handler ({ok}, {err}, a promise of
// one of them, or undefined to pass it on); every command is counted.
async function interceptCommands(context, handlers) {
  const seen = [];
  await context.routeWebSocket(/\/channel|ws:/, (ws) => {
    const server = ws.connectToServer();
    ws.onMessage(async (raw) => {
      let message = null;
      try {
        message = JSON.parse(String(raw));
      } catch {}
      if (message && typeof message.cmd === "string") {
        seen.push(message.cmd);
        const handler = handlers[message.cmd];
        const answer = handler ? await handler(message.args) : undefined;
        if (answer) {
          ws.send(JSON.stringify({ id: message.id, ...answer }));
          return;
        }
      }
      server.send(raw);
    });
    server.onMessage((raw) => ws.send(raw));
  });
  return seen;
}

const text = (page, selector) => page.$eval(selector, (e) => e.textContent);
const switchRow = (page, label) => page.locator(`.block:has(.row .label:text-is("${label}"))`);

describe("the settings page", () => {
  let tavo;
  let KEYS;
  let popup;
  const invokeIn = (page, cmd, args = {}) => invokeWith(page, KEYS, cmd, args);

  // Opens the settings window at `fragment` and waits until it is drawn.
  async function openSettings(fragment = "general") {
    if (tavo.windows.has("settings")) {
      await tavo.send("window.close", { label: "settings" });
      await eventually(() => !tavo.windows.has("settings"), "the settings window to close");
    }
    // A loaded machine may take a while to open a browser page.
    await tavo.send("window.create", { spec: { ...SETTINGS, page: `settings.html#${fragment}` } });
    const win = await tavo.waitForWindow("settings", 40000);
    await win.page.waitForSelector(".settings .content h2");
    return win.page;
  }

  before(async () => {
    tavo = await startTavo();
    KEYS = tavo.assets.keys;
    await tavo.send("permissions.set", { paste: true, keys: true });
    popup = (await tavo.waitForWindow("popup")).page;
  });

  after(async () => {
    const status = await tavo?.close();
    assert.equal(status?.code, 0);
  });

  test("the menu's Settings item opens General with the window title, the tabs and the version", async () => {
    assert.equal(await tavo.send("tray.choose", { item: "settings" }), true);
    const page = (await tavo.waitForWindow("settings")).page;
    await page.waitForSelector(".settings .content h2");
    assert.equal(await text(page, ".content h2"), "General");
    assert.deepEqual(await page.$$eval("nav.sidebar .tab", (els) => els.map((e) => e.textContent)), [
      "General",
      "History",
      "Collections",
      "Privacy",
      "Statistics",
      "Quit Tavo",
    ]);
    assert.equal(await page.getAttribute("nav.sidebar", "aria-label"), "Settings sections");
    assert.equal(await page.getAttribute("nav .tab.active", "aria-current"), "page");
    await eventually(async () => /^Tavo \S+$/.test((await page.textContent("nav .version").catch(() => "")) ?? ""), "the version");
    await eventually(() => tavo.windows.get("settings")?.info.title === "Tavo – Settings", "the window title");

    await page.click("nav .tab:has-text('Privacy')");
    assert.equal(await text(page, ".content h2"), "Privacy");
    await tavo.send("emit", { event: "tavo://settings-tab", payload: "nonsense", window: "settings" });
    await tavo.send("emit", { event: "tavo://settings-tab", payload: "statistics", window: "settings" });
    await page.waitForFunction(() => document.querySelector(".content h2")?.textContent === "Statistics");
    await tavo.send("emit", { event: "tavo://settings-tab", payload: "update", window: "settings" });
    await page.waitForFunction(() => document.querySelector(".content h2")?.textContent === "General");
    await page.waitForFunction(() => document.querySelector(".content").scrollTop > 0, null, { polling: 100 });
  });

  test("the fragment update scrolls to the updates heading even when the configuration arrives late; an unknown one opens General", async () => {
    let configs = 0;
    await interceptCommands(tavo.context, {
      // The page's own get_config (the second of the page) answers late.
      get_config: async () => {
        configs += 1;
        if (configs === 2) await new Promise((r) => setTimeout(r, 700));
        return undefined;
      },
    });
    try {
      const page = await openSettings("update");
      await page.waitForFunction(() => {
        const heading = document.getElementById("updates");
        const content = document.querySelector(".content");
        if (!heading || content.scrollTop === 0) return false;
        const h = heading.getBoundingClientRect();
        const c = content.getBoundingClientRect();
        return h.top >= c.top && h.bottom <= c.bottom;
      });
      assert.equal(await text(page, "#updates"), "Updates");

      const other = await openSettings("bogus");
      assert.equal(await text(other, ".content h2"), "General");
      assert.equal(await other.$eval(".content", (e) => e.scrollTop), 0);
    } finally {
      await tavo.context.unrouteAll();
    }
  });

  test("the recorder: Escape cancels, Escape with a modifier is refused, blur cancels, ⌘⇧V is stored, a taken shortcut is refused", async () => {
    const page = await openSettings();
    const row = page.locator(".shortcut-hotkey");
    const held = (shortcut) => tavo.send("hotkey.press", { shortcut, state: "pressed" });

    // Escape alone: recording ends and the shortcuts are held again.
    await row.getByRole("button", { name: "Record" }).click();
    assert.equal(await row.locator("kbd").textContent(), "Press keys …");
    assert.ok(await row.locator("kbd.recording").count());
    await eventually(async () => (await held("Super+Alt+KeyX")) === false, "the shortcuts to be given back");
    await page.keyboard.press("Escape");
    await row.getByRole("button", { name: "Record" }).waitFor();
    await eventually(() => held("Super+Alt+KeyX"), "the shortcuts to be held again");

    // Escape with a modifier: refused, and recording goes on; modifiers alone show.
    await row.getByRole("button", { name: "Record" }).click();
    // An Escape that an input method composes with (WebKit's key code 229)
    // is its own: recording goes on.
    await page.evaluate(() => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", code: "Escape", isComposing: true }));
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", code: "Escape", keyCode: 229 }));
    });
    await page.keyboard.down("Control");
    await page.keyboard.down("Alt");
    assert.equal(await row.locator("kbd").textContent(), "⌃⌥");
    await page.keyboard.up("Alt");
    await page.keyboard.up("Control");
    await page.keyboard.press("Meta+Escape");
    assert.equal(await row.getByRole("alert").textContent(), "This key cannot be used.");
    assert.ok(await row.getByRole("button", { name: "Cancel" }).isVisible());
    // Leaving the window cancels.
    await page.evaluate(() => window.dispatchEvent(new Event("blur")));
    await row.getByRole("button", { name: "Record" }).waitFor();
    await eventually(() => held("Super+Alt+KeyX"), "the shortcuts after the window lost focus");

    // ⌘⇧V: registered, stored by the native side, shown with symbols.
    await row.getByRole("button", { name: "Record" }).click();
    await page.keyboard.press("Meta+Shift+KeyV");
    await page.waitForFunction(() => document.querySelector(".shortcut-hotkey kbd")?.textContent === "⇧⌘V");
    assert.equal((await invokeIn(page, "get_config")).ok.hotkey, "Shift+Super+KeyV");
    assert.equal(await held("Shift+Super+KeyV"), true);
    assert.equal(await held("Super+Alt+KeyX"), false);
    assert.equal(await row.locator(".error").count(), 0);

    // Another application holds ⌃⌥K: refused under the row, the old one stays.
    await tavo.send("hotkey.take", { shortcut: "Control+Alt+KeyK", taken: true });
    await row.getByRole("button", { name: "Record" }).click();
    await page.keyboard.press("Control+Alt+KeyK");
    await row.getByRole("alert").waitFor();
    assert.match(await row.getByRole("alert").textContent(), /^This shortcut is already in use or invalid \(.+\)\.$/);
    assert.equal(await row.locator("kbd").textContent(), "⇧⌘V");
    assert.equal((await invokeIn(page, "get_config")).ok.hotkey, "Shift+Super+KeyV");
    await eventually(() => held("Shift+Super+KeyV"), "the old shortcut held again");

    // Default puts the standard shortcut back and then disappears.
    await row.getByRole("button", { name: "Default" }).click();
    await page.waitForFunction(() => document.querySelector(".shortcut-hotkey kbd")?.textContent === "⌥⌘X");
    assert.equal(await row.getByRole("button", { name: "Default" }).count(), 0);
    assert.equal(await held("Super+Alt+KeyX"), true);
  });

  test("the ignore-next-copy row is dimmed while its switch is off; switching it on registers the shown shortcut", async () => {
    const page = await openSettings();
    const row = page.locator(".shortcut-skip-hotkey");
    await row.getByRole("switch", { name: "Ignore next copy" }).click();
    await row.locator("kbd.off").waitFor();
    assert.ok(await row.getByRole("button", { name: "Record" }).isDisabled());
    assert.equal((await invokeIn(page, "get_config")).ok.skip_hotkey_on, false);
    assert.equal(await tavo.send("hotkey.press", { shortcut: "Super+Alt+Shift+KeyX", state: "pressed" }), false);

    await row.getByRole("switch", { name: "Ignore next copy" }).click();
    await page.waitForFunction(() => !document.querySelector(".shortcut-skip-hotkey kbd.off"));
    assert.equal((await invokeIn(page, "get_config")).ok.skip_hotkey_on, true);
    assert.equal(await tavo.send("hotkey.press", { shortcut: "Super+Alt+Shift+KeyX", state: "pressed" }), true);
  });

  test("switches and the appearance are saved; a config event adds an ignored app and keeps the page's other fields", async () => {
    const page = await openSettings();
    await switchRow(page, "Paste with Enter").getByRole("switch").click();
    await eventually(async () => (await invokeIn(page, "get_config")).ok.paste_on_enter === false, "paste_on_enter saved");
    await page.getByRole("radiogroup", { name: "Appearance" }).getByRole("radio", { name: "Dark" }).click();
    await eventually(() => tavo.windows.get("settings")?.info.theme === "dark", "the dark window");
    assert.equal(await page.getAttribute(".segmented button.active", "aria-checked"), "true");

    // The native side announces a record whose theme and switches differ
    // (as an older one would) and which ignores one more application.
    const stored = (await invokeIn(page, "get_config")).ok;
    const announced = {
      ...stored,
      theme: "light",
      paste_on_enter: true,
      send_usage_weekly: !stored.send_usage_weekly,
      capture: { ...stored.capture, ignored_apps: [...stored.capture.ignored_apps, "com.example.vault"] },
    };
    await tavo.send("emit", { event: "tavo://config", payload: announced, window: "settings" });
    // The event has been handled and drawn once a later call is answered:
    // both come through the page's one channel, in order.
    await invokeIn(page, "get_config");
    assert.equal(await switchRow(page, "Paste with Enter").getByRole("switch").isChecked(), false);
    assert.equal(await page.getAttribute(".segmented button.active", "aria-checked"), "true");
    assert.equal(await page.textContent(".segmented button.active"), "Dark");

    // The next save writes what the page holds now: the new ignored app and
    // the usage switch taken over, its own edits kept.
    await switchRow(page, "Paste as plain text").getByRole("switch").click();
    const saved = await eventually(async () => {
      const c = (await invokeIn(page, "get_config")).ok;
      return c.strip_formatting === false ? c : null;
    }, "the save");
    assert.ok(saved.capture.ignored_apps.includes("com.example.vault"));
    assert.equal(saved.send_usage_weekly, announced.send_usage_weekly);
    assert.equal(saved.paste_on_enter, false);
    assert.equal(saved.theme, "dark");

    await page.getByRole("radio", { name: "System" }).click();
    await eventually(() => tavo.windows.get("settings")?.info.theme === null || tavo.windows.get("settings")?.info.theme === undefined, "the system appearance");
  });

  test("a refused save shows an error under its switch and the page shows the stored setting again", async () => {
    const page = await openSettings();
    const row = switchRow(page, "Show icon in the menu bar");
    assert.equal(await row.getByRole("switch").isChecked(), true);
    await whileSavesFail(tavo, async () => {
      await row.getByRole("switch").click();
      await row.getByRole("alert").waitFor();
      assert.equal(await row.getByRole("alert").textContent(), "Something went wrong. Please try again.");
      await page.waitForFunction(() => document.querySelector('.block:has(.label) input[aria-label="Show icon in the menu bar"]')?.checked === true);
      assert.equal((await invokeIn(page, "get_config")).ok.show_tray, true);
      assert.equal(await page.locator(".content [role=alert]").count(), 1);
    });
    await row.getByRole("switch").click();
    await eventually(async () => (await invokeIn(page, "get_config")).ok.show_tray === false, "the save");
    assert.equal(await row.getByRole("alert").count(), 0);
    await row.getByRole("switch").click();
    await eventually(async () => (await invokeIn(page, "get_config")).ok.show_tray === true, "the icon back");
  });

  test("launch at login shows what the system answers", async () => {
    // Every read of the switch is answered from here with what the system
    // says; the page's first read only after the user's choice, with what
    // the system said before it: an older answer, it must not undo the
    // choice.
    let answerFirstRead = null;
    let laterReads = 0;
    const seen = await interceptCommands(tavo.context, {
      get_autostart: async () => {
        if (!answerFirstRead) return new Promise((answer) => (answerFirstRead = answer));
        const on = (await tavo.send("login_items.describe")).enabled === true;
        laterReads++;
        return { ok: on };
      },
    });
    try {
      const page = await openSettings();
      const toggle = switchRow(page, "Open at login").getByRole("switch");
      assert.equal(await toggle.isChecked(), false);
      await eventually(() => answerFirstRead, "the page's first read");
      await toggle.click();
      await eventually(() => laterReads === 1, "the read after the choice");
      assert.equal((await tavo.send("login_items.describe")).enabled, true);
      answerFirstRead({ ok: false });
      // The start goes on once it has taken that answer.
      await eventually(() => seen.includes("history_saved"), "the start to go on");
      assert.equal(await toggle.isChecked(), true);
      // The system refuses the change: the switch keeps the user's choice.
      await tavo.send("standin.fail", { operation: "login_items.disable", times: 1 });
      await toggle.click();
      await page.waitForTimeout(300);
      assert.equal(await toggle.isChecked(), false);
      assert.equal((await tavo.send("login_items.describe")).enabled, true);
    } finally {
      await tavo.context.unrouteAll();
    }
  });

  test("the permissions are asked every 1.5 s while General shows and when the window gains focus; Allow asks the system", async () => {
    await tavo.send("permissions.set", { paste: true, keys: false });
    const seen = await interceptCommands(tavo.context, {});
    await tavo.context.clock.install();
    try {
      const page = await openSettings();
      const list = page.locator(".permission-list");
      await list.waitFor();
      assert.deepEqual(await list.locator(".permission").evaluateAll((els) => els.map((e) => e.textContent)), [
        "AccessibilityTo paste the chosen clip into the app in front✓ Granted",
        "Input MonitoringTo notice a double ⌘C for fast appendAllow",
      ]);
      assert.ok(await page.isVisible(".permissions .note"));
      await page.clock.pauseAt(Date.now() + 60_000);
      const asked = () => seen.filter((c) => c === "permissions").length;
      // The jump may fire a question that is still on its way: counted from
      // once a later command went through.
      await invokeIn(page, "app:version");
      const before = asked();
      await tavo.send("permissions.set", { paste: true, keys: true });
      await page.clock.runFor(1500);
      await eventually(() => asked() === before + 1, "one more question");
      await page.waitForFunction(() => document.querySelectorAll(".permission .ok").length === 2);
      assert.equal(await page.$(".permissions .note"), null);
      await page.clock.runFor(3000);
      await eventually(() => asked() === before + 3, "two more questions");
      await page.clock.runFor(1400);
      assert.equal(asked(), before + 3);

      await tavo.send("permissions.set", { paste: false });
      await page.clock.runFor(100);
      await page.getByRole("button", { name: "Allow" }).waitFor();
      await page.clock.resume();
      await page.getByRole("button", { name: "Allow" }).click();
      await eventually(() => seen.includes("request_permission"), "the request");
      // Leaving the tab stops the questions.
      await page.click("nav .tab:has-text('History')");
      await page.waitForSelector(".permission-list", { state: "detached" });
      await invokeIn(page, "app:version");
      const left = asked();
      await page.waitForTimeout(1700);
      assert.equal(asked(), left);
      // The window gaining focus asks once.
      await tavo.send("window.focus", { label: "settings", focused: false });
      await tavo.send("window.focus", { label: "settings", focused: true });
      await eventually(() => asked() === left + 1, "the question on focus");
    } finally {
      // A paused clock would keep every later page from starting.
      await tavo.context.clock.resume();
      await tavo.context.unrouteAll();
      await tavo.send("permissions.set", { paste: true, keys: true });
    }
  });

  test("the language changes the pages, with the note on machine translation", async () => {
    const page = await openSettings();
    const select = page.getByRole("combobox", { name: "Language" });
    assert.equal(await select.inputValue(), "system");
    assert.equal(await page.$(".content .note:has-text('automatically')"), null);
    const options = await select.locator("option").evaluateAll((els) => els.map((e) => e.value));
    assert.equal(options.length, 29);
    assert.deepEqual(options.slice(0, 4), ["system", "cs", "da", "de"]);
    assert.equal(await select.locator("option[value=de]").textContent(), "Deutsch");

    // The pages load again in the new language. Each is marked before a
    // choice, and only a page without the mark has loaded since: the old
    // page may already be in the language the choice comes to (a reload may
    // cut a look short).
    const markPages = () => Promise.all([page, popup].map((p) => p.evaluate(() => (globalThis.__beforeChoice = true))));
    const reloadedIn = (p, lang) =>
      eventually(
        () =>
          p
            .evaluate((l) => !globalThis.__beforeChoice && document.documentElement.lang === l && !!document.querySelector("#app > *"), lang)
            .catch(() => false),
        `the page in ${lang}`,
      );
    await markPages();
    await select.selectOption("de");
    await reloadedIn(page, "de");
    await reloadedIn(popup, "de");
    await page.waitForSelector(".content .block:has(select) .note");
    assert.match(await page.textContent(".content .block:has(select) .note"), /support@delmora\.ch/);
    assert.equal(await page.textContent(".content h2"), "Allgemein");
    await markPages();
    await page.locator(".content select").first().selectOption("en");
    await reloadedIn(page, "en");
    await reloadedIn(popup, "en");
    await page.waitForSelector(".content h2");
    assert.equal(await page.$(".content .block:has(select) .note"), null);
    // "system" is a change of the setting too: the pages load once more.
    await markPages();
    await page.getByRole("combobox", { name: "Language" }).selectOption("system");
    await eventually(async () => (await invokeIn(page, "get_config").catch(() => null))?.ok?.language === "system", "the language back");
    await reloadedIn(page, "en");
    await reloadedIn(popup, "en");
    await page.waitForSelector(".content h2");
  });

  test("the updates section through its states, with a download's progress", async () => {
    let status = { update: { version: "2.0.0", notes: "- One\n- Two\n  and more\n\n- `Three` **bold**\n- Four" }, installing: false };
    let checked = null;
    await interceptCommands(tavo.context, {
      update_status: () => ({ ok: status }),
      install_update: () => new Promise(() => {}),
      check_update: () => checked,
    });
    try {
      let page = await openSettings("update");
      const state = page.locator(".update-state");
      assert.equal(await state.getAttribute("aria-live"), "polite");
      await state.getByText("Version 2.0.0 is available.").waitFor();
      assert.deepEqual(await state.locator(".notes li").allTextContents(), ["One", "Two and more", "Three bold"]);
      await state.getByRole("button", { name: "Show all changes (4)" }).click();
      assert.equal(await state.locator(".notes li").count(), 4);
      await state.getByRole("button", { name: "Show fewer" }).click();
      assert.equal(await state.locator(".notes li").count(), 3);
      assert.equal(await state.getByRole("button", { name: "Check now" }).count(), 0);

      await state.getByRole("button", { name: "Install and restart" }).click();
      await state.getByText("Installing …").waitFor();
      assert.ok(await state.getByRole("button", { name: "Check now" }).isDisabled());
      const progress = (payload) => tavo.send("emit", { event: "tavo://update-progress", payload, window: "settings" });
      await progress([10, null]);
      // Drawn once a later call through the same channel is answered.
      await invokeIn(page, "get_config");
      assert.ok(await state.getByText("Installing …").isVisible());
      await progress([50, 200]);
      await state.getByText("Downloading … 25 %").waitFor();
      await tavo.send("emit", { event: "tavo://update", payload: { version: "2.0.1", notes: null }, window: "settings" });
      await progress([300, 200]);
      await state.getByText("Downloading … 100 %").waitFor();

      // A notice: recommended, then required, then none.
      const notice = (payload) => tavo.send("emit", { event: "tavo://update-notice", payload, window: "settings" });
      await notice({ stage: "required", version: "3.0.0", reason: "Security fix." });
      await page.locator(".status.warn").waitFor();
      assert.match(await page.textContent(".status.warn"), /^Update required.*3\.0\.0.* Security fix\.$/);
      await notice({ stage: "recommended", version: "3.0.0", reason: "" });
      await page.locator(".status.info").waitFor();
      await notice({ stage: "none", version: null, reason: null });
      await page.waitForFunction(() => !document.querySelector(".status"));

      // Opened while an installation runs; then no update at all.
      status = { update: { version: "2.0.0", notes: null }, installing: true };
      page = await openSettings("update");
      await page.locator(".update-state").getByText("Installing …").waitFor();
      status = { update: null, installing: false };
      page = await openSettings("update");
      const idle = page.locator(".update-state");
      await idle.getByRole("button", { name: "Check now" }).waitFor();
      assert.equal(await idle.locator(".text").textContent(), "");

      let answer;
      checked = new Promise((r) => (answer = r));
      await idle.getByRole("button", { name: "Check now" }).click();
      await idle.getByText("Checking …").waitFor();
      assert.ok(await idle.getByRole("button", { name: "Check now" }).isDisabled());
      answer({ ok: null });
      await idle.getByText("Tavo is up to date.").waitFor();

      checked = { err: "network down" };
      await idle.getByRole("button", { name: "Check now" }).click();
      await idle.getByText("Could not check or install the update. Please try again later.").waitFor();
      assert.equal(await idle.getByText("network down").count(), 0);
      await idle.getByRole("button", { name: "Copy details" }).click();
      await idle.getByRole("button", { name: "Copied" }).waitFor();
      const opened = (await tavo.send("opener.opened")).length;
      await idle.getByRole("button", { name: "Download" }).click();
      await eventually(async () => (await tavo.send("opener.opened")).length === opened + 1, "the download address");

      checked = { ok: { version: "2.1.0", notes: "- Faster" } };
      await idle.getByRole("button", { name: "Check now" }).click();
      await idle.getByText("Version 2.1.0 is available.").waitFor();
      assert.deepEqual(await idle.locator(".notes li").allTextContents(), ["Faster"]);
      assert.equal(await idle.getByRole("button", { name: /Show all/ }).count(), 0);
    } finally {
      await tavo.context.unrouteAll();
    }
  });
});
