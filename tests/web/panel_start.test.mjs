// The panel page's start against a shell slow to listen: its requests to
// listen to events are held on their way to the program. The page asks for
// nothing it shows before the shell listens, so that no change falls between
// its first answers and the listening; and a handler added to an event while
// the page's own request for it is held counts only once it is through.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { eventually } from "./driver.mjs";
import { HISTORY_SHORTCUT, startPanel } from "./panel_fixture.mjs";
import { stageCommands } from "./staged_commands.mjs";

const LISTEN = "event:listen";
// The events the panel listens to once it is drawn (the configuration's is
// listened to before that, by every page's start).
const PANEL_EVENTS = [
  "tavo://shown",
  "tavo://changed",
  "tavo://update",
  "tavo://update-notice",
  "tavo://viewer-closed",
  "tavo://not-pasted",
];

describe("the panel's start while the shell is slow to listen", () => {
  let panel;
  let page;
  let staged;

  // Loads the panel page again with the requests to listen to `events` held.
  async function reloadHolding(events) {
    staged.hold(LISTEN, (args) => events.includes(args.event));
    await page.reload();
    await page.waitForSelector("main.panel #q");
    await eventually(() => staged.held(LISTEN) === events.length, `the page's requests to listen to ${events.join(", ")}`);
  }

  before(async () => {
    panel = await startPanel("panel-start");
    page = panel.page;
    staged = await stageCommands(panel.tavo.context);
  });

  after(async () => {
    assert.equal((await panel?.close())?.code, 0);
  });

  test("nothing is loaded before the shell listens, and a copy made meanwhile is listed", async () => {
    await reloadHolding(PANEL_EVENTS);
    // Its texts for the native side went out before the requests to listen.
    assert.equal(staged.seen("hide_viewer"), 1);
    assert.deepEqual(
      ["list_collections", "search", "update_status"].map((cmd) => [cmd, staged.seen(cmd)]),
      [["list_collections", 0], ["search", 0], ["update_status", 0]],
    );
    // A change the page cannot hear of yet.
    await panel.tavo.send("pasteboard.copy_text", { text: "a clip copied while the shell was slow" });
    staged.release(LISTEN);
    await page.waitForFunction(() =>
      [...document.querySelectorAll(".list .row .row-title")].some((e) => e.textContent === "a clip copied while the shell was slow"),
    );
  });

  test("a handler added while the page's own request is held waits for it, and hears the first showing", async () => {
    await reloadHolding(["tavo://shown"]);
    const state = await page.evaluate(async (m) => {
      const keys = await import(m);
      globalThis.__shown = 0;
      globalThis.__listening = "waiting";
      keys.listen("tavo://shown", () => globalThis.__shown++).then(
        () => (globalThis.__listening = "listening"),
        (e) => (globalThis.__listening = `failed: ${e}`),
      );
      // A listen that does not wait is through by now.
      await new Promise((r) => setTimeout(r, 0));
      return globalThis.__listening;
    }, panel.tavo.assets.keys);
    assert.equal(state, "waiting");

    staged.release(LISTEN);
    await page.waitForFunction(() => globalThis.__listening !== "waiting");
    assert.equal(await page.evaluate(() => globalThis.__listening), "listening");
    await panel.tavo.send("hotkey.press", { shortcut: HISTORY_SHORTCUT, state: "pressed" });
    await page.waitForFunction(() => globalThis.__shown > 0);
    assert.equal(await page.evaluate(() => globalThis.__shown), 1);
  });
});
