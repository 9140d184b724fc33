// Long and wide languages in the pages: with the language setting at German,
// Finnish, Greek, Japanese or Thai, no text of a label, button, heading or
// control runs out of its box. A picture of each page in each language is
// kept under the build folder (artefacts/overflow/<page>-<language>.png)
// for a person to look at.

import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";
import { defaultBinary, eventually, invokeWith, startTavo } from "./driver.mjs";
import { copyWithSource } from "./panel_fixture.mjs";

const LANGUAGES = ["de", "fi", "el", "ja", "th"];

const artefacts = join(dirname(dirname(defaultBinary())), "artefacts", "overflow");

// One program shows every language in turn: the language setting is saved
// from the settings window, and each page loads again in the new language.
// `ready` answers once a page shows what is checked.
const PAGES = [
  {
    name: "panel",
    window: "popup",
    root: "main.panel",
    async ready(tavo, page) {
      await tavo.send("emit", { event: "tavo://shown", payload: null, window: "popup" });
      await page.waitForFunction(() => document.querySelectorAll(".list .row").length === 2 && document.querySelector(".preview .facts .dot"));
      await page.waitForSelector(".tab[data-collection]");
    },
  },
  {
    name: "settings-general",
    window: "settings",
    root: ".settings",
    // The tab scrolls; its picture shows all of it.
    scrolls: ".settings .content",
    async ready(_tavo, page) {
      await page.waitForSelector('.settings .sidebar .tab.active[aria-current="page"]');
      await page.waitForFunction(() => document.querySelector(".settings .content h2")?.closest(".content")?.querySelector("select"));
    },
  },
];

// The panel's clips: the current one carries the most facts a clip can
// (pinned and in a collection; a clip with an expiry is neither), the other
// one an expiry.
async function fillHistory(tavo, page) {
  const call = async (cmd, args) => {
    const answer = await invokeWith(page, tavo.assets.keys, cmd, args);
    assert.ok("ok" in answer, `${cmd}: ${JSON.stringify(answer)}`);
    return answer.ok;
  };
  const link = await copyIn(tavo, page, "https://example.com/reports/q3", { name: "Safari", bundle: "com.example.safari", pid: 78 });
  const text = await copyIn(tavo, page, "Quarterly report draft\nsecond line", { name: "Notes", bundle: "com.example.notes", pid: 77 });
  await call("set_expiry", { id: link, expiry: { kind: "after", secs: 3000 } });
  const work = await call("create_collection", { name: "Work", color: "#1F8A57" });
  await call("set_collection", { id: text, collection: work });
  assert.equal(await call("toggle_pin", { id: text }), true);
}

// Copies `text` in `app` and answers the clip's id once it is in the
// history with its source.
async function copyIn(tavo, page, text, app) {
  const invoke = (cmd, args) => invokeWith(page, tavo.assets.keys, cmd, args);
  return (await copyWithSource(tavo, invoke, text, app)).id;
}

