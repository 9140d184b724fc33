// The panel page on the stand-in: the history shortcut shows it, copies made
// in other applications are listed and searched, the preview shows the
// current clip, and the list follows the history as it changes.

import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { eventually, invokeWith, startTavo } from "./driver.mjs";
import { copyWithSource } from "./panel_fixture.mjs";

const HISTORY_SHORTCUT = "Super+Alt+KeyX";
// Secrets live a few seconds here, so that one expires while the test looks.
const SECRET_TTL_SECS = 4;

let KEYS;

const invokeIn = (page, cmd, args = {}) => invokeWith(page, KEYS, cmd, args);

const clipRowId = (id) => `clip-${id}`;
const titles = (page) => page.$$eval(".list .row .row-title", (els) => els.map((e) => e.textContent));
const selectedTitle = (page) =>
  page.$eval('.list .row[aria-selected="true"] .row-title', (e) => e.textContent).catch(() => null);

// A small square PNG of one colour, drawn by the page.
const iconPng = (page, color) =>
  page.evaluate(async (fill) => {
    const canvas = new OffscreenCanvas(32, 32);
    const g = canvas.getContext("2d");
    g.fillStyle = fill;
    g.beginPath();
    g.roundRect(2, 2, 28, 28, 7);
    g.fill();
    const blob = await canvas.convertToBlob({ type: "image/png" });
    return [...new Uint8Array(await blob.arrayBuffer())];
  }, color);

