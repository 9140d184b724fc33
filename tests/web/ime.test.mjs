// Typing through an input method in the panel: while a composition is in
// progress its keys belong to the search field (Enter commits, the arrows
// pick a candidate), and no key binding of the panel acts on them. The
// composition is driven through the DevTools protocol as an input method
// would drive the field.

import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { eventually, invokeWith, startTavo } from "./driver.mjs";

const HISTORY_SHORTCUT = "Super+Alt+KeyX";
const NOTES = { name: "Notes", bundle: "com.example.notes", pid: 77 };
const TEXTEDIT = { name: "TextEdit", bundle: "com.apple.TextEdit", pid: 502 };
const GREETING = "こんにちは";

describe("an input method composing in the panel's search field", () => {
  let tavo;
  let home;
  let page;
  let cdp;
  const sent = [];
  const sentOf = (cmd) => sent.filter((m) => m.cmd === cmd).map((m) => m.args);
  const invokeIn = (cmd, args = {}) => invokeWith(page, tavo.assets.keys, cmd, args);
  const visible = () => tavo.windows.get("popup")?.info.visible === true;
  const cursorIndex = () => page.$eval('.list .row[aria-selected="true"]', (e) => Number(e.dataset.index)).catch(() => -1);
  const settle = () => page.waitForTimeout(250);

  async function copy(text) {
    await tavo.send("workspace.frontmost", { app: NOTES });
    await tavo.send("pasteboard.copy_text", { text });
    await eventually(async () => {
      const found = await invokeIn("search", { query: "", scope: { kind: "all" } });
      return found.ok?.some((r) => r.preview === text);
    }, `the copy of ${JSON.stringify(text)}`);
  }

  async function open() {
    if (visible()) {
      await invokeIn("hide");
      await eventually(() => !visible(), "the panel to hide");
    }
    await tavo.send("workspace.frontmost", { app: TEXTEDIT });
    const shown = sent.length;
    await tavo.send("hotkey.press", { shortcut: HISTORY_SHORTCUT, state: "pressed" });
    await eventually(() => visible(), "the panel to show");
    await eventually(() => sent.slice(shown).some((m) => m.cmd === "get_config"), "the showing");
    await page.waitForFunction(() => document.activeElement?.id === "q" && document.getElementById("q").value === "");
    sent.length = 0;
  }

  before(async () => {
    home = mkdtempSync(join(tmpdir(), "tavo-ime-"));
    const data = join(home, "Library", "Application Support", "ch.delmora.tavo");
    mkdirSync(data, { recursive: true, mode: 0o700 });
    writeFileSync(join(data, "config.json"), JSON.stringify({}));
    tavo = await startTavo({ home });
    await tavo.send("permissions.set", { paste: true, keys: true });
    page = (await tavo.waitForWindow("popup")).page;
    page.on("websocket", (ws) =>
      ws.on("framesent", ({ payload }) => {
        try {
          const m = JSON.parse(payload);
          if (typeof m.cmd === "string") sent.push({ cmd: m.cmd, args: m.args });
        } catch {}
      }),
    );
    // The socket opened before the listener: reload so that it is watched.
    await page.reload();
    await page.waitForSelector("main.panel #q");
    cdp = await page.context().newCDPSession(page);
    await copy(`${GREETING} second`);
    await copy(`${GREETING} first`);
  });

  after(async () => {
    await cdp?.detach().catch(() => {});
    const exit = await tavo?.close();
    rmSync(home, { recursive: true, force: true });
    assert.equal(exit?.code, 0);
  });

  test("the Enter that commits a composition types it; the next Enter pastes", async () => {
    await open();
    const posted = (await tavo.send("keys.posted")).length;
    assert.equal(await cursorIndex(), 0);

    // Picking a candidate with the arrows leaves the list's cursor alone.
    await cdp.send("Input.imeSetComposition", { text: "こんにち", selectionStart: 4, selectionEnd: 4 });
    await page.keyboard.press("ArrowDown");
    await cdp.send("Input.imeSetComposition", { text: GREETING, selectionStart: 5, selectionEnd: 5 });
    await page.keyboard.press("Enter");
    await cdp.send("Input.insertText", { text: GREETING });
    await settle();
    assert.equal(await page.inputValue("#q"), GREETING);
    assert.equal(await cursorIndex(), 0);
    assert.deepEqual(sentOf("paste"), []);
    assert.ok(visible());
    assert.equal((await tavo.send("keys.posted")).length, posted);

    // The composition is over: Enter pastes the first row found.
    await page.waitForFunction(() => document.querySelectorAll(".list .row").length === 2);
    await page.keyboard.press("Enter");
    await eventually(() => !visible(), "the panel to hide after the paste");
    assert.equal(sentOf("paste").length, 1);
    const items = (await tavo.send("pasteboard.read")).items;
    assert.equal(items[0]?.["public.utf8-plain-text"], `${GREETING} first`);
  });

  test("WebKit's committing Enter, key code 229 without the composing flag, does not paste", async () => {
    await open();
    await page.keyboard.type("first");
    const key = { key: "Enter", code: "Enter", windowsVirtualKeyCode: 229, nativeVirtualKeyCode: 229 };
    await cdp.send("Input.dispatchKeyEvent", { type: "rawKeyDown", ...key });
    await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", ...key });
    await settle();
    assert.deepEqual(sentOf("paste"), []);
    assert.ok(visible());
  });
});
