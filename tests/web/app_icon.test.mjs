// Application icons in the panel: an application without an icon is asked
// for once in the page's life. Its rows show the fallback, and rows that
// mount again (a search, another tab, a new showing) do not ask again.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { eventually } from "./driver.mjs";
import { NOTES, startPanel } from "./panel_fixture.mjs";

// An application copied from once the panel is shown again: its row is drawn
// after the rows of the showing, so its icon is asked for after theirs.
const LATER = { name: "Later", bundle: "com.example.later", pid: 91 };

describe("a missing application icon", () => {
  let panel;
  let page;
  const asked = [];
  let laterAsked = false;
  const rows = () => page.$$eval(".list .row", (els) => els.length);

  before(async () => {
    panel = await startPanel("app-icon");
    page = panel.page;
    page.on("request", (r) => {
      const url = new URL(r.url());
      if (url.host !== "appicon.localhost") return;
      if (url.pathname === `/${NOTES.bundle}`) asked.push(url.href);
      if (url.pathname === `/${LATER.bundle}`) laterAsked = true;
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
    assert.equal(await rows(), 2);
    await panel.copy("a later clip", LATER);
    await eventually(() => laterAsked, "the later application's icon to be asked for");
    assert.equal(await rows(), 3);
    assert.equal(asked.length, first, asked.join("\n"));
  });
});
