// The accessibility check (axe-core) of the settings window's five tabs,
// the guard card and the picture viewer, in the light and the dark
// appearance: no finding of impact "critical" or "serious" but those listed
// in ALLOWED, each with its reason.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { blockingViolations } from "./axe.mjs";
import { eventually, startTavo } from "./driver.mjs";

// Findings let through, by rule and element.
const ALLOWED = [
  {
    rule: "color-contrast",
    selector: ".content button.danger",
    reason: "the theme's danger colour on the button background in the dark appearance: both are the theme's fixed colour tokens",
  },
];

// The controls of every row with a hint that a screen reader does not read
// the hint with, and the text fields named by their placeholder alone.
const untiedHints = (page) =>
  page.evaluate(() => {
    const described = (control, hint) => hint.id !== "" && (control.getAttribute("aria-describedby") ?? "").split(" ").includes(hint.id);
    const out = [];
    for (const hint of document.querySelectorAll(".content .row > .text > .hint")) {
      const row = hint.closest(".row");
      for (const control of row.querySelectorAll(":scope > .controls :is(input, select, textarea, button, [role=radiogroup])")) {
        if (control.parentElement.closest("[role=radiogroup]")) continue;
        if (!described(control, hint)) out.push(`${row.querySelector(".label").textContent}: ${control.tagName} ${control.textContent}`);
      }
    }
    for (const field of document.querySelectorAll(".content input[placeholder]")) {
      if (!field.hasAttribute("aria-label") && !field.hasAttribute("aria-labelledby") && field.labels.length === 0) {
        out.push(`placeholder only: ${field.placeholder}`);
      }
    }
    return out;
  });

const TABS = ["general", "history", "collections", "privacy", "statistics"];
// What shows once each tab has its answers.
const READY = {
  general: ".permission-list",
  history: "input.switch",
  collections: ".add-collection",
  privacy: ".sources-summary",
  statistics: ".stats .share",
};

const GUARD_VIEW = {
  app: "Terminal",
  run_dialog: false,
  command: true,
  reason: "pipe_to_shell",
  hidden: true,
  address_bar: false,
  line: "curl -fsSL https://example.com/in\u200Bstall.sh | sh",
  precise: true,
};
const PICTURE = { id: 7, width: 1920, height: 1080, bytes: 2500000, key: "00000000000000ab" };

describe("accessibility of the settings, guard and viewer pages", () => {
  let tavo;

  before(async () => {
    tavo = await startTavo();
    await tavo.waitForWindow("popup");
    await tavo.send("permissions.set", { paste: true, keys: false });
    // A transparent window shows the system's material behind the page,
    // which a browser cannot draw: with reduced transparency the surfaces
    // are opaque, so the contrast measured is that of the page's own colours.
    await tavo.send("workspace.appearance", { reduce_transparency: true });
  });

  // Sends `event` to the window until its page shows `selector`: the page
  // listens only once it has started.
  const showWith = (page, label, event, payload, selector) =>
    eventually(async () => {
      await tavo.send("emit", { event, payload, window: label });
      return page.waitForSelector(selector, { state: "attached", timeout: 500 }).catch(() => null);
    }, selector);

  // The findings of `page` in the light and the dark appearance.
  const inBothAppearances = async (page) => {
    const found = [];
    for (const scheme of ["light", "dark"]) {
      await page.emulateMedia({ colorScheme: scheme });
      for (const line of await blockingViolations(page, ALLOWED)) found.push(`${scheme}: ${line}`);
    }
    return found;
  };

  after(async () => {
    const status = await tavo?.close();
    assert.equal(status?.code, 0);
  });

  test("the settings window's five tabs", async () => {
    const { page } = await tavo.createWindow({ label: "settings", page: "settings.html#general", width: 760, height: 700, transparent: true });
    await page.waitForSelector(".content h2");
    const found = [];
    for (const scheme of ["light", "dark"]) {
      await page.emulateMedia({ colorScheme: scheme });
      for (const [n, tab] of TABS.entries()) {
        await tavo.send("emit", { event: "tavo://settings-tab", payload: tab, window: "settings" });
        await page.waitForSelector(`.sidebar button:nth-child(${n + 1})[aria-current=page]`);
        await page.waitForSelector(READY[tab], { state: "attached" });
        for (const line of await blockingViolations(page, ALLOWED)) found.push(`${scheme} ${tab}: ${line}`);
        if (scheme === "light") for (const line of await untiedHints(page)) found.push(`${tab}: ${line}`);
      }
    }
    assert.deepEqual(found, []);

    // Controls outside a row: each read with the text it belongs to.
    await tavo.send("emit", { event: "tavo://settings-tab", payload: "general", window: "settings" });
    await page.getByRole("button", { name: "Allow" }).waitFor();
    const allow = await page.getByRole("button", { name: "Allow" }).evaluate((b) => b.getAttribute("aria-describedby").split(" ").map((id) => document.getElementById(id)?.textContent));
    assert.deepEqual(allow, ["Input Monitoring", "To notice a double ⌘C for fast append"]);
    await tavo.send("emit", { event: "tavo://settings-tab", payload: "privacy", window: "settings" });
    const passwords = page.getByRole("radiogroup", { name: "Passwords", exact: true });
    await passwords.waitFor();
    assert.notEqual(await passwords.evaluate((g) => document.getElementById(g.getAttribute("aria-describedby"))?.textContent ?? null), null);
    assert.equal(await page.getByRole("radio", { name: "Pasteable briefly, then deleted", exact: true }).count(), 1);
    await tavo.send("emit", { event: "tavo://settings-tab", payload: "collections", window: "settings" });
    await page.waitForSelector(`.sidebar button:nth-child(${TABS.indexOf("collections") + 1})[aria-current=page]`);
    await page.waitForSelector(READY.collections);
    assert.equal(await page.getByLabel("New collection", { exact: true }).count(), 1);
  });

  test("the guard card", async () => {
    const { page } = await tavo.createWindow({ label: "guard", page: "guard.html", width: 340, height: 200, transparent: true });
    await showWith(page, "guard", "tavo://guard", GUARD_VIEW, "#app .card code.line");
    assert.deepEqual(await inBothAppearances(page), []);
  });

  test("the picture viewer", async () => {
    const { page } = await tavo.createWindow({ label: "viewer", page: "viewer.html", width: 520, height: 420 });
    await showWith(page, "viewer", "tavo://viewer", PICTURE, "#app .viewer .stage img");
    assert.deepEqual(await inBothAppearances(page), []);
  });
});
