// Application icons in the panel: an application without an icon is asked
// for once in the page's life. Its rows show the fallback, and rows that
// mount again (a search, another tab, a new showing) do not ask again.

import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { eventually, invokeWith, startTavo } from "./driver.mjs";

const NOTES = { name: "Notes", bundle: "com.example.notes", pid: 77 };

describe("a missing application icon", () => {
  let tavo;
  let home;
  let page;
  const asked = [];
  const invokeIn = (cmd, args = {}) => invokeWith(page, tavo.assets.keys, cmd, args);
  const rows = () => page.$$eval(".list .row", (els) => els.length);

  before(async () => {
    home = mkdtempSync(join(tmpdir(), "tavo-app-icon-"));
    const data = join(home, "Library", "Application Support", "ch.delmora.tavo");
    mkdirSync(data, { recursive: true, mode: 0o700 });
    writeFileSync(join(data, "config.json"), JSON.stringify({}));
    tavo = await startTavo({ home });
    page = (await tavo.waitForWindow("popup")).page;
    page.on("request", (r) => {
      const url = new URL(r.url());
      if (url.host === "appicon.localhost" && url.pathname === `/${NOTES.bundle}`) asked.push(url.href);
    });
    await page.waitForSelector("main.panel #q");
  });

  after(async () => {
    const exit = await tavo?.close();
    rmSync(home, { recursive: true, force: true });
    assert.equal(exit?.code, 0);
  });

  test("is asked for once, however often its rows mount again", async () => {
    await tavo.send("workspace.frontmost", { app: NOTES });
    for (const text of ["note one", "note two"]) {
      await tavo.send("pasteboard.copy_text", { text });
      await eventually(
        async () => (await invokeIn("search", { query: "", scope: { kind: "all" } })).ok?.some((r) => r.preview === text),
        `the copy of ${text}`,
      );
    }
    await page.waitForFunction(() => document.querySelectorAll(".list .row").length === 2);
    // The rows give way to the fallback once the icon failed.
    await page.waitForFunction(() => document.querySelectorAll(".list .row .app-icon").length === 0);
    const first = asked.length;
    assert.ok(first >= 1, "the icon was asked for");

    // The rows go and come back: a search that finds nothing, the pinned
    // tab, and a new showing.
    await page.fill("#q", "nothing like it");
    await page.waitForSelector(".list-empty");
    await page.fill("#q", "");
    await eventually(async () => (await rows()) === 2, "the rows again");
    await page.click(".tab[data-fixed]:nth-child(2)");
    await page.waitForSelector(".list-empty");
    await page.click(".tab[data-fixed]:nth-child(1)");
    await eventually(async () => (await rows()) === 2, "the rows of all clips");
    await tavo.send("emit", { event: "tavo://shown", payload: null, window: "popup" });
    await page.waitForTimeout(500);
    assert.equal(await rows(), 2);
    assert.equal(asked.length, first, asked.join("\n"));
  });
});
