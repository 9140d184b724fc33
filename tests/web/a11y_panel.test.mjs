// The panel for assistive technology: axe-core finds nothing critical or
// serious with an empty query, with a query, with the completion list, with
// each overlay open and with a history long enough to scroll, before and
// after a wheel scroll; and the search field, a combobox, names the current
// row as its active descendant while the arrows move the cursor.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { blockingViolations } from "./axe.mjs";
import { eventually } from "./driver.mjs";
import { startPanel } from "./panel_fixture.mjs";

// Findings let through, each with its reason.
const ALLOWED = [
  {
    rule: "color-contrast",
    selector: ".row-hint",
    reason: "the rows' key hints: theme tokens --kbd-text on --kbd-bg, dimmed to three quarters, as the theme sets them",
  },
  {
    rule: "scrollable-region-focusable",
    selector: ".list-column",
    reason:
      "the list is the search field's listbox: the focus stays in the field, whose arrows and Page keys move the cursor through every row and scroll it into view (Tab switches the view tabs)",
  },
];

// Clips enough that the list scrolls well past the rows drawn around the view.
const LONG_HISTORY = 30;
// Rows moved by Page Down.
const PAGE_ROWS = 8;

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
    for (let i = 1; i <= LONG_HISTORY; i++) await panel.copy(`an older clip ${i}`);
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

  test("a history that scrolls: axe finds nothing, and the field names a row on the page after a wheel scroll either way", async () => {
    await panel.show();
    const wiring = () =>
      page.$eval("#q", (q) => {
        const id = q.getAttribute("aria-activedescendant");
        const row = id ? document.getElementById(id) : null;
        return { drawn: row !== null, selected: row?.getAttribute("aria-selected") ?? null, index: row?.dataset.index ?? null };
      });
    const rowInView = (index) =>
      page.$eval(".list-column", (column, index) => {
        const row = column.querySelector(`.row[data-index="${index}"]`);
        if (!row) return false;
        const box = row.getBoundingClientRect();
        const view = column.getBoundingClientRect();
        return box.top >= view.top && box.bottom <= view.bottom;
      }, index);
    assert.ok(await page.$eval(".list-column", (e) => e.scrollHeight > 2 * e.clientHeight));
    const onFirst = { drawn: true, selected: "true", index: "0" };
    assert.deepEqual(await wiring(), onFirst);
    const seen = findings.length;
    await check("a history that scrolls");

    // The wheel scrolls the first rows far out of view; the cursor stays.
    const column = await page.$eval(".list-column", (e) => {
      const box = e.getBoundingClientRect();
      return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
    });
    await page.mouse.move(column.x, column.y);
    await page.mouse.wheel(0, 5000);
    await page.waitForFunction((last) => {
      const e = document.querySelector(".list-column");
      return e.scrollTop + e.clientHeight >= e.scrollHeight - 1 && document.querySelector(`.list .row[data-index="${last}"]`);
    }, LONG_HISTORY + 3);
    await check("a history that scrolls, after a wheel scroll");
    assert.deepEqual(findings.slice(seen), []);
    assert.deepEqual(await wiring(), onFirst);
    assert.equal(await rowInView(0), false);

    // The arrows go on from the cursor and bring its row back into view.
    await page.keyboard.press("ArrowDown");
    await page.waitForFunction(() => document.querySelector('.list .row[aria-selected="true"]')?.dataset.index === "1");
    assert.deepEqual(await wiring(), { drawn: true, selected: "true", index: "1" });
    await eventually(() => rowInView(1), "the cursor's row back in view");

    // The cursor on the last row and the wheel back at the top: the row the
    // field names now lies below the view, and is drawn all the same.
    const last = LONG_HISTORY + 3;
    for (let i = 0; i < Math.ceil(last / PAGE_ROWS); i++) await page.keyboard.press("PageDown");
    await page.waitForFunction((index) => document.querySelector('.list .row[aria-selected="true"]')?.dataset.index === String(index), last);
    await page.mouse.wheel(0, -5000);
    await page.waitForFunction(() => document.querySelector(".list-column").scrollTop === 0 && document.querySelector('.list .row[data-index="0"]'));
    await check("a history that scrolls, after a wheel scroll back to the top");
    assert.deepEqual(findings.slice(seen), []);
    assert.deepEqual(await wiring(), { drawn: true, selected: "true", index: String(last) });
    assert.equal(await rowInView(last), false);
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
