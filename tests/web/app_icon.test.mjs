// Application icons in the panel: an application without an icon is asked
// for once in the page's life. Its rows show the fallback, and rows that
// mount again (a search, another tab, a new showing) do not ask again.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { eventually } from "./driver.mjs";
import { NOTES, startPanel } from "./panel_fixture.mjs";

describe("a missing application icon", () => {
  let panel;
  let page;
  const asked = [];
  const rows = () => page.$$eval(".list .row", (els) => els.length);

  before(async () => {
    panel = await startPanel("app-icon");
    page = panel.page;
    page.on("request", (r) => {
      const url = new URL(r.url());
      if (url.host === "appicon.localhost" && url.pathname === `/${NOTES.bundle}`) asked.push(url.href);
    });
  });

  after(async () => {
    assert.equal((await panel?.close())?.code, 0);
  });

  test("is asked for once, however often its rows mount again", async () => {
    await panel.copy("note one");
    await panel.copy("note two");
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
    await panel.show();
    await page.waitForTimeout(500);
    assert.equal(await rows(), 2);
    assert.equal(asked.length, first, asked.join("\n"));
  });
});
