// The panel for assistive technology: axe-core finds nothing critical or
// serious with an empty query, with a query, with the completion list and
// with each overlay open; and the search field, a combobox, names the
// current row as its active descendant while the arrows move the cursor.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { blockingViolations } from "./axe.mjs";
import { startPanel } from "./panel_fixture.mjs";

// Findings let through, each with its reason.
const ALLOWED = [
  {
    rule: "color-contrast",
    selector: ".row-hint",
    reason: "the rows' key hints: theme tokens --kbd-text on --kbd-bg, dimmed to three quarters, as the theme sets them",
  },
];

describe("the panel for assistive technology", () => {
  let panel;
  let page;
  const settle = () => page.waitForTimeout(250);

  // The findings of every state looked at, each line led by the state.
  const findings = [];
  async function check(what) {
    // Overlays fade in: their colours are final once that is over.
    await settle();
    for (const line of await blockingViolations(page, ALLOWED)) findings.push(`${what}: ${line}`);
  }

  before(async () => {
    panel = await startPanel("a11y-panel");
    page = panel.page;
    // Enough collections with long names that some move into the overflow menu.
    for (let i = 1; i <= 8; i++) {
      const made = await panel.invoke("create_collection", { name: `A long collection name ${i}`, color: "#ff9f0a" });
      assert.equal(typeof made.ok, "number", JSON.stringify(made));
    }
    for (const text of ["alpha three", "alpha two", "alpha one", "https://example.com/alpha"]) await panel.copy(text);
  });

  after(async () => {
    assert.equal((await panel?.close())?.code, 0);
  });

  test("axe finds nothing critical or serious in the panel and its overlays", async () => {
    await panel.show();
    await check("an empty query");

    await page.keyboard.type("alpha");
    await page.waitForSelector(".section-heading");
    await settle();
    await check("a query");

    await page.fill("#q", "#");
    await page.waitForSelector("#suggestions [role=option]");
    await check("the completion list");
    await page.fill("#q", "");
    await settle();

    await page.keyboard.press("Meta+k");
    await page.waitForSelector(".actions-menu");
    await check("the actions menu");
    await page.keyboard.press("Escape");

    await page.keyboard.press("Meta+t");
    await page.waitForSelector(".expiry-menu");
    // The expiry menu takes the focus: its list names the highlighted choice.
    await page.waitForFunction(() => document.activeElement?.id === "expiry-list");
    assert.equal(await page.getAttribute("#expiry-list", "aria-activedescendant"), "expiry-3");
    await page.keyboard.press("ArrowDown");
    assert.equal(await page.getAttribute("#expiry-list", "aria-activedescendant"), "expiry-4");
    await check("the expiry menu");
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => document.activeElement?.id === "q");

    await page.keyboard.press("Meta+s");
    await page.waitForSelector(".picker");
    await check("the collection picker");
    await page.keyboard.press("Escape");

    await page.waitForSelector(".tab-more:not(.hidden-tab)");
    await page.click(".tab-more");
    await page.waitForSelector(".tab-menu");
    await check("the overflow menu of the view tabs");
    await page.keyboard.press("Escape");
    assert.deepEqual(findings, []);
  });

  test("the search field names the current row and follows the arrows", async () => {
    await panel.show();
    const wiring = () =>
      page.$eval("#q", (q) => {
        const selected = document.querySelector('.list .row[aria-selected="true"]');
        return {
          role: q.getAttribute("role"),
          expanded: q.getAttribute("aria-expanded"),
          controls: q.getAttribute("aria-controls"),
          active: q.getAttribute("aria-activedescendant"),
          current: selected?.id ?? null,
          listbox: document.getElementById(q.getAttribute("aria-controls"))?.getAttribute("role") ?? null,
        };
      });
    const first = await wiring();
    assert.deepEqual(
      { ...first, active: undefined, current: undefined },
      { role: "combobox", expanded: "true", controls: "clips", listbox: "listbox", active: undefined, current: undefined },
    );
    assert.match(first.active, /^clip-\d+$/);
    assert.equal(first.active, first.current);

    const seen = [first.active];
    for (const key of ["ArrowDown", "ArrowDown", "ArrowUp"]) {
      await page.keyboard.press(key);
      const now = await wiring();
      assert.equal(now.active, now.current, key);
      seen.push(now.active);
    }
    assert.equal(new Set(seen).size, 3, seen.join(" "));
    assert.equal(seen[3], seen[1]);

    // With the completion list open, the field points into it.
    await page.fill("#q", "#");
    await page.waitForSelector("#suggestions [role=option]");
    const completing = await wiring();
    assert.equal(completing.controls, "suggestions");
    assert.equal(
      completing.active,
      await page.$eval("#suggestions [aria-selected=true]", (e) => e.id),
    );

    // Nothing found: no list to point into.
    await page.fill("#q", "nothing like this anywhere");
    await page.waitForSelector(".list-empty");
    const none = await wiring();
    assert.equal(none.expanded, "false");
    assert.equal(none.active, null);
  });
});