describe("the panel page", () => {
  let tavo;
  let home;
  let page;

  // A copy of `text` made in the application `app`, once it is in the
  // history (with its source, where it is not a secret, listed masked).
  async function copy(text, app = { name: "Notes", bundle: "com.example.notes", pid: 77 }, secret = false) {
    if (!secret) return void (await copyWithSource(tavo, (cmd, args) => invokeIn(page, cmd, args), text, app));
    await tavo.send("workspace.frontmost", { app });
    await tavo.send("pasteboard.copy_text", { text });
    await eventually(async () => {
      const found = await invokeIn(page, "search", { query: "", scope: { kind: "all" } });
      return found.ok?.some((r) => r.secret);
    }, `the copy of ${JSON.stringify(text)}`);
  }

  // What a showing does, without minding whether the panel is visible.
  async function show() {
    // The field has the focus again only at the end of the showing.
    await page.fill("#q", "before the showing");
    await page.evaluate(() => document.activeElement?.blur());
    await tavo.send("emit", { event: "tavo://shown", payload: null, window: "popup" });
    await page.waitForFunction(() => document.activeElement?.id === "q" && document.getElementById("q").value === "");
  }

  async function search(query) {
    await page.fill("#q", query);
  }

  before(async () => {
    home = mkdtempSync(join(tmpdir(), "tavo-panel-"));
    const data = join(home, "Library", "Application Support", "ch.delmora.tavo");
    mkdirSync(data, { recursive: true, mode: 0o700 });
    writeFileSync(join(data, "config.json"), JSON.stringify({ capture: { secret_ttl_secs: SECRET_TTL_SECS } }));
    tavo = await startTavo({ home });
    await tavo.send("permissions.set", { paste: true, keys: true });
    KEYS = tavo.assets.keys;
    page = (await tavo.waitForWindow("popup")).page;
    await page.waitForSelector("main.panel #q");
  });

  after(async () => {
    const status = await tavo?.close();
    rmSync(home, { recursive: true, force: true });
    assert.equal(status?.code, 0);
  });

  test("an empty history says so and shows the guide; a query without match names the query", async () => {
    await show();
    assert.equal(await page.textContent(".list-empty"), "Nothing copied yet.");
    assert.ok(await page.isVisible(".preview .guide"));
    const guide = await page.$$eval(".guide-main li", (els) => els.map((e) => e.textContent));
    assert.ok(guide.includes("⌘CCopy something in any app"), JSON.stringify(guide));
    assert.ok(guide.includes("↩Paste"), JSON.stringify(guide));

    await search("zebra crossing");
    await page.waitForFunction(() => document.querySelector(".list-empty")?.textContent === "Nothing found for “zebra crossing”");
    assert.equal(await page.$eval(".preview", (e) => e.childElementCount), 0);
    assert.equal(await page.$(".section-heading"), null);
  });

  test("the history shortcut shows the newest clips, typing filters them, the preview shows the current one", async () => {
    await tavo.send("workspace.install", {
      bundle: "com.example.safari",
      path: "/Applications/Safari.app",
      name: "Safari",
      icon_png: await iconPng(page, "#2d8cf0"),
    });
    await copy("Quarterly report draft\nsecond line", { name: "Notes", bundle: "com.example.notes", pid: 77 });
    await copy("https://example.com/reports/q3", { name: "Safari", bundle: "com.example.safari", pid: 78 });
    await copy('{"report": true}', { name: "Terminal", bundle: "com.example.terminal", pid: 79 });

    // The showing ends with the focus in the field; until then it may still
    // clear what is typed.
    await page.evaluate(() => document.activeElement?.blur());
    assert.equal(await tavo.send("hotkey.press", { shortcut: HISTORY_SHORTCUT, state: "pressed" }), true);
    await eventually(() => tavo.windows.get("popup")?.info.visible, "the panel to show");
    await page.waitForFunction(() => document.activeElement?.id === "q");
    await page.waitForFunction(() => document.querySelectorAll(".list .row").length === 3);
    assert.deepEqual(await titles(page), ['{"report": true}', "https://example.com/reports/q3", "Quarterly report draft second line"]);

    const rows = await page.$$eval(".list .row", (els) =>
      els.map((e) => ({
        index: e.dataset.index,
        icon: e.querySelector(".clip-icon").getAttribute("class"),
        mono: e.querySelector(".row-title").classList.contains("mono"),
        app: e.querySelector(".row-app img")?.getAttribute("src") ?? null,
        hint: e.querySelector(".row-hint")?.textContent ?? null,
      })),
    );
    assert.deepEqual(
      rows.map((r) => [r.index, r.icon.includes("ic-code"), r.icon.includes("ic-link"), r.icon.includes("ic-text"), r.mono, r.hint]),
      [
        ["0", true, false, false, true, "↩"],
        ["1", false, true, false, true, "⌘2"],
        ["2", false, false, true, false, "⌘3"],
      ],
    );
    assert.match(rows[1].app, /com\.example\.safari/);
    // The installed icon loads; an application without one shows nothing.
    await page.waitForFunction(() => document.querySelector('.row[data-index="1"] .row-app img')?.naturalWidth > 0);
    await page.waitForFunction(() => !document.querySelector('.row[data-index="0"] .row-app img'));
    assert.equal(await page.textContent(".tab.active .tab-count"), "3");

    // Typing filters at once, with the query language.
    await page.focus("#q");
    await page.keyboard.type("report");
    await page.waitForFunction(() => document.querySelectorAll(".list .row").length === 3);
    assert.equal(await page.textContent(".section-heading"), "Results");
    await page.fill("#q", "");
    await page.keyboard.type("u:");
    await page.waitForFunction(() => document.querySelectorAll(".list .row").length === 1);
    assert.deepEqual(await titles(page), ["https://example.com/reports/q3"]);
    await page.fill("#q", "a:notes");
    await page.waitForFunction(() => document.querySelector(".list .row .row-title")?.textContent.startsWith("Quarterly"));

    // The preview of the current clip: its text and the facts line.
    assert.equal(await page.textContent(".preview .well"), "Quarterly report draft\nsecond line");
    const facts = await page.textContent(".preview .facts");
    for (const part of ["Source: Notes", "Type: Text", "Size: 34 characters · 2 lines"]) {
      assert.ok(facts.includes(part), `${part} in ${facts}`);
    }
    assert.match(facts, /Copied: (just now|\d+ seconds ago)/);
    assert.equal(await page.getAttribute(".fact.source", "title"), "Source");
  });

  test("markup in a clip shows as text, and hidden characters as chips", async () => {
    const text = "<img src=x onerror=alert(1)><b>x</b>\u200b";
    let dialogs = 0;
    page.on("dialog", (d) => {
      dialogs++;
      d.dismiss().catch(() => {});
    });
    await copy(text);
    await show();
    await page.waitForFunction((t) => document.querySelector(".list .row .row-title")?.textContent === t, text);
    const well = await page.$eval(".preview .well", (e) => ({
      text: e.textContent,
      elements: [...e.querySelectorAll("*")].map((c) => c.tagName.toLowerCase() + "." + c.className),
      chipTitle: e.querySelector(".hidden-char")?.getAttribute("title"),
    }));
    assert.equal(well.text, "<img src=x onerror=alert(1)><b>x</b>U+200B");
    assert.deepEqual(well.elements, ["span.hidden-char"]);
    assert.equal(well.chipTitle, "Hidden character U+200B");
    assert.equal(await page.$$eval(".panel img:not(.app-icon):not(.thumbnail), .panel b", (els) => els.length), 0);
    assert.equal(dialogs, 0);
  });

  test("a picture shows its thumbnail in the row, and in the preview opens the viewer when clicked", async () => {
    const png = await iconPng(page, "#e0703f");
    await tavo.send("pasteboard.copy_png", { png });
    await eventually(async () => {
      const found = await invokeIn(page, "search", { query: "", scope: { kind: "all" } });
      return found.ok?.[0]?.kind === "image";
    }, "the picture in the history");
    await show();
    await page.waitForFunction(() => document.querySelector('.row[data-index="0"] img.thumbnail')?.naturalWidth > 0);
    assert.equal(await page.textContent('.row[data-index="0"] .row-title'), "Image · 32 × 32");
    await page.waitForFunction(() => document.querySelector(".preview img.picture")?.naturalWidth === 32);
    assert.equal(await page.getAttribute(".preview img.picture", "alt"), "Image · 32 × 32");
    assert.match(await page.textContent(".preview .facts"), /Type: Image · Size: 32 × 32 · \d+ B/);

    await page.click(".preview img.picture");
    const viewer = await tavo.waitForWindow("viewer");
    await eventually(() => tavo.windows.get("viewer")?.info.visible, "the viewer to show");
    assert.ok(viewer.info.url.endsWith("viewer.html"), viewer.info.url);
  });

  test("a paste without the accessibility permission shows the banner at once; a later showing with it clears it", async () => {
    await show();
    assert.equal(await page.$(".banner.access"), null);
    await tavo.send("emit", { event: "tavo://not-pasted", payload: { reason: "permission" }, window: "popup" });
    await page.waitForSelector(".banner.access[role=alert]");
    assert.equal(
      await page.textContent(".banner.access .banner-text"),
      "Copied, but not pasted: to paste, Tavo needs permission under Accessibility.",
    );
    assert.equal(await page.textContent(".banner.access .pill"), "Request permission");

    // Still without permission: the plain request stays, no longer an alert.
    await tavo.send("permissions.set", { paste: false, keys: false });
    await show();
    await page.waitForFunction(
      () => document.querySelector(".banner.access .banner-text")?.textContent.startsWith("To paste automatically"),
    );
    assert.equal(await page.$(".banner.access[role=alert]"), null);
    await tavo.send("permissions.set", { paste: true, keys: true });
    await show();
    await page.waitForFunction(() => !document.querySelector(".banner.access"));
  });

  test("update notices: a banner when recommended, the whole panel when required", async () => {
    await show();
    const emit = (event, payload) => tavo.send("emit", { event, payload, window: "popup" });
    await emit("tavo://update", { version: "2.1.0", notes: null });
    await page.waitForFunction(() => document.querySelector(".footer .update-pill")?.textContent === "Update 2.1.0");

    await emit("tavo://update-notice", { stage: "recommended", version: "2.1.0", reason: "Fixes a crash." });
    await page.waitForSelector(".banner.update");
    assert.equal(await page.textContent(".banner.update .banner-text"), "Version 2.1.0 is available and recommended. Fixes a crash.");
    assert.deepEqual(await page.$$eval(".banner.update .pill", (els) => els.map((e) => e.textContent)), ["Later", "Update now"]);

    await emit("tavo://update-notice", { stage: "required", version: "3.0", reason: "" });
    await page.waitForSelector(".required-update");
    assert.equal(await page.$("#q"), null);
    assert.equal(await page.$(".footer"), null);
    assert.equal(await page.textContent(".required-update h1"), "Update required");
    assert.match(await page.textContent(".required-update"), /Update to 3\.0 or newer/);
    assert.equal(await page.$(".required-update em"), null);

    // Keys do nothing but Escape, which hides the panel.
    await invokeIn(page, "hide");
    await eventually(() => tavo.windows.get("popup")?.info.visible === false, "the panel to be hidden");
    await tavo.send("hotkey.press", { shortcut: HISTORY_SHORTCUT, state: "pressed" });
    await eventually(() => tavo.windows.get("popup")?.info.visible, "the panel to show");
    // Each showing asks the program for the notice, which knows of none here:
    // wait for its answer before the required notice comes back.
    await page.waitForSelector("#q");
    await emit("tavo://update-notice", { stage: "required", version: "3.0", reason: "" });
    await page.waitForSelector(".required-update");
    await page.keyboard.press("Enter");
    assert.equal(tavo.windows.get("popup")?.info.visible, true);
    await page.keyboard.press("Escape");
    await eventually(() => tavo.windows.get("popup")?.info.visible === false, "the panel to hide");

    await emit("tavo://update-notice", { stage: "none" });
    await page.waitForSelector("#q");
    assert.equal(await page.$(".banner.update"), null);
  });

  test("completion of collections and applications", async () => {
    for (const [name, color] of [
      ["Work", "#2D55E0"],
      ["World trips", "#1F8A57"],
    ]) {
      const made = await invokeIn(page, "create_collection", { name, color });
      assert.ok(typeof made.ok === "number", JSON.stringify(made));
    }
    await copy("from the browser", { name: "Safari", bundle: "com.example.safari", pid: 78 });
    await copy("from the sandbox", { name: "Sandbox Tool", bundle: "com.example.sandbox", pid: 80 });
    await copy("from a chat", { name: "Messages", bundle: "com.example.messages", pid: 81 });
    await show();
    await page.waitForFunction(() => document.querySelectorAll("[data-collection]").length === 2);

    const suggestions = async (query) => {
      await search(query);
      await page.waitForFunction((q) => document.getElementById("q").value === q, query);
      // Applications are suggested from the rows of the query: the list is
      // read once they are the rows the program finds for it.
      const found = (await invokeIn(page, "search", { query, scope: { kind: "all" } })).ok.map((r) => clipRowId(r.id));
      await page.waitForFunction((ids) => {
        const drawn = [...document.querySelectorAll(".list .row")].map((e) => e.id);
        if (ids.length === 0) return document.querySelector(".list-empty") !== null;
        return drawn.length > 0 && drawn.every((id, i) => id === ids[i]);
      }, found);
      return page.$$eval("#suggestions .suggestion", (els) => els.map((e) => e.querySelector(".suggestion-label").textContent));
    };
    const table = [
      ["#wo", ["Work", "World trips"]],
      ["notes #WO", ["Work", "World trips"]],
      ["#work", []],
      ["#world", ["World trips"]],
      // In the order of the rows: the newest first.
      ["App:SA", ["Sandbox Tool", "Safari"]],
      ["a:mess", ["Messages"]],
      ["#wo ", []],
      ["plain words", []],
    ];
    for (const [query, expected] of table) {
      assert.deepEqual(await suggestions(query), expected, query);
    }
    assert.equal(await page.getAttribute("#q", "aria-controls"), null);
    await suggestions("#wo");
    assert.equal(await page.getAttribute("#q", "aria-controls"), "suggestions");
    assert.equal(await page.textContent("#suggestions .suggestion.highlighted kbd"), "⇥");

    // Applying keeps the marker as typed, and the field keeps the focus.
    await suggestions("report App:SA");
    await page.click("#suggestions .suggestion >> nth=0");
    assert.equal(await page.inputValue("#q"), "report App:safari ");
    assert.equal(await page.evaluate(() => document.activeElement?.id), "q");
    await suggestions("#wo");
    await page.click("#suggestions .suggestion >> nth=1");
    assert.equal(await page.inputValue("#q"), "#worldtrips ");
    assert.equal(await page.$("#suggestions"), null);
  });

  test("collections that do not fit go into the overflow; the active one stays in the bar", async () => {
    const names = ["Client Alpha", "Client Beta", "Design Reviews", "Expenses", "Family", "Groceries", "Holiday", "Invoices", "Journal"];
    for (const name of names) await invokeIn(page, "create_collection", { name, color: "#8E44AD" });
    await show();
    const count = 2 + names.length;
    await page.waitForFunction((n) => document.querySelectorAll("[data-collection]").length === n, count);

    const bar = () =>
      page.evaluate(() => {
        const hidden = [...document.querySelectorAll("[data-collection].hidden-tab")].map((e) => e.textContent);
        const more = document.querySelector(".tab-more");
        const barBox = document.querySelector(".tabbar").getBoundingClientRect();
        const shown = [...document.querySelectorAll("[data-collection]:not(.hidden-tab)")];
        return {
          hidden,
          more: more.classList.contains("hidden-tab") ? null : more.textContent,
          active: document.querySelector(".tab.active .tab-name")?.textContent,
          activeShown: !document.querySelector(".tab.active").classList.contains("hidden-tab"),
          fits: shown.every((e) => e.getBoundingClientRect().right <= barBox.right),
        };
      });

    assert.equal(page.viewportSize().width, 860);
    const narrow = await eventually(async () => {
      const b = await bar();
      return b.hidden.length > 0 ? b : null;
    }, "collections in the overflow");
    assert.equal(narrow.more, `+${narrow.hidden.length}`);
    assert.ok(narrow.fits);

    // Wide enough for all: no overflow. The last collection becomes active.
    await page.setViewportSize({ width: 1700, height: 560 });
    await eventually(async () => (await bar()).more === null, "the overflow to go");
    await page.click('[data-collection]:has-text("Journal")');
    await page.waitForFunction(() => document.querySelector(".tab.active .tab-name")?.textContent === "Journal");

    // Narrow again: the active collection stays in the bar, others make room.
    await page.setViewportSize({ width: 860, height: 560 });
    const after = await eventually(async () => {
      const b = await bar();
      return b.hidden.length > 0 ? b : null;
    }, "the overflow to come back");
    assert.equal(after.active, "Journal");
    assert.ok(after.activeShown);
    assert.ok(!after.hidden.some((t) => t.startsWith("Journal")));
    assert.equal(after.more, `+${after.hidden.length}`);
    assert.ok(after.fits);
    await show();
  });

  test("the cursor stays on its clip while the history changes above it", async () => {
    await show();
    const first = (await titles(page))[0];
    assert.equal(await selectedTitle(page), first);

    // A new copy arrives on top: the current clip is still the one chosen.
    await copy("a copy that arrives while the panel is open");
    await page.waitForFunction(
      () => document.querySelector('.row[data-index="0"] .row-title')?.textContent === "a copy that arrives while the panel is open",
    );
    assert.equal(await selectedTitle(page), first);
    assert.equal(await page.getAttribute('.row[aria-selected="true"]', "data-index"), "1");

    // A secret above the cursor expires: the cursor stays on the same clip.
    const token = "ghp_" + "A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q7r8";
    await copy(token, undefined, true);
    await page.waitForFunction(() => document.querySelector('.row[data-index="0"] .secret-chip'));
    assert.equal(await selectedTitle(page), first);
    assert.equal(await page.getAttribute('.row[aria-selected="true"]', "data-index"), "2");
    await page.waitForFunction(() => !document.querySelector(".row .secret-chip"), null, { timeout: (SECRET_TTL_SECS + 5) * 1000 });
    assert.equal(await selectedTitle(page), first);
    assert.equal(await page.getAttribute('.row[aria-selected="true"]', "data-index"), "1");
  });

  test("a long list draws the rows in view, and scrolling brings the others", async () => {
    for (let i = 1; i <= 26; i++) await copy(`long list entry ${i}`);
    await show();
    await search("long list entry");
    await page.waitForFunction(() => document.querySelector('.list .row[data-index="0"]')?.getAttribute("aria-setsize") === "26");
    const drawn = await page.$$eval(".list .row", (els) => els.map((e) => Number(e.dataset.index)));
    assert.ok(drawn.length < 26 && drawn[0] === 0, JSON.stringify(drawn));
    assert.equal(await page.textContent(".tab.active .tab-count"), "26");

    await page.$eval(".list-column", (e) => (e.scrollTop = e.scrollHeight));
    await page.waitForSelector('.list .row[data-index="25"]');
    const last = await page.$eval('.list .row[data-index="25"]', (e) => ({
      title: e.querySelector(".row-title").textContent,
      position: e.getAttribute("aria-posinset"),
      bottom: e.getBoundingClientRect().bottom <= document.querySelector(".list-column").getBoundingClientRect().bottom,
    }));
    assert.deepEqual(last, { title: "long list entry 1", position: "26", bottom: true });
  });

  test("of two overlapping searches only the later answer is shown", async () => {
    await copy("alpha only clip");
    await copy("beta only clip");
    // Answers that carry the alpha clip are held back for a while.
    await page.addInitScript(() => {
      const Native = WebSocket;
      globalThis.__held = 0;
      globalThis.__released = 0;
      globalThis.WebSocket = class extends Native {
        set onmessage(handler) {
          super.onmessage = (e) => {
            if (globalThis.__holdAlpha && typeof e.data === "string" && e.data.includes("alpha only clip") && !e.data.includes("beta only")) {
              globalThis.__held++;
              setTimeout(() => {
                handler.call(this, e);
                globalThis.__released++;
              }, 600);
            } else handler.call(this, e);
          };
        }
      };
    });
    await page.reload();
    await page.waitForSelector("main.panel #q");
    await page.waitForFunction(() => document.querySelectorAll(".list .row").length > 0);
    await page.evaluate(() => (globalThis.__holdAlpha = true));
    await search("alpha only");
    await search("beta only");
    await page.waitForFunction(() => globalThis.__held === 1);
    // The held answer has been handled, and anything it drew is drawn.
    await page.waitForFunction(() => globalThis.__released === 1);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r))));
    assert.deepEqual(await titles(page), ["beta only clip"]);
    assert.equal(await selectedTitle(page), "beta only clip");
  });
});