// Every element under `root` whose contents are wider than its box, or
// taller where the box does not scroll. Allowed: boxes that cut with an
// ellipsis and show the whole text as a tooltip, the clips' own texts (cut
// by design), the lines that hide what does not fit on their first line
// (filter hints, the footer's key line), scrolling boxes' heights, and
// the hidden copies kept for measuring and for screen readers. Fields and
// selects are measured by their text, placeholder or shown option; switches
// and colour wells have no text.
function overflowing(root) {
  const USER_DATA = ".row-title, .collection-name, .suggestion-label, .well, .app-name";
  const FIRST_LINE_ONLY = ".filter-hints, .key-line";
  const HIDDEN = ".visually-hidden, .hidden-tab";
  const found = [];
  const canvas = document.createElement("canvas").getContext("2d");
  const describe = (el) =>
    `${el.tagName.toLowerCase()}${el.className && typeof el.className === "string" ? "." + el.className.trim().split(/\s+/).join(".") : ""}`;
  const textWidth = (el, text) => {
    const s = getComputedStyle(el);
    canvas.font = `${s.fontStyle} ${s.fontWeight} ${s.fontSize} ${s.fontFamily}`;
    return canvas.measureText(text).width;
  };
  for (const el of document.querySelector(root).querySelectorAll("*")) {
    if (el.closest(HIDDEN) || el.getClientRects().length === 0) continue;
    const s = getComputedStyle(el);
    if (s.visibility === "hidden" || s.display === "inline" || el instanceof SVGElement) continue;
    const text = (el.innerText ?? "").trim().replace(/\s+/g, " ").slice(0, 80);
    if (el instanceof HTMLInputElement && !["text", "search"].includes(el.type)) continue;
    if (el instanceof HTMLInputElement || el instanceof HTMLSelectElement) {
      const shown = el instanceof HTMLSelectElement ? el.selectedOptions[0]?.text ?? "" : el.value || el.placeholder;
      const room = el.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight) - (el instanceof HTMLSelectElement ? 16 : 0);
      const need = textWidth(el, shown);
      if (need > room + 1) found.push({ element: describe(el), text: shown, need: Math.ceil(need), room });
      continue;
    }
    if (el.closest(USER_DATA)) continue;
    if (s.textOverflow === "ellipsis" && el.title) continue;
    if (el.scrollWidth > el.clientWidth + 1) {
      found.push({ element: describe(el), text, need: el.scrollWidth, room: el.clientWidth });
    }
    const scrolls = s.overflowY === "auto" || s.overflowY === "scroll";
    if (!scrolls && !el.matches(FIRST_LINE_ONLY) && el.scrollHeight > el.clientHeight + 1) {
      found.push({ element: describe(el), text, needHeight: el.scrollHeight, roomHeight: el.clientHeight });
    }
  }
  return found;
}

// A picture of the page; with `scrolls`, the window is made as tall as that
// box's contents for the picture, so that all of it shows.
async function screenshot(page, path, scrolls) {
  const size = page.viewportSize();
  const extra = scrolls ? await page.$eval(scrolls, (e) => e.scrollHeight - e.clientHeight) : 0;
  if (extra > 0) await page.setViewportSize({ width: size.width, height: size.height + extra });
  try {
    await page.screenshot({ path });
  } finally {
    if (extra > 0) await page.setViewportSize(size);
  }
}

describe("the pages in long and wide languages", () => {
  let tavo;
  let settings;
  const pages = {};

  before(async () => {
    mkdirSync(artefacts, { recursive: true });
    tavo = await startTavo();
    pages.popup = (await tavo.waitForWindow("popup", 60000)).page;
    await fillHistory(tavo, pages.popup);
    assert.equal(await tavo.send("tray.choose", { item: "settings" }), true);
    settings = pages.settings = (await tavo.waitForWindow("settings", 60000)).page;
  });

  after(async () => {
    const status = await tavo?.close();
    assert.equal(status?.code, 0);
  });

  for (const language of LANGUAGES) {
    describe(language, () => {
      before(async () => {
        const config = await invokeWith(settings, tavo.assets.keys, "get_config");
        assert.ok(config.ok, JSON.stringify(config));
        // The saving page reloads at once, often before the answer reaches it.
        const saved = await invokeWith(settings, tavo.assets.keys, "set_config", { config: { ...config.ok, language } }).catch(
          (e) => (/context was destroyed/.test(String(e)) ? { ok: null } : { err: String(e) }),
        );
        assert.deepEqual(saved, { ok: null });
        for (const page of Object.values(pages)) {
          await eventually(
            () => page.evaluate((code) => document.documentElement.lang === code && document.getElementById("app")?.childElementCount > 0, language).catch(() => false),
            `the ${language} page`,
            30000,
          );
        }
      });

      for (const spec of PAGES) {
        test(`no text runs out of its box in the ${spec.name}`, async () => {
          const page = pages[spec.window];
          await spec.ready(tavo, page);
          await page.evaluate(() => document.fonts.ready);
          const found = await page.evaluate(overflowing, spec.root);
          await screenshot(page, join(artefacts, `${spec.name}-${language}.png`), spec.scrolls);
          assert.deepEqual(found, []);
        });
      }
    });
  }
});
