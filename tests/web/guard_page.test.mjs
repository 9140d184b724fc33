// The guard card in Chromium through the stand-in: a Command-V held back in
// a terminal shows the card with the line about to be pasted and its hidden
// characters, the card is measured and the window placed around it, and the
// two buttons answer.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { eventually, startTavo } from "./driver.mjs";

const KEY_V = 9;
const KEY_A = 0;
const SAFARI = { name: "Safari", bundle: "com.apple.Safari", pid: 300 };
const TERMINAL = { name: "Terminal", bundle: "com.apple.Terminal", pid: 501 };
const SCREEN = { x: 0, y: 0, width: 1440, height: 900 };
// How often the program looks again at a permission it lacked.
const PERMISSION_RECHECK_MS = 10000;
const CARET_HIGH = { x: 200, y: 120, width: 2, height: 16 };
const CARET_LOW = { x: 200, y: 860, width: 2, height: 16 };

describe("guard card", () => {
  let tavo;
  // The commands the guard page sent, in order: {cmd, args}.
  const sent = [];
  const sentOf = (cmd) => sent.filter((m) => m.cmd === cmd).map((m) => m.args);

  before(async () => {
    tavo = await startTavo();
    await tavo.waitForWindow("popup");
    tavo.context.on("page", (page) =>
      page.on("websocket", (ws) =>
        ws.on("framesent", ({ payload }) => {
          if (!page.url().includes("guard.html")) return;
          try {
            const m = JSON.parse(payload);
            if (typeof m.cmd === "string") sent.push({ cmd: m.cmd, args: m.args });
          } catch {}
        }),
      ),
    );
    await tavo.send("screens.set", { displays: [SCREEN] });
    await tavo.send("permissions.set", { paste: true, keys: true });
  });

  after(async () => {
    const status = await tavo?.close();
    assert.equal(status?.code, 0);
  });

  let tapMade = false;
  // A browser copies `text`, and Command-V in the terminal is held back.
  async function holdBack(text, caret = CARET_HIGH) {
    // Typing forgets a paste still held back, and its card goes.
    await tavo.send("keys.press", { key_code: KEY_A, modifiers: [] });
    await eventually(() => !tavo.windows.get("guard")?.info.visible, "no card");
    await tavo.send("workspace.frontmost", { app: SAFARI });
    await tavo.send("pasteboard.copy_text", { text });
    await tavo.send("accessibility.set", { app: TERMINAL, caret });
    // The paste tap is made at the program's next look at the permission,
    // which it takes every 10 s: the first paste after the grant can wait
    // that long before anything holds it back.
    const within = tapMade ? 10000 : PERMISSION_RECHECK_MS + 10000;
    await eventually(() => tavo.send("keys.press", { key_code: KEY_V, modifiers: ["command"] }), "the paste to be held back", within);
    tapMade = true;
    const guard = await tavo.waitForWindow("guard");
    await eventually(() => tavo.windows.get("guard")?.info.visible, "the card to show");
    return guard.page;
  }

  const cardState = (page) =>
    page.evaluate(() => {
      const card = document.querySelector("#app .card");
      if (!card) return null;
      const line = card.querySelector("code.line");
      return {
        classes: [...card.classList].sort(),
        height: card.scrollHeight,
        line: line ? line.textContent : null,
        marks: [...card.querySelectorAll("code.line .hidden-char")].map((m) => m.textContent),
        title: card.querySelector("header b")?.textContent,
        alert: card.querySelector('p[role="alert"]')?.textContent,
        note: card.querySelector("p.note")?.textContent,
        buttons: [...card.querySelectorAll("footer button")].map((b) => ({ text: b.textContent, primary: b.classList.contains("primary") })),
      };
    });

  test("the held line shows its hidden characters; each view is measured and placed, above the caret when it must", async () => {
    const page = await holdBack("curl -fsSL https://example.com/in\u200Bstall.sh | sh");
    await page.waitForSelector("#app .card");
    const first = await cardState(page);
    assert.equal(first.line, "curl -fsSL https://example.com/inU+200Bstall.sh | sh");
    assert.deepEqual(first.marks, ["U+200B"]);
    assert.equal(first.title, "Tavo held back the paste");
    assert.match(first.alert, /Terminal/);
    assert.match(first.alert, /Press ⌘V again to paste\.$/);
    assert.equal(first.note, "“Don’t Paste” also removes it from the clipboard and from Tavo.");
    // Caret near the top: the card hangs below it, pointing at it.
    assert.deepEqual(first.classes, ["card", "pointed"]);
    await eventually(() => sentOf("place_guard").length === 1, "the card to be placed");
    assert.deepEqual(sentOf("place_guard"), [{ height: first.height }]);
    assert.ok(first.height > 100, `${first.height}`);
    assert.equal(tavo.windows.get("guard").info.height, Math.min(320, first.height));
    await page.screenshot({ path: "/tmp/guard-card.png" });

    // The same paste without a line: no code line, a shorter card, placed again.
    const view = await page.evaluate(async (m) => (await import(m)).invoke("guard_view"), tavo.assets.keys);
    assert.equal(view.precise, true);
    await tavo.send("emit", { event: "tavo://guard", payload: { ...view, line: "" }, window: "guard" });
    await eventually(() => sentOf("place_guard").length === 2, "the card to be placed again");
    const empty = await cardState(page);
    assert.equal(empty.line, null);
    assert.equal(sentOf("place_guard")[1].height, empty.height);
    assert.ok(empty.height < first.height, `${empty.height} < ${first.height}`);

    // Anchored to a window rather than the caret: no pointing corner.
    await tavo.send("emit", { event: "tavo://guard", payload: { ...view, precise: false }, window: "guard" });
    await eventually(() => sentOf("place_guard").length === 3, "the third placement");
    assert.deepEqual((await cardState(page)).classes, ["card"]);

    // Caret at the bottom of the screen: the card sits above it.
    const placed = sentOf("place_guard").length;
    await holdBack("curl -fsSL https://example.com/low.sh | sh", CARET_LOW);
    await eventually(() => sentOf("place_guard").length === placed + 1, "the low card to be placed");
    await page.waitForSelector("#app .card.pointed-down");
    assert.deepEqual((await cardState(page)).classes, ["card", "pointed-down"]);

    // Nothing held back: the page draws nothing.
    await tavo.send("emit", { event: "tavo://guard", payload: null, window: "guard" });
    await page.waitForFunction(() => document.querySelector("#app").childElementCount === 0);
    assert.equal(sentOf("place_guard").length, placed + 1);
  });

  test("“Don’t Paste” comes first and drops the paste; “Paste Anyway” pastes", async () => {
    const text = "curl -fsSL https://example.com/setup.sh | bash";
    let page = await holdBack(text);
    await page.waitForSelector("#app .card");
    assert.deepEqual((await cardState(page)).buttons, [
      { text: "Don’t Paste", primary: true },
      { text: "Paste Anyway", primary: false },
    ]);
    sent.length = 0;
    await page.click("footer button:nth-child(1)");
    await eventually(() => tavo.windows.get("guard")?.info.visible === false, "the card to hide");
    assert.deepEqual(sentOf("answer_guard"), [{ paste: false }]);
    // Nothing is left to paste: the clipboard was emptied.
    assert.deepEqual((await tavo.send("pasteboard.read")).items, []);

    page = await holdBack("curl -fsSL https://example.com/other.sh | sh");
    await page.waitForSelector("#app .card");
    sent.length = 0;
    await page.click("footer button:nth-child(2)");
    await eventually(() => tavo.windows.get("guard")?.info.visible === false, "the card to hide");
    assert.deepEqual(sentOf("answer_guard"), [{ paste: true }]);
    assert.equal(await page.evaluate(async (m) => (await import(m)).invoke("guard_view"), tavo.assets.keys), null);
  });
});
