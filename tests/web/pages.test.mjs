// The page runtime in Chromium through the stand-in shell: every page starts
// under the exact policy without a console error, the language and the
// appearance come from the program, the context menu shows only in text
// fields, the theme follows the media features, and application icons fall
// back to a tile.

import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { after, before, describe, test } from "node:test";
import { startTavo } from "./driver.mjs";

const MODULES = ["main", "settings", "guard", "viewer", "keys", "options", "paste", "shared"];

const WINDOWS = [
  { label: "popup", page: "index.html", frame: ".panel" },
  { label: "settings", page: "settings.html#general", frame: ".settings", spec: { width: 720, height: 520, transparent: true } },
  // Nothing is held back: the card page starts and draws nothing.
  { label: "guard", page: "guard.html", frame: null, spec: { width: 340, height: 100, transparent: true } },
  { label: "viewer", page: "viewer.html", frame: ".viewer", spec: { width: 440, height: 300, transparent: true } },
];

// Collects console errors, page errors and policy violations from now on.
function watch(page) {
  const problems = [];
  page.on("console", (m) => m.type() === "error" && problems.push(m.text()));
  page.on("pageerror", (e) => problems.push(String(e)));
  return problems;
}

const rootState = (page) =>
  page.evaluate(() => ({
    lang: document.documentElement.lang,
    material: document.documentElement.dataset.material,
    transparency: document.documentElement.dataset.transparency,
  }));

const tokens = (page, names) =>
  page.evaluate((list) => {
    const style = getComputedStyle(document.documentElement);
    return Object.fromEntries(list.map((n) => [n, style.getPropertyValue(n).trim()]));
  }, names);

