// The History, Collections and Privacy tabs of the settings page in
// Chromium through the stand-in: what each control stores, the answers of
// the commands they send and what the page shows of them.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { eventually, invokeWith, startTavo } from "./driver.mjs";
import { refocus, stageCommands, whileSavesFail } from "./staged_commands.mjs";

describe("settings tabs", () => {
  let tavo;
  let staged;
  let page;

  const call = (cmd, args) => invokeWith(page, tavo.assets.keys, cmd, args);
  const stored = async () => (await call("get_config")).ok;
  const showTab = (tab) => tavo.send("emit", { event: "tavo://settings-tab", payload: tab, window: "settings" });
  // Stores a configuration changed by `change` and loads the page again,
  // which reads it at start.
  const restartWith = async (change, tab) => {
    const config = await stored();
    change(config);
    assert.deepEqual(await call("set_config", { config }), { ok: null });
    await page.evaluate((fragment) => (location.hash = fragment), tab);
    await page.reload();
    await page.waitForSelector(".content h2");
  };
  const selectState = (label) =>
    page.getByRole("combobox", { name: label, exact: true }).evaluate((s) => ({
      value: s.value,
      options: [...s.options].map((o) => o.textContent),
    }));

  before(async () => {
    tavo = await startTavo();
    staged = await stageCommands(tavo.context);
    ({ page } = await tavo.createWindow({ label: "settings", page: "settings.html#history", width: 760, height: 700, transparent: true }));
    await page.waitForSelector(".content h2");
  });

  after(async () => {
    const status = await tavo?.close();
    assert.equal(status?.code, 0);
  });

  describe("History", () => {
    test("a stored retention of 14 days adds a seventh choice; Forever stores 0", async () => {
      await restartWith((c) => {
        c.capture.retention_days = 14;
        c.capture.max_chars = 64000;
      }, "history");
      const keep = await selectState("Keep clips for");
      assert.deepEqual(keep.options, ["1 day", "1 week", "1 month", "3 months", "1 year", "Forever", "14 days"]);
      assert.equal(keep.value, "14");
      assert.deepEqual(await selectState("Largest copy"), {
        value: "64000",
        options: ["10,000 characters", "64,000 characters", "256,000 characters", "1,000,000 characters", "10,000,000 characters"],
      });

      await page.getByRole("combobox", { name: "Keep clips for" }).selectOption({ label: "Forever" });
      await eventually(async () => (await stored()).capture.retention_days === 0, "retention 0 stored");
      assert.equal((await selectState("Keep clips for")).options.length, 6);
      await restartWith(() => {}, "history");
      assert.deepEqual(await selectState("Keep clips for"), { value: "0", options: ["1 day", "1 week", "1 month", "3 months", "1 year", "Forever"] });
    });

    test("a tab separator shows as custom \\t; a literal backslash-n survives saving the other separator", async () => {
      await restartWith((c) => {
        c.capture.merge_separator = "\t";
        c.capture.combine_separator = "a\\nb";
      }, "history");
      assert.equal((await selectState("Separator")).value, "custom");
      const fields = page.locator("input.separator");
      assert.deepEqual(await fields.evaluateAll((els) => els.map((e) => e.value)), ["\\t", "a\\\\nb"]);

      await page.getByRole("combobox", { name: "Separator", exact: true }).selectOption("space");
      await eventually(async () => (await stored()).capture.merge_separator === " ", "a blank stored");
      assert.equal((await stored()).capture.combine_separator, "a\\nb");
      assert.equal(await fields.count(), 1);

      await page.getByRole("combobox", { name: "Separator", exact: true }).selectOption("custom");
      await eventually(async () => (await stored()).capture.merge_separator === "\t", "the tab stored again");

      // Typed text is saved when committed, not on every key.
      const merge = fields.first();
      await merge.fill("\\n--\\n");
      assert.equal((await stored()).capture.merge_separator, "\t");
      await merge.press("Enter");
      await eventually(async () => (await stored()).capture.merge_separator === "\n--\n", "the typed separator stored");
      assert.equal((await stored()).capture.combine_separator, "a\\nb");
      await restartWith(() => {}, "history");
      assert.deepEqual(await fields.evaluateAll((els) => els.map((e) => e.value)), ["\\n--\\n", "a\\\\nb"]);
    });

    test("a refused separator save shows under the separator changed, which shows the stored one again", async () => {
      await restartWith((c) => {
        c.capture.merge_separator = "";
        c.capture.combine_separator = "\n";
      }, "history");
      const alertUnder = (label) => page.locator(`.block:has(select[aria-label="${label}"]) > [role=alert]`);
      const cases = [
        ["Separator for combined clips", "newline", "Separator"],
        ["Separator", "none", "Separator for combined clips"],
      ];
      for (const [label, storedMode, other] of cases) {
        await whileSavesFail(tavo, async () => {
          await page.getByRole("combobox", { name: label, exact: true }).selectOption("space");
          await alertUnder(label).waitFor();
          assert.equal(await alertUnder(label).textContent(), "Something went wrong. Please try again.");
          assert.equal(await alertUnder(other).count(), 0);
          assert.equal(await page.locator(".content [role=alert]").count(), 1);
          await eventually(async () => (await selectState(label)).value === storedMode, `${label} shows the stored mode`);
        });
      }
      const capture = (await stored()).capture;
      assert.deepEqual([capture.merge_separator, capture.combine_separator], ["", "\n"]);
      // The next save that goes through clears the line.
      await page.getByRole("combobox", { name: "Separator", exact: true }).selectOption("space");
      await eventually(async () => (await stored()).capture.merge_separator === " ", "a blank stored");
      assert.equal(await page.locator(".content [role=alert]").count(), 0);
    });

    test("the temporary-copies switch shows on only with both flags, and sets both", async () => {
      await restartWith((c) => {
        c.capture.ignore_transient = true;
        c.capture.ignore_auto_generated = false;
      }, "history");
      const temporary = page.getByRole("switch", { name: "Ignore temporary copies" });
      assert.equal(await temporary.isChecked(), false);
      await temporary.click();
      await eventually(async () => (await stored()).capture.ignore_auto_generated === true, "both flags on");
      assert.equal((await stored()).capture.ignore_transient, true);
    });

    test("fast append without input monitoring asks once, stores the choice and shows off until granted", async () => {
      await tavo.send("permissions.set", { paste: true, keys: false });
      await restartWith((c) => (c.fast_append = false), "history");
      const before = staged.seen("request_permission");
      const fast = page.getByRole("switch", { name: "Fast append" });
      await page.getByText("Needs the Input Monitoring permission", { exact: false }).waitFor();
      await fast.click();
      await eventually(async () => (await stored()).fast_append === true, "fast_append stored");
      assert.equal(staged.seen("request_permission"), before + 1);
      assert.equal(await fast.isChecked(), false);

      await tavo.send("permissions.set", { paste: true, keys: true });
      await refocus(tavo);
      await eventually(() => fast.isChecked(), "the switch on once the permission is there");
      assert.equal(await page.getByText("Needs the Input Monitoring permission", { exact: false }).count(), 0);
    });

    test("clearing answers in the singular and the plural; a refused clear keeps the confirmation", async () => {
      await showTab("history");
      // Each copy is stored before the next: the usage counters count it.
      const copies = async () => (await call("usage_stats")).ok.hours.reduce((sum, h) => sum + h.copied, 0);
      const clearOnce = async (count) => {
        for (let i = 1; i <= count; i++) {
          const before = await copies();
          await tavo.send("pasteboard.copy_text", { text: `to clear ${count} ${i}` });
          await eventually(async () => (await copies()) > before, `copy ${i} of ${count}`, 20000);
        }
        await page.getByRole("button", { name: "Clear history …" }).click();
        await page.getByRole("button", { name: "Really clear" }).click();
      };
      await clearOnce(1);
      await page.getByText("1 clip deleted. Pinned clips were kept.").waitFor();
      await clearOnce(5);
      await page.getByText("5 clips deleted. Pinned clips were kept.").waitFor();
      assert.equal(await page.getByRole("button", { name: "Really clear" }).count(), 0);

      staged.answer("clear_history", () => ({ err: "database is locked" }));
      await page.getByRole("button", { name: "Clear history …" }).click();
      await page.getByRole("button", { name: "Really clear" }).click();
      await eventually(() => staged.calls("clear_history") === 1, "the refused clear");
      assert.equal(await page.getByRole("button", { name: "Really clear" }).count(), 1);
      assert.equal(await page.getByRole("button", { name: "Cancel" }).count(), 1);
      await page.getByText("5 clips deleted. Pinned clips were kept.").waitFor();
      staged.pass("clear_history");
      await page.getByRole("button", { name: "Cancel" }).click();
      await page.getByRole("button", { name: "Clear history …" }).waitFor();
    });
  });

  describe("Collections", () => {
    const names = () => page.locator(".collections li input.name").evaluateAll((els) => els.map((e) => e.value));
    const newName = () => page.getByPlaceholder("New collection");

    test("a new collection takes the first free colour; a taken name keeps the typed text and adds nothing", async () => {
      await showTab("collections");
      await page.getByText("No collections yet.").waitFor();
      await newName().fill("Work");
      await page.getByRole("button", { name: "Add", exact: true }).click();
      await eventually(async () => (await names()).join() === "Work", "Work listed");
      assert.equal(await newName().inputValue(), "");
      await newName().fill("Home");
      // The Enter that commits an input method's composition adds nothing.
      await newName().dispatchEvent("keydown", { key: "Enter", code: "Enter", keyCode: 229 });
      assert.equal((await call("list_collections")).ok.length, 1);
      assert.equal(await newName().inputValue(), "Home");
      await newName().press("Enter");
      await eventually(async () => (await names()).join() === "Work,Home", "Home listed");
      const colours = (await call("list_collections")).ok.map((c) => c.color.toUpperCase());
      assert.deepEqual(colours, ["#2D55E0", "#F5B83D"]);

      await newName().fill("Work");
      await page.getByRole("button", { name: "Add", exact: true }).click();
      const alert = page.getByRole("alert");
      await alert.waitFor();
      assert.equal(await alert.textContent(), "Names must be unique and at most 40 characters.");
      assert.equal(await newName().inputValue(), "Work");
      assert.deepEqual(await names(), ["Work", "Home"]);
      assert.equal((await call("list_collections")).ok.length, 2);
      await newName().fill("");
      assert.equal(await page.getByRole("button", { name: "Add", exact: true }).isDisabled(), true);
    });

    test("a refused rename puts the stored name back; renaming, recolouring and deleting after confirmation", async () => {
      const second = page.getByRole("textbox", { name: "Name" }).nth(1);
      await second.fill("Work");
      await second.press("Enter");
      await page.getByRole("alert").waitFor();
      await eventually(async () => (await second.inputValue()) === "Home", "the old name back");

      await second.fill("Family");
      await second.press("Enter");
      await eventually(async () => (await call("list_collections")).ok[1]?.name === "Family", "renamed");
      assert.equal(await page.getByRole("alert").count(), 0);

      // The colour field: a choice in the system's picker ends with "change".
      await page.getByLabel("Color").first().evaluate((input) => {
        input.value = "#8e44ad";
        input.dispatchEvent(new Event("change", { bubbles: true }));
      });
      await eventually(async () => (await call("list_collections")).ok[0]?.color.toUpperCase() === "#8E44AD", "recoloured");

      await page.getByRole("button", { name: "Delete" }).first().click();
      await page.getByText("Delete “Work”? Its clips stay in the history.").waitFor();
      await page.getByRole("button", { name: "Cancel" }).click();
      assert.equal(await page.getByText("Delete “Work”?", { exact: false }).count(), 0);
      await page.getByRole("button", { name: "Delete" }).first().click();
      await page.locator(".collections li.confirming button.danger").click();
      await eventually(async () => (await names()).join() === "Family", "Work deleted");
    });
  });

  describe("Privacy", () => {
    const kinds = () =>
      page.locator(".apps.sources li").evaluateAll((items) => items.map((li) => (li.querySelector(".app-name") ?? li).textContent));

    test("removing and re-adding a catalogue browser; an added source is lower-cased and listed under Added by you; restore", async () => {
      await tavo.send("workspace.install", { bundle: "com.google.chrome", path: "/Applications/Google Chrome.app", name: "Google Chrome" });
      await tavo.send("workspace.install", { bundle: "com.Example.Chatter", path: "/Applications/Chatter.app", name: "Chatter" });
      await tavo.send("workspace.running", {
        apps: [
          { name: "Google Chrome", bundle: "com.Google.Chrome", pid: 21 },
          { name: "Chatter", bundle: "com.Example.Chatter", pid: 22 },
        ],
      });
      await restartWith((c) => {
        c.warn_paste = true;
        c.capture.paste_sources = { added: [], removed: [] };
      }, "privacy");
      await page.locator(".sources-summary").waitFor();
      assert.match(await page.locator(".sources-summary").textContent(), /Google Chrome/);
      await page.getByRole("button", { name: "Show" }).click();
      assert.deepEqual(await kinds(), ["Browsers", "Google Chrome"]);

      await page.getByRole("button", { name: "Remove Google Chrome" }).click();
      await eventually(async () => (await kinds()).length === 0, "Chrome gone from the list");
      assert.deepEqual((await stored()).capture.paste_sources, { added: [], removed: ["com.google.chrome"] });

      const sources = page.locator(".sources-block");
      await sources.getByRole("button", { name: "Add app …" }).click();
      const picker = sources.getByRole("combobox", { name: "Choose a running app …" });
      assert.deepEqual(await picker.evaluate((s) => [...s.options].map((o) => o.value)), ["", "com.Example.Chatter", "com.Google.Chrome"]);
      await picker.selectOption("com.Google.Chrome");
      await eventually(async () => (await kinds()).join() === "Browsers,Google Chrome", "Chrome back among the browsers");
      assert.deepEqual((await stored()).capture.paste_sources, { added: [], removed: [] });

      await sources.getByRole("button", { name: "Add app …" }).click();
      // Chrome is listed already, whatever the capitals it runs with.
      assert.deepEqual(await picker.evaluate((s) => [...s.options].map((o) => o.value)), ["", "com.Example.Chatter"]);
      await picker.selectOption("com.Example.Chatter");
      // (The name shown is the one the program finds for the lower-cased id.)
      await eventually(async () => (await kinds()).slice(0, 3).join() === "Browsers,Google Chrome,Added by you", "Chatter added");
      assert.equal((await kinds()).length, 4);
      assert.deepEqual((await stored()).capture.paste_sources, { added: ["com.example.chatter"], removed: [] });

      await page.getByRole("button", { name: "Remove Google Chrome" }).click();
      await eventually(async () => (await stored()).capture.paste_sources.removed.length === 1, "Chrome removed again");
      await sources.getByRole("button", { name: "Restore defaults" }).click();
      await eventually(async () => (await kinds()).join() === "Browsers,Google Chrome", "the catalogue restored");
      assert.deepEqual((await stored()).capture.paste_sources, { added: [], removed: [] });

      await page.getByRole("switch", { name: /^Warn before pasting/ }).click();
      await eventually(async () => (await stored()).warn_paste === false, "warn_paste off");
      assert.equal(await page.locator(".sources-block").count(), 0);
      assert.equal(await page.getByRole("switch", { name: "Also when pasting with ⌘V" }).count(), 0);
      assert.equal((await stored()).warn_paste_keys, true);
    });

    test("ignored applications: names from the running apps, add, remove and restore the defaults", async () => {
      await restartWith((c) => (c.capture.ignored_apps = ["org.unknown.vault"]), "privacy");
      const ignored = page.locator(".block.ignored");
      assert.deepEqual(await ignored.locator(".app-name").allTextContents(), ["org.unknown.vault"]);
      await ignored.getByRole("button", { name: "Add app …" }).click();
      const picker = ignored.getByRole("combobox", { name: "Choose a running app …" });
      await picker.selectOption({ label: "Chatter" });
      await eventually(async () => (await stored()).capture.ignored_apps.join() === "org.unknown.vault,com.Example.Chatter", "Chatter ignored");
      assert.deepEqual(await ignored.locator(".app-name").allTextContents(), ["org.unknown.vault", "Chatter"]);
      assert.equal(await picker.count(), 0);

      await ignored.getByRole("button", { name: "Remove org.unknown.vault" }).click();
      await eventually(async () => (await stored()).capture.ignored_apps.join() === "com.Example.Chatter", "removed");
      await ignored.getByRole("button", { name: "Restore defaults" }).click();
      const defaults = (await call("default_config")).ok.capture.ignored_apps;
      await eventually(async () => (await stored()).capture.ignored_apps.join() === defaults.join(), "the defaults back");
    });

    test("passwords and secrets: the lifetime selects follow their switches; an odd stored lifetime is offered", async () => {
      await restartWith((c) => {
        c.capture.keep_concealed_briefly = true;
        c.capture.concealed_ttl_secs = 45;
      }, "privacy");
      const concealed = page.locator(".block.passwords select");
      assert.deepEqual(await concealed.evaluate((s) => [s.value, [...s.options].map((o) => o.textContent)]), ["45", ["10 s", "20 s", "30 s", "1 min", "45 s"]]);
      await page.getByRole("radio", { name: /^Ignore completely/ }).check();
      await eventually(async () => (await stored()).capture.keep_concealed_briefly === false, "concealed ignored");
      assert.equal(await concealed.count(), 0);

      await page.locator(".block.secrets select").selectOption("900");
      await eventually(async () => (await stored()).capture.secret_ttl_secs === 900, "secret lifetime stored");
      await page.getByRole("switch", { name: "Detect secrets" }).click();
      await eventually(async () => (await stored()).capture.detect_secrets === false, "detection off");
      assert.equal(await page.locator(".block.secrets select").count(), 0);
    });
  });
});
