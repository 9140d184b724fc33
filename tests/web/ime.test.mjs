// Typing through an input method in the panel: while a composition is in
// progress its keys belong to the search field (Enter commits, the arrows
// pick a candidate), and no key binding of the panel acts on them. The
// composition is driven through the DevTools protocol as an input method
// would drive the field.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { eventually } from "./driver.mjs";
import { afterAllSent, startPanel, watchSentCommands } from "./panel_fixture.mjs";

const GREETING = "こんにちは";

describe("an input method composing in the panel's search field", () => {
  let panel;
  let page;
  let cdp;
  let sent = [];
  const sentOf = (cmd) => sent.filter((m) => m.cmd === cmd).map((m) => m.args);
  const cursorIndex = () => page.$eval('.list .row[aria-selected="true"]', (e) => Number(e.dataset.index)).catch(() => -1);
  const afterTheKeys = () => afterAllSent(sent, panel.invoke);

  before(async () => {
    panel = await startPanel("ime");
    page = panel.page;
    sent = await watchSentCommands(page);
    cdp = await page.context().newCDPSession(page);
    await panel.copy(`${GREETING} second`);
    await panel.copy(`${GREETING} first`);
  });

  after(async () => {
    await cdp?.detach().catch(() => {});
    assert.equal((await panel?.close())?.code, 0);
  });

  test("the Enter that commits a composition types it; the next Enter pastes", async () => {
    await panel.show();
    sent.length = 0;
    const posted = (await panel.tavo.send("keys.posted")).length;
    assert.equal(await cursorIndex(), 0);

    // Picking a candidate with the arrows leaves the list's cursor alone.
    await cdp.send("Input.imeSetComposition", { text: "こんにち", selectionStart: 4, selectionEnd: 4 });
    await page.keyboard.press("ArrowDown");
    await cdp.send("Input.imeSetComposition", { text: GREETING, selectionStart: 5, selectionEnd: 5 });
    await page.keyboard.press("Enter");
    await cdp.send("Input.insertText", { text: GREETING });
    await afterTheKeys();
    assert.equal(await page.inputValue("#q"), GREETING);
    assert.equal(await cursorIndex(), 0);
    assert.deepEqual(sentOf("paste"), []);
    assert.ok(panel.visible());
    assert.equal((await panel.tavo.send("keys.posted")).length, posted);

    // The composition is over: Enter pastes the first row found.
    await page.waitForFunction(() => document.querySelectorAll(".list .row").length === 2);
    await page.keyboard.press("Enter");
    await eventually(() => !panel.visible(), "the panel to hide after the paste");
    assert.equal(sentOf("paste").length, 1);
    const items = (await panel.tavo.send("pasteboard.read")).items;
    assert.equal(items[0]?.["public.utf8-plain-text"], `${GREETING} first`);
  });

  test("WebKit's committing Enter, key code 229 without the composing flag, does not paste", async () => {
    await panel.show();
    sent.length = 0;
    await page.keyboard.type("first");
    const key = { key: "Enter", code: "Enter", windowsVirtualKeyCode: 229, nativeVirtualKeyCode: 229 };
    await cdp.send("Input.dispatchKeyEvent", { type: "rawKeyDown", ...key });
    await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", ...key });
    await afterTheKeys();
    assert.deepEqual(sentOf("paste"), []);
    assert.ok(panel.visible());
  });
});
