// The panel from the keyboard, on the stand-in: pasting with Enter and the
// numbered keys, the held-back paste confirmed by a second Enter, the Escape
// ladder, the actions menu, editing, organizing, marking several clips, and
// the shortcut overview. Each test checks what the program received (the
// commands the page sent), the stand-in's pasteboard and the keys it posted.

import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { eventually, invokeWith, startTavo } from "./driver.mjs";
import { afterAllSent, watchSentCommands } from "./panel_fixture.mjs";

const HISTORY_SHORTCUT = "Super+Alt+KeyX";
const NOTES = { name: "Notes", bundle: "com.example.notes", pid: 77 };
const TERMINAL = { name: "Terminal", bundle: "com.apple.Terminal", pid: 501 };
const TEXTEDIT = { name: "TextEdit", bundle: "com.apple.TextEdit", pid: 502 };
// The paste keystroke: V with the Command flag, down then up.
const CMD_V = [
  { key_code: 9, flags: 0x100000, down: true },
  { key_code: 9, flags: 0x100000, down: false },
];
const TOKEN = "ghp_" + "A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q7r8";
const OTHER_TOKEN = "ghp_" + "Z9y8X7w6V5u4T3s2R1q0P9o8N7m6L5k4J3i2";

describe("the panel from the keyboard", () => {
  let tavo;
  let home;
  let page;
  // The commands the panel sent, in order: {cmd, args}.
  let sent = [];
  const seenSecrets = new Set();
  const sentOf = (cmd) => sent.filter((m) => m.cmd === cmd).map((m) => m.args);
  const invokeIn = (cmd, args = {}) => invokeWith(page, tavo.assets.keys, cmd, args);
  const visible = () => tavo.windows.get("popup")?.info.visible === true;
  // Waits for the panel to go. The page's frames reach the test on another
  // path than the window's news: a round trip through the page makes sure
  // that what it sent before is counted.
  const hidden = async (what) => {
    await eventually(() => !visible(), what);
    await page.evaluate(() => 0);
  };
  const pasteboardText = async () => {
    const items = (await tavo.send("pasteboard.read")).items;
    return items[0]?.["public.utf8-plain-text"] ?? null;
  };

  async function copy(text, app = NOTES) {
    await tavo.send("workspace.frontmost", { app });
    await tavo.send("pasteboard.copy_text", { text });
    // A secret is listed masked: wait for a secret row not seen before.
    const secret = text.startsWith("ghp_");
    const row = await eventually(async () => {
      const found = await invokeIn("search", { query: "", scope: { kind: "all" } });
      return found.ok?.find((r) => (secret ? r.secret && !seenSecrets.has(r.id) : r.preview === text));
    }, `the copy of ${JSON.stringify(text)}`);
    if (secret) seenSecrets.add(row.id);
  }

  // Shows the panel over `target` (the application a paste goes to) and
  // waits until it has loaded; optionally types a query.
  async function open(target = TEXTEDIT, query = "") {
    if (visible()) {
      await invokeIn("hide");
      await hidden("the panel to hide");
    }
    await tavo.send("workspace.frontmost", { app: target });
    const shown = sent.length;
    await tavo.send("hotkey.press", { shortcut: HISTORY_SHORTCUT, state: "pressed" });
    await eventually(() => visible(), "the panel to show");
    // The showing ends with the configuration and the focus in the field.
    await eventually(() => sent.slice(shown).some((m) => m.cmd === "get_config"), "the showing");
    await page.waitForFunction(() => document.activeElement?.id === "q" && document.getElementById("q").value === "");
    if (query) {
      await page.keyboard.type(query);
      // The rows of the whole query are listed.
      const expected = (await invokeIn("search", { query, scope: { kind: "all" } })).ok.length;
      await page.waitForFunction((n) => Number(document.querySelector(".tab.active .tab-count")?.textContent) === n, expected);
      await settle();
    }
    sent.length = 0;
  }

  // Lets the answers of the last key arrive.
  const settle = () => page.waitForTimeout(250);

  const rowTitles = () => page.$$eval(".list .row .row-title", (els) => els.map((e) => e.textContent));
  const cursorIndex = () => page.$eval('.list .row[aria-selected="true"]', (e) => Number(e.dataset.index)).catch(() => -1);
  const rowId = async (index) =>
    (await invokeIn("search", { query: await page.inputValue("#q"), scope: { kind: "all" } })).ok[index].id;
  const status = () => page.textContent(".footer .status").catch(() => null);

  before(async () => {
    home = mkdtempSync(join(tmpdir(), "tavo-panel-keys-"));
    const data = join(home, "Library", "Application Support", "ch.delmora.tavo");
    mkdirSync(data, { recursive: true, mode: 0o700 });
    writeFileSync(join(data, "config.json"), JSON.stringify({}));
    tavo = await startTavo({ home });
    await tavo.send("permissions.set", { paste: true, keys: true });
    page = (await tavo.waitForWindow("popup")).page;
    sent = await watchSentCommands(page);
  });

  after(async () => {
    const exit = await tavo?.close();
    rmSync(home, { recursive: true, force: true });
    assert.equal(exit?.code, 0);
  });

  test("a held-back paste is confirmed only by a second Enter on the same clip", async () => {
    // Hidden characters going into a terminal are held back whatever the source.
    await copy("guarded pwd\u200b");
    await copy("guarded ls\u200b -la");
    await open(TERMINAL, "guarded");
    const [a, b] = [await rowId(0), await rowId(1)];
    assert.deepEqual(await rowTitles(), ["guarded ls\u200b -la", "guarded pwd\u200b"]);
    const posted = (await tavo.send("keys.posted")).length;

    await page.keyboard.press("Enter");
    await page.waitForSelector(".banner.warning[role=alert]");
    const warning = await page.textContent(".banner.warning");
    assert.match(warning, /Terminal runs it right away\. Contains hidden characters\. Press ↩ again to paste\.$/);
    assert.deepEqual(sentOf("paste"), [{ id: a, confirmed: false }]);

    // Down, then Enter: a new clip, not confirmed.
    await page.keyboard.press("ArrowDown");
    assert.equal(await page.$(".banner.warning"), null);
    await page.keyboard.press("Enter");
    await page.waitForSelector(".banner.warning");
    assert.deepEqual(sentOf("paste")[1], { id: b, confirmed: false });

    // Up and Down again, then Enter held down: its repeats confirm nothing.
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.down("Enter");
    await page.waitForSelector(".banner.warning");
    await page.keyboard.down("Enter");
    await page.keyboard.down("Enter");
    await page.keyboard.up("Enter");
    await afterAllSent(sent, invokeIn);
    assert.deepEqual(sentOf("paste").slice(2), [{ id: b, confirmed: false }]);
    assert.ok(visible());
    assert.equal((await tavo.send("keys.posted")).length, posted);

    // Enter again: pasted with confirmation.
    await page.keyboard.press("Enter");
    await hidden("the panel to hide after the paste");
    assert.deepEqual(sentOf("paste").slice(3), [{ id: b, confirmed: true }]);
    assert.equal(await pasteboardText(), "guarded pwd\u200b");
    await eventually(async () => (await tavo.send("keys.posted")).length === posted + 2, "the paste keystroke");
    assert.deepEqual((await tavo.send("keys.posted")).slice(posted), CMD_V);
  });

  test("Shift-Enter pastes the other format; ⌘1 pastes the first row wherever the cursor is; ⌘3 of two rows does nothing", async () => {
    await tavo.send("workspace.frontmost", { app: NOTES });
    await tavo.send("pasteboard.copy", {
      items: [{ "public.utf8-plain-text": "bold alpha", "public.html": "<b>bold alpha</b>" }],
    });
    await eventually(async () => (await invokeIn("search", { query: "bold alpha", scope: { kind: "all" } })).ok?.length === 1, "the formatted copy");
    await copy("alpha plain");

    // Pasting makes a clip the newest: the rows are found by their titles.
    const openAt = async (title) => {
      await open(TEXTEDIT, "alpha");
      const titles = await rowTitles();
      assert.deepEqual([...titles].sort(), ["alpha plain", "bold alpha"]);
      if (titles[0] !== title) await page.keyboard.press("ArrowDown");
      return [await rowId(0), await rowId(1)];
    };
    await openAt("bold alpha");
    const bold = await rowId(await cursorIndex());
    assert.match(await page.textContent(".footer .key-line"), /⇧↩Paste with formatting/);
    await page.keyboard.press("Shift+Enter");
    await hidden("the panel to hide");
    assert.deepEqual(sentOf("paste"), [{ id: bold, opposite: true, confirmed: false }]);
    const item = (await tavo.send("pasteboard.read")).items[0];
    assert.equal(item["public.utf8-plain-text"], "bold alpha");
    assert.equal(item["public.html"], "<b>bold alpha</b>");

    // Plain Enter writes plain text only.
    await openAt("bold alpha");
    await page.keyboard.press("Enter");
    await hidden("the panel to hide");
    assert.deepEqual(sentOf("paste"), [{ id: bold, confirmed: false }]);
    const plainItem = (await tavo.send("pasteboard.read")).items[0];
    assert.equal(plainItem["public.utf8-plain-text"], "bold alpha");
    assert.equal(plainItem["public.html"], undefined);

    // The cursor on the second row: ⌘3 does nothing, ⌘1 pastes the first.
    const [first] = await openAt("alpha plain");
    assert.equal(await cursorIndex(), 1);
    await page.keyboard.press("Meta+3");
    await afterAllSent(sent, invokeIn);
    assert.deepEqual(sentOf("paste"), []);
    assert.ok(visible());
    await page.keyboard.press("Meta+1");
    await hidden("the panel to hide");
    assert.deepEqual(sentOf("paste"), [{ id: first, confirmed: false }]);
    assert.equal(await pasteboardText(), "bold alpha");
  });

  test("Escape closes the viewer, then the marks, then the query, then hides the panel", async () => {
    const png = await page.screenshot({ clip: { x: 0, y: 0, width: 24, height: 16 } });
    await tavo.send("pasteboard.copy_png", { png: [...png] });
    await eventually(async () => (await invokeIn("search", { query: "i:", scope: { kind: "all" } })).ok?.length > 0, "the picture");
    const viewerShown = () => tavo.windows.get("viewer")?.info.visible === true;
    const query = () => page.inputValue("#q");
    const marked = () => page.$$eval(".list .row .mark-pill", (els) => els.length);

    const ladders = [
      {
        name: "viewer and query",
        setup: async () => {
          await open(TEXTEDIT, "i:");
          await page.keyboard.press("Meta+y");
          await eventually(viewerShown, "the viewer");
        },
        steps: [
          async () => !viewerShown() && (await query()) === "i:" && visible(),
          async () => (await query()) === "" && visible(),
          async () => !visible(),
        ],
      },
      {
        name: "marks and query",
        setup: async () => {
          await open(TEXTEDIT, "alpha");
          await page.keyboard.press("Shift+ArrowDown");
          await eventually(async () => (await marked()) === 2, "two marks");
        },
        steps: [
          async () => (await marked()) === 0 && (await query()) === "alpha" && visible(),
          async () => (await query()) === "" && visible(),
          async () => !visible(),
        ],
      },
      {
        name: "nothing but the panel",
        setup: () => open(TEXTEDIT),
        steps: [async () => !visible()],
      },
    ];
    for (const { name, setup, steps } of ladders) {
      await setup();
      for (const [i, check] of steps.entries()) {
        await page.keyboard.press("Escape");
        await eventually(check, `${name}: step ${i + 1} of the Escape ladder`, 5000);
      }
      // The page's frames reach the test on their own path: the hide may
      // be seen after the window has gone.
      await eventually(() => sentOf("hide").length > 0, `${name}: the hide`);
      assert.equal(sentOf("hide").length, 1, name);
    }
  });

  test("with a secret current, the actions menu dims what secrets cannot do and Up and Down skip it", async () => {
    await copy(TOKEN);
    await open(TEXTEDIT, "s:");
    assert.ok(await page.$('.row[data-index="0"] .secret-chip'));

    await page.keyboard.press("Meta+k");
    await page.waitForSelector(".actions-menu");
    await page.waitForFunction(() => document.activeElement?.id === "actions-filter");
    const menu = await page.$$eval(".actions-menu .entry", (els) =>
      els.map((e) => [e.id.replace("action-", ""), e.getAttribute("aria-disabled") === "true", e.title]),
    );
    const reason = "Not available for passwords and secrets.";
    assert.deepEqual(menu, [
      ["paste", false, ""],
      ["copy", false, ""],
      ["edit", true, reason],
      ["expiry", false, ""],
      ["pin", true, reason],
      ["save", true, reason],
      ["mark", false, ""],
      ["select", false, ""],
      ["merge", true, reason],
      ["delete", false, ""],
      ["manageCollections", false, ""],
      ["settings", false, ""],
    ]);
    assert.equal(await page.$$eval(".actions-menu .divider", (els) => els.length), 4);
    const active = () => page.getAttribute("#actions-filter", "aria-activedescendant");
    assert.equal(await active(), "action-paste");
    const downs = [];
    for (let i = 0; i < 6; i++) {
      await page.keyboard.press("ArrowDown");
      downs.push(await active());
    }
    assert.deepEqual(downs, ["action-copy", "action-expiry", "action-mark", "action-select", "action-delete", "action-manageCollections"]);
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("ArrowUp");
    assert.equal(await active(), "action-select");

    // Typing filters by letters in order; an accent matches its plain letter.
    await page.keyboard.type("pst");
    const kept = await page.$$eval(".actions-menu .entry .entry-label", (els) => els.map((e) => e.textContent));
    assert.deepEqual(kept, ["Paste"]);
    await page.fill("#actions-filter", "sèttîngs");
    assert.deepEqual(await page.$$eval(".actions-menu .entry-label", (els) => els.map((e) => e.textContent)), ["Settings"]);
    await page.fill("#actions-filter", "zzz");
    assert.equal(await page.textContent(".actions-menu .overlay-empty"), "No matching action");
    await page.keyboard.press("Escape");
    await page.waitForSelector(".actions-menu", { state: "detached" });
    assert.equal(await page.evaluate(() => document.activeElement?.id), "q");
    assert.ok(visible());

    // ⌘S on a secret says why and opens nothing.
    await page.keyboard.press("Meta+s");
    assert.equal(await status(), "Secrets cannot be saved to a collection.");
    assert.equal(await page.$(".picker"), null);
    // Choosing an entry runs it: Enter on "Copy".
    await page.keyboard.press("Meta+k");
    await page.waitForSelector(".actions-menu");
    await page.keyboard.type("copy");
    await page.keyboard.press("Enter");
    await hidden("the copy to hide the panel");
    assert.equal(sentOf("copy").length, 1);
  });

  test("editing: Enter saves, Escape cancels, and an edit of a clip changed meanwhile is refused", async () => {
    await copy("draft of a note");
    await open(TEXTEDIT, "draft of a note");
    const id = await rowId(0);

    await page.keyboard.press("Meta+e");
    await page.waitForFunction(() => document.activeElement?.id === "editor");
    assert.equal(await page.inputValue("#editor"), "draft of a note");
    assert.equal(await page.getAttribute("#editor", "aria-label"), "Edit clip");
    assert.match(await page.textContent(".footer"), /↩Save⇧↩New line.*escCancel/);
    await page.keyboard.press("End");
    await page.keyboard.press("Shift+Enter");
    await page.keyboard.type("second line");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.activeElement?.id === "q");
    assert.deepEqual(sentOf("edit_clip"), [{ id, original: "draft of a note", text: "draft of a note\nsecond line" }]);
    await page.fill("#q", "second line");
    await page.waitForFunction(() => document.querySelector(".preview .well")?.textContent === "draft of a note\nsecond line");
    const edited = await rowId(0);

    // Escape: nothing is sent, the text stays.
    sent.length = 0;
    await page.keyboard.press("Meta+e");
    await page.waitForSelector("#editor");
    await page.keyboard.type(" and more");
    await page.keyboard.press("Escape");
    await page.waitForSelector("#editor", { state: "detached" });
    assert.deepEqual(sentOf("edit_clip"), []);
    assert.equal(await page.textContent(".preview .well"), "draft of a note\nsecond line");
    assert.equal(await page.evaluate(() => document.activeElement?.id), "q");

    // The clip changes while the editor is open: the save is refused.
    await page.keyboard.press("Meta+e");
    await page.waitForSelector("#editor");
    const changed = await invokeIn("edit_clip", { id: edited, original: "draft of a note\nsecond line", text: "changed elsewhere\nsecond line" });
    assert.equal(typeof changed.ok, "number");
    await page.keyboard.type("mine");
    await page.keyboard.press("Enter");
    await eventually(async () => (await status()) === "The text is empty or too long.", "the refusal");
    assert.ok(await page.$("#editor"));
    assert.match(await page.inputValue("#editor"), /mine/);
    await page.keyboard.press("Escape");
    await page.waitForSelector("#editor", { state: "detached" });
    // A secret is not edited.
    await open(TEXTEDIT, "s:");
    await page.keyboard.press("Meta+e");
    assert.equal(await status(), "Passwords and secrets cannot be edited.");
    assert.deepEqual(sentOf("clip_text"), []);
  });

  test("organizing from the keyboard: an expiry, a new collection, a pin, and a delete", async () => {
    await copy("receipt for the printer");
    await open(TEXTEDIT, "receipt for the printer");
    const id = await rowId(0);

    await page.keyboard.press("Meta+t");
    await page.waitForSelector(".expiry-menu");
    const choices = await page.$$eval(".expiry-menu .entry", (els) =>
      els.map((e) => [e.querySelector(".entry-label").textContent, e.querySelector("kbd").textContent, e.classList.contains("highlighted")]),
    );
    assert.deepEqual(choices, [
      ["30 seconds", "1", false],
      ["1 minute", "2", false],
      ["5 minutes", "3", true],
      ["1 hour", "4", false],
      ["1 day", "5", false],
      ["Delete after one paste", "B", false],
      ["Never expire", "N", false],
    ]);
    // Typed keys do not reach the search field while the menu is open.
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await page.waitForSelector(".expiry-menu", { state: "detached" });
    assert.deepEqual(sentOf("set_expiry"), [{ id, expiry: { kind: "after", secs: 3600 } }]);
    await page.waitForSelector('.row[data-index="0"] .expiry-chip');
    await page.keyboard.press("Meta+t");
    await page.keyboard.press("b");
    await page.waitForSelector('.row[data-index="0"] .chip:text("1×")');
    assert.deepEqual(sentOf("set_expiry")[1], { id, expiry: { kind: "after_paste" } });
    assert.equal(await page.inputValue("#q"), "receipt for the printer");

    await page.keyboard.press("Meta+s");
    await page.waitForFunction(() => document.activeElement?.id === "picker-filter");
    assert.equal(await page.textContent(".picker .overlay-empty"), "Type a name to create your first collection.");
    await page.keyboard.type("Receipts");
    assert.equal(await page.textContent(".picker .entry.highlighted"), "+ New collection “Receipts”");
    await page.keyboard.press("Enter");
    await page.waitForSelector(".picker", { state: "detached" });
    await page.waitForSelector('[data-collection]:has-text("Receipts")');
    const [made] = sentOf("create_collection");
    assert.deepEqual(made, { name: "Receipts", color: "#2D55E0" });
    const collection = (await invokeIn("list_collections")).ok.find((c) => c.name === "Receipts").id;
    assert.deepEqual(sentOf("set_collection"), [{ id, collection }]);
    await page.waitForSelector('.row[data-index="0"] .row-dot');
    assert.equal(await page.evaluate(() => document.activeElement?.id), "q");

    // The picker again offers removing it; Escape closes without a change.
    await page.keyboard.press("Meta+s");
    await page.waitForSelector(".picker");
    assert.equal(await page.textContent(".picker .entry"), "Remove from Receipts");
    await page.keyboard.press("Escape");
    await page.waitForSelector(".picker", { state: "detached" });

    await page.keyboard.press("Meta+p");
    await page.waitForSelector('.row[data-index="0"] .ic-pin');
    assert.deepEqual(sentOf("toggle_pin"), [{ id }]);

    await page.keyboard.press("Meta+Backspace");
    await page.waitForSelector(".list-empty");
    assert.deepEqual(sentOf("delete"), [{ id }]);
  });

  test("marking with Shift-Down and ⌘-click, then pasting, copying and merging the marked clips", async () => {
    for (const text of ["mark one", "mark two", "mark three"]) await copy(text);
    await open(TEXTEDIT, "mark");
    let ids = [await rowId(0), await rowId(1), await rowId(2)];
    assert.deepEqual(await rowTitles(), ["mark three", "mark two", "mark one"]);
    const pills = () =>
      page.$$eval(".list .row", (els) => els.map((e) => e.querySelector(".mark-pill")?.textContent ?? null));

    // Shift-Down marks the current row and the next; ⌘-click adds a third.
    await page.keyboard.press("Shift+ArrowDown");
    assert.deepEqual(await pills(), ["1", "2", null]);
    await page.click('.row[data-index="2"]', { modifiers: ["Meta"] });
    assert.deepEqual(await pills(), ["1", "2", "3"]);
    assert.match(await page.textContent(".footer .key-line"), /^3 selected↩Paste all⌘CCopy all⌘MMerge/);
    assert.equal(await page.textContent(".footer .footer-end"), "escClear selection");
    await page.keyboard.press("Enter");
    await hidden("the panel to hide after the paste");
    assert.deepEqual(sentOf("paste_many"), [{ ids, confirmed: false }]);
    assert.equal(await pasteboardText(), "mark three\nmark two\nmark one");

    // ⌘-click on an unmarked panel marks the cursor row and the clicked one.
    // (The paste made the pasted clips the newest: the ids are read again.)
    await open(TEXTEDIT, "mark");
    ids = [await rowId(0), await rowId(1), await rowId(2)];
    let texts = await rowTitles();
    await page.click('.row[data-index="2"]', { modifiers: ["Meta"] });
    assert.deepEqual(await pills(), ["1", null, "2"]);
    await page.keyboard.press("Meta+c");
    await hidden("the panel to hide after the copy");
    assert.deepEqual(sentOf("copy_many"), [{ ids: [ids[0], ids[2]] }]);
    assert.equal(await pasteboardText(), `${texts[0]}\n${texts[2]}`);

    // Merging: one clip is not enough; two make a new clip, which becomes current.
    await open(TEXTEDIT, "mark");
    ids = [await rowId(0), await rowId(1), await rowId(2)];
    texts = await rowTitles();
    await page.keyboard.press("Meta+m");
    assert.equal(await status(), "Select several clips with ⇧↑ ⇧↓ or ⌘-click to merge them.");
    await page.keyboard.press("Shift+ArrowDown");
    await page.keyboard.press("Meta+m");
    await eventually(async () => (await status()) === "Saved as a new clip.", "the merge");
    assert.deepEqual(sentOf("save_combined"), [{ ids: [ids[0], ids[1]] }]);
    assert.deepEqual(await pills(), [null, null, null, null]);
    await page.waitForFunction(
      (title) => document.querySelector('.row[aria-selected="true"] .row-title')?.textContent === title,
      `${texts[0]} ${texts[1]}`,
    );

    // A secret among the marks: nothing is sent.
    await copy(OTHER_TOKEN);
    await open(TEXTEDIT);
    await page.keyboard.press("Shift+ArrowDown");
    await page.keyboard.press("Enter");
    assert.equal(await status(), "Passwords and secrets cannot be merged.");
    assert.deepEqual(sentOf("paste_many"), []);
    assert.ok(visible());
  });

  test("files gone since the copy, files among marked clips, copying on Enter, and Tab through the views", async () => {
    await tavo.send("workspace.frontmost", { app: NOTES });
    await tavo.send("pasteboard.copy", { items: [{ "public.file-url": "file:///nowhere/at/all/report.pdf" }] });
    await eventually(async () => (await invokeIn("search", { query: "f:", scope: { kind: "all" } })).ok?.length === 1, "the file clip");
    await copy("next to the file");

    // The file is gone: the footer says so and the panel stays.
    await open(TEXTEDIT, "f:");
    await page.keyboard.press("Enter");
    await eventually(async () => (await status()) === "Moved or deleted since it was copied.", "the missing file");
    assert.equal(sentOf("paste").length, 1);
    assert.ok(visible());

    // Files cannot be joined to text: nothing is sent.
    await open(TEXTEDIT);
    const titles = await rowTitles();
    assert.equal(titles[0], "next to the file");
    await page.keyboard.press("Shift+ArrowDown");
    for (const key of ["Enter", "Meta+c", "Meta+m"]) {
      await page.keyboard.press(key);
      assert.equal(await status(), "Images and files cannot be merged.", key);
    }
    assert.deepEqual([sentOf("paste_many"), sentOf("copy_many"), sentOf("save_combined")], [[], [], []]);

    // With pasting switched off, Enter copies, and never asks to confirm.
    await copy("held\u200b back");
    const config = (await invokeIn("get_config")).ok;
    await open(TERMINAL, "held");
    assert.equal((await rowTitles())[0], "held\u200b back");
    // (Each showing reads the configuration: the change comes after it.)
    await tavo.send("emit", { event: "tavo://config", payload: { ...config, paste_on_enter: false }, window: "popup" });
    await page.waitForFunction(() => /^↩Copy⇧␣Mark/.test(document.querySelector(".footer .key-line")?.textContent));
    await page.keyboard.press("Enter");
    await hidden("the copy to hide the panel");
    assert.deepEqual(sentOf("copy").length, 1);
    assert.deepEqual(sentOf("paste"), []);
    await tavo.send("emit", { event: "tavo://config", payload: config, window: "popup" });

    // Tab goes through the views and wraps; Shift-Tab goes back.
    await invokeIn("create_collection", { name: "Travel", color: "#1F8A57" });
    await open(TEXTEDIT);
    const names = await page.$$eval(".tabbar .tab .tab-name", (els) => els.map((e) => e.textContent));
    const active = () => page.textContent(".tab.active .tab-name");
    const seen = [];
    for (let i = 0; i < names.length; i++) {
      await page.keyboard.press("Tab");
      seen.push(await active());
    }
    assert.deepEqual(seen, [...names.slice(1), names[0]]);
    await page.keyboard.press("Shift+Tab");
    assert.equal(await active(), names.at(-1));
    assert.equal(await page.evaluate(() => document.activeElement?.id), "q");

    // With suggestions shown, Tab applies the highlighted one instead.
    await page.keyboard.type("#t");
    await page.waitForSelector("#suggestions");
    await page.keyboard.press("Tab");
    assert.equal(await page.inputValue("#q"), "#travel ");
    assert.equal(await active(), names.at(-1));
  });

  test("holding ⌘ for 400 ms shows the overview; ⌘/ switches it", async () => {
    await copy("copied while the overview shows");
    await page.clock.install();
    await open(TEXTEDIT);
    // From here on time moves only as the test says.
    await page.clock.pauseAt(Date.now() + 1000);
    const overview = () => page.$(".overview").then((e) => e !== null);

    await page.keyboard.down("Meta");
    await page.clock.runFor(399);
    assert.equal(await overview(), false);
    await page.clock.runFor(2);
    assert.equal(await overview(), true);
    assert.equal(await page.getAttribute(".overview", "aria-label"), "Keyboard shortcuts");
    assert.deepEqual(await page.$$eval(".overview h2", (els) => els.map((e) => e.textContent)), [
      "Selection",
      "Editing",
      "Organizing",
      "App",
      "Filters",
    ]);
    await page.keyboard.up("Meta");
    assert.equal(await overview(), false);

    // Briefly, or with Shift: nothing.
    await page.keyboard.down("Meta");
    await page.clock.runFor(200);
    await page.keyboard.up("Meta");
    await page.clock.runFor(400);
    assert.equal(await overview(), false);
    await page.keyboard.down("Shift");
    await page.keyboard.down("Meta");
    await page.clock.runFor(600);
    assert.equal(await overview(), false);
    await page.keyboard.up("Meta");
    await page.keyboard.up("Shift");

    // ⌘/ switches it on; Escape switches it off and does nothing else.
    await page.keyboard.press("Meta+/");
    assert.equal(await overview(), true);
    await page.keyboard.press("Escape");
    assert.equal(await overview(), false);
    assert.ok(visible());
    // ⌘⇧7 (the key of ⌘/ on many layouts) switches it both ways: the
    // modifiers pressed on the way do not switch it off before the 7 does.
    await page.keyboard.press("Meta+Shift+Digit7");
    assert.equal(await overview(), true);
    await page.keyboard.press("Meta+Shift+Digit7");
    assert.equal(await overview(), false);

    // A key pressed while ⌘ is held hides the overview and runs.
    sent.length = 0;
    await page.keyboard.down("Meta");
    await page.clock.runFor(500);
    assert.equal(await overview(), true);
    await page.keyboard.press("c");
    await page.keyboard.up("Meta");
    assert.equal(await overview(), false);
    await hidden("the copy to hide the panel");
    assert.equal(sentOf("copy").length, 1);
  });
});