describe("page runtime in Chromium", () => {
  let tavo;
  let popup;

  before(async () => {
    tavo = await startTavo();
    // A system with the glass material.
    await tavo.send("workspace.appearance", { os_version: [26, 0, 0] });
    popup = await tavo.waitForWindow("popup");
    await popup.page.waitForSelector("#app .panel");
  });

  after(async () => {
    const status = await tavo?.close();
    assert.equal(status?.code, 0);
  });

  test("every page starts without a console error, and its policy carries exactly the eight script hashes", async () => {
    assert.deepEqual(Object.keys(tavo.assets).filter((n) => !n.endsWith(".css")).sort(), [...MODULES].sort());
    const hashes = [];
    for (const m of MODULES) {
      const script = await tavo.fetchRaw(tavo.assets[m]);
      assert.equal(script.status, 200, m);
      hashes.push(`'sha256-${createHash("sha256").update(script.body).digest("base64")}'`);
    }
    for (const w of WINDOWS) {
      const win = w.spec ? await tavo.createWindow({ label: w.label, page: w.page, ...w.spec }) : popup;
      const problems = watch(win.page);
      const response = await win.page.reload();
      if (w.frame) await win.page.waitForSelector(`#app ${w.frame}`);
      else await win.page.waitForFunction(() => document.documentElement.dataset.material && document.getElementById("app").childElementCount === 0);
      const policy = response.headers()["content-security-policy"];
      const scriptSrc = policy.split("; ").find((d) => d.startsWith("script-src "));
      const sources = scriptSrc.split(" ").slice(1);
      assert.equal(sources[0], "'self'", w.label);
      assert.deepEqual(sources.slice(1).sort(), [...hashes].sort(), w.label);
      assert.deepEqual(await rootState(win.page), { lang: "en", material: "glass", transparency: "normal" }, w.label);
      assert.deepEqual(problems, [], w.label);
    }
    // The panel window's attributes reached its page.
    assert.deepEqual(popup.page.viewportSize(), { width: 860, height: 560 });
    assert.equal(tavo.windows.get("popup").info.transparent, true);
  });

  test("a language change reloads the page, the same language does not", async () => {
    const page = popup.page;
    await page.evaluate(() => (globalThis.__before = true));
    await tavo.send("emit", { event: "tavo://config", payload: { language: "system", theme: "dark" }, window: "popup" });
    await tavo.send("emit", { event: "tavo://config", payload: { theme: "light" }, window: "popup" });
    // The events have arrived once a later call is answered.
    await page.evaluate(async (m) => (await import(m)).invoke("get_config"), tavo.assets.keys);
    await page.waitForTimeout(200);
    assert.equal(await page.evaluate(() => globalThis.__before), true);

    const reloaded = page.waitForEvent("load");
    await tavo.send("emit", { event: "tavo://config", payload: { language: "de" }, window: "popup" });
    await reloaded;
    await page.waitForSelector("#app .panel");
    assert.equal(await page.evaluate(() => globalThis.__before), undefined);
  });

  test("the context menu is cancelled outside text fields only", async () => {
    const cancelled = await popup.page.evaluate(() => {
      const probe = (el) => {
        const e = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
        el.dispatchEvent(e);
        return e.defaultPrevented;
      };
      const input = document.createElement("input");
      const area = document.createElement("textarea");
      const editable = document.createElement("div");
      editable.setAttribute("contenteditable", "true");
      const inside = document.createElement("b");
      editable.append(inside);
      const readOnly = document.createElement("div");
      readOnly.setAttribute("contenteditable", "false");
      document.body.append(input, area, editable, readOnly);
      const result = {
        body: probe(document.body),
        app: probe(document.getElementById("app")),
        input: probe(input),
        textarea: probe(area),
        editable: probe(inside),
        notEditable: probe(readOnly),
      };
      for (const el of [input, area, editable, readOnly]) el.remove();
      return result;
    });
    assert.deepEqual(cancelled, { body: true, app: true, input: false, textarea: false, editable: false, notEditable: true });
  });

  test("the root attributes follow appearance_env", async () => {
    const page = popup.page;
    try {
      await page.emulateMedia({ colorScheme: "dark" });
      await tavo.send("native.appkit_version", { version: 2600 });
      await tavo.send("workspace.appearance", { os_version: [15, 7, 0], reduce_transparency: true });
      await page.reload();
      await page.waitForSelector("#app .panel");
      assert.deepEqual(await rootState(page), { lang: "en", material: "vibrancy", transparency: "reduced" });
      // Reduced transparency makes the surfaces opaque.
      assert.deepEqual(await tokens(page, ["--surface-window", "--surface-content", "--surface-overlay"]), {
        "--surface-window": "#2b3040",
        "--surface-content": "#2c303e",
        "--surface-overlay": "#323748",
      });
    } finally {
      await tavo.send("native.appkit_version", { version: 2685 });
      await tavo.send("workspace.appearance", { os_version: [26, 0, 0], reduce_transparency: false });
      await page.emulateMedia({ colorScheme: null });
    }
    // The attributes change when the page asks again (the panel does at each showing).
    await page.evaluate(async (m) => (await import(m)).applyAppearance(), tavo.assets.keys);
    assert.deepEqual(await rootState(page), { lang: "en", material: "glass", transparency: "normal" });
  });

  test("theme tokens follow the colour scheme, contrast and motion", async () => {
    const page = popup.page;
    const names = ["--label", "--label-2", "--separator", "--edge", "--surface-window", "--accent"];
    try {
      await page.emulateMedia({ colorScheme: "dark", contrast: "no-preference", reducedMotion: "no-preference" });
      assert.deepEqual(await tokens(page, names), {
        "--label": "#f3f5fb",
        "--label-2": "#c4c9da",
        "--separator": "#ffffff14",
        "--edge": "#ffffff1a",
        "--surface-window": "#343a506b",
        "--accent": "#5b7cff",
      });
      await page.emulateMedia({ colorScheme: "light" });
      const light = await tokens(page, names);
      assert.equal(light["--label"], "#141620");
      assert.equal(light["--surface-window"], "#f7f8fd94");
      assert.equal(light["--accent"], "#2d55e0");
      assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).colorScheme), "light");

      await page.emulateMedia({ colorScheme: "dark", contrast: "more" });
      const more = await tokens(page, names);
      assert.equal(more["--separator"], "#ffffff3d");
      assert.equal(more["--edge"], "#fff6");
      assert.equal(more["--label-2"], "#dde1ec");
      assert.equal(more["--surface-window"], "#2b3040");
      assert.deepEqual(await tokens(page, ["--kbd-shadow", "--btn-shadow"]), {
        "--kbd-shadow": "0 0 0 1px #fff6",
        "--btn-shadow": "0 0 0 1px #fff6",
      });

      await page.emulateMedia({ colorScheme: "light", contrast: "more" });
      const lightMore = await tokens(page, names);
      assert.equal(lightMore["--separator"], "#00000047");
      assert.equal(lightMore["--label-2"], "#2e3038");
      assert.equal(lightMore["--surface-window"], "#f5f6fa");
      assert.equal((await tokens(page, ["--kbd-shadow"]))["--kbd-shadow"], "0 0 0 1px #00000073");

      const motion = () =>
        page.evaluate(() => {
          const el = document.createElement("div");
          el.style.transition = "opacity 2s";
          el.style.animation = "none 3s";
          document.body.append(el);
          const s = getComputedStyle(el);
          const before = getComputedStyle(el, "::before");
          const out = [s.transitionDuration, s.animationDuration, before.transitionDuration];
          el.remove();
          return out;
        });
      await page.emulateMedia({ reducedMotion: "no-preference" });
      assert.deepEqual(await motion(), ["2s", "3s", "0s"]);
      await page.emulateMedia({ reducedMotion: "reduce" });
      assert.deepEqual(await motion(), ["0s", "0s", "0s"]);
    } finally {
      await page.emulateMedia({ colorScheme: null, contrast: null, reducedMotion: null });
    }
  });

  test("AppIcon shows the icon, the device glyph, or the initial's tile after a failed load", async () => {
    const icon = await popup.page.screenshot({ clip: { x: 0, y: 0, width: 32, height: 32 } });
    await tavo.send("workspace.install", {
      bundle: "com.example.notes",
      path: "/Applications/Notes.app",
      name: "Notes",
      icon_png: [...icon],
    });
    const mount = (props) =>
      popup.page.evaluate(
        async ([keysUrl, sharedUrl, p]) => {
          const keys = await import(keysUrl);
          const shared = await import(sharedUrl);
          let host = document.getElementById("icon-probe");
          if (!host) {
            host = document.createElement("div");
            host.id = "icon-probe";
            document.body.append(host);
          }
          keys.render(keys.h(shared.AppIcon, p), host);
        },
        [tavo.assets.keys, tavo.assets.shared, props],
      );
    const probe = () =>
      popup.page.evaluate(() => {
        const el = document.querySelector("#icon-probe > *");
        if (!el) return null;
        return {
          tag: el.tagName.toLowerCase(),
          text: el.textContent,
          src: el.getAttribute("src"),
          width: el.getAttribute("width") ?? el.style.width,
          loaded: el.tagName === "IMG" ? el.complete && el.naturalWidth > 0 : null,
        };
      });

    await mount({ bundle: "com.example.notes", initial: "notes", size: 20 });
    await popup.page.waitForFunction(() => document.querySelector("#icon-probe img")?.naturalWidth > 0);
    assert.deepEqual(await probe(), {
      tag: "img",
      text: "",
      src: "http://appicon.localhost/com.example.notes?v=2",
      width: "20",
      loaded: true,
    });

    await mount({ bundle: "com.example.missing", initial: "ünknown", size: 18 });
    await popup.page.waitForFunction(() => document.querySelector("#icon-probe > span")?.textContent === "Ü");
    assert.deepEqual(await probe(), { tag: "span", text: "Ü", src: null, width: "18px", loaded: null });

    await mount({ bundle: "com.apple.universal-clipboard", initial: "iPhone" });
    assert.equal((await probe()).tag, "svg");
    await mount({ bundle: null, initial: null });
    assert.equal(await probe(), null);
  });
});
