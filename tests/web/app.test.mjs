// The program as it runs on the stand-in: the history shortcut shows the
// panel page, a copy made in another application reaches the history and
// the pages' search, and pictures and icons load under the pages' policy.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { eventually, invokeWith, startTavo } from "./driver.mjs";

// The built keys module, as the program's pages name it.
let KEYS;

const invokeIn = (page, cmd, args = {}) => invokeWith(page, KEYS, cmd, args);

// Polls `probe` until it answers a truthy value (10 s at most).
// Loads an image in the page; answers its natural size, or null when it failed.
const loadImageIn = (page, src) =>
  page.evaluate(
    (url) =>
      new Promise((done) => {
        const img = new Image();
        img.onload = () => done({ width: img.naturalWidth, height: img.naturalHeight });
        img.onerror = () => done(null);
        img.src = url;
      }),
    src,
  );

describe("the program on the stand-in", () => {
  let tavo;
  let popup;

  before(async () => {
    tavo = await startTavo();
    KEYS = tavo.assets.keys;
    popup = await tavo.waitForWindow("popup");
  });

  after(async () => {
    const status = await tavo?.close();
    assert.equal(status?.code, 0);
  });

  test("the history shortcut shows the panel page and tells it", async () => {
    assert.equal(popup.info.visible, false);
    await popup.page.evaluate(async (m) => {
      const keys = await import(m);
      globalThis.__shown = 0;
      await keys.listen("tavo://shown", () => globalThis.__shown++);
    }, KEYS);
    assert.equal(await tavo.send("hotkey.press", { shortcut: "Super+Alt+KeyX", state: "pressed" }), true);
    await eventually(() => tavo.windows.get("popup")?.info.visible, "the panel to show");
    await popup.page.waitForFunction(() => globalThis.__shown > 0, null, { polling: 100 });
    assert.equal(await popup.page.evaluate(() => globalThis.__shown), 1);
    // The shortcut again hides it.
    await tavo.send("hotkey.press", { shortcut: "Super+Alt+KeyX", state: "pressed" });
    await eventually(() => tavo.windows.get("popup")?.info.visible === false, "the panel to hide");
  });

  test("a copy in another application appears in search", async () => {
    await tavo.send("workspace.frontmost", { app: { name: "Notes", bundle: "com.example.notes", pid: 77 } });
    await tavo.send("pasteboard.copy_text", { text: "a line copied in Notes" });
    const row = await eventually(async () => {
      const found = await invokeIn(popup.page, "search", { query: "copied in notes", scope: { kind: "all" } });
      return found.ok?.find((r) => r.title.includes("a line copied in Notes"));
    }, "the copy in search");
    assert.equal(row.source_bundle, "com.example.notes");
    assert.equal(row.kind, "text");
  });

  test("an ignored copy stays out of the history and the menu's check mark follows", async () => {
    const skipItem = async () => (await tavo.send("tray.describe")).items.find((i) => i.id === "skip_next");
    assert.equal(await tavo.send("tray.choose", { item: "skip_next" }), true);
    await eventually(async () => (await skipItem())?.checked === true, "the check mark");
    await tavo.send("pasteboard.copy_text", { text: "a secret to skip" });
    // The watcher uses the armed ignore up and the check mark goes.
    await eventually(async () => (await skipItem())?.checked === false, "the check mark to clear");
    await tavo.send("pasteboard.copy_text", { text: "kept after the skip" });
    await eventually(async () => {
      const found = await invokeIn(popup.page, "search", { query: "kept after the skip", scope: { kind: "all" } });
      return found.ok?.length > 0;
    }, "the next copy in search");
    const skipped = await invokeIn(popup.page, "search", { query: "secret to skip", scope: { kind: "all" } });
    assert.deepEqual(skipped.ok, []);
  });

  test("a copied picture and its thumbnail load from the clipimage scheme", async () => {
    const shot = await popup.page.screenshot({ clip: { x: 0, y: 0, width: 40, height: 30 } });
    await tavo.send("pasteboard.copy_png", { png: [...shot] });
    const row = await eventually(async () => {
      const found = await invokeIn(popup.page, "search", { query: "", scope: { kind: "all" } });
      return found.ok?.find((r) => r.kind === "image");
    }, "the picture in search");
    const { width, height, key } = row.image;
    assert.ok(width > 0 && height > 0, JSON.stringify(row.image));
    const full = await loadImageIn(popup.page, `http://clipimage.localhost/${row.id}?key=${key}`);
    assert.deepEqual(full, { width, height });
    const thumb = await loadImageIn(popup.page, `http://clipimage.localhost/${row.id}?key=${key}&thumb=1`);
    assert.ok(thumb && thumb.width > 0, JSON.stringify(thumb));
    // Knowing the id is not enough.
    assert.equal(await loadImageIn(popup.page, `http://clipimage.localhost/${row.id}?key=0000000000000000`), null);

    // The viewer shows it; an id without a picture is refused with the clip error.
    assert.deepEqual(await invokeIn(popup.page, "show_viewer", { id: row.id }), { ok: null });
    const viewer = await tavo.waitForWindow("viewer");
    assert.ok(viewer.info.url.endsWith("viewer.html"), viewer.info.url);
    const missing = await invokeIn(popup.page, "show_viewer", { id: 999999 });
    assert.ok(typeof missing.err === "string" && missing.err.length > 0, JSON.stringify(missing));
  });

  test("the menu-bar icon and its menu exist, and the window and permission commands work", async () => {
    const tray = await tavo.send("tray.describe");
    assert.equal(tray.icon?.id, "main");
    assert.ok(tray.items.some((i) => i.text === "Open history"), JSON.stringify(tray.items));

    await tavo.send("hotkey.press", { shortcut: "Super+Alt+KeyX", state: "pressed" });
    await eventually(() => tavo.windows.get("popup")?.info.visible, "the panel to show");
    assert.deepEqual(await invokeIn(popup.page, "hide"), { ok: null });
    await eventually(() => tavo.windows.get("popup")?.info.visible === false, "the panel to hide");

    await tavo.send("permissions.set", { paste: true, keys: false });
    assert.deepEqual(await invokeIn(popup.page, "permissions"), { ok: { paste: true, keys: false } });
    assert.deepEqual(await invokeIn(popup.page, "request_accessibility"), { ok: true });
    const bad = await invokeIn(popup.page, "request_permission", { permission: "camera" });
    assert.match(String(bad.err), /permission/);

    assert.deepEqual(await invokeIn(popup.page, "open_settings", { tab: "privacy" }), { ok: null });
    const settings = await tavo.waitForWindow("settings");
    assert.ok(settings.info.url.endsWith("settings.html#privacy"), settings.info.url);
  });

  test("a permission asked for again opens its pane of System Settings", async () => {
    assert.deepEqual(await invokeIn(popup.page, "open_settings", { tab: "privacy" }), { ok: null });
    const settings = await tavo.waitForWindow("settings");
    await tavo.send("permissions.set", { paste: false, keys: false });
    const before = (await tavo.send("opener.opened")).length;

    // Input monitoring: the system's prompt the first time, the pane after.
    const asked = (await invokeIn(settings.page, "request_permission", { permission: "keys" })).ok;
    assert.deepEqual(asked, { paste: false, keys: false });
    assert.equal((await tavo.send("opener.opened")).length, before);
    await invokeIn(settings.page, "request_permission", { permission: "keys" });
    // Accessibility was asked for once at start: the pane straight away.
    await invokeIn(settings.page, "request_permission", { permission: "paste" });
    assert.deepEqual((await tavo.send("opener.opened")).slice(before).map((o) => o.target), [
      "x-apple.systempreferences:com.apple.preference.security?Privacy_ListenEvent",
      "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility",
    ]);
  });

  test("an application's icon loads from the appicon scheme", async () => {
    // An application no clip came from: the panel has not asked for its icon
    // yet, and a miss is remembered for a minute.
    const icon = await popup.page.screenshot({ clip: { x: 0, y: 0, width: 32, height: 32 } });
    await tavo.send("workspace.install", {
      bundle: "com.example.drawing",
      path: "/Applications/Drawing.app",
      name: "Drawing",
      icon_png: [...icon],
    });
    const loaded = await loadImageIn(popup.page, "http://appicon.localhost/com.example.drawing");
    assert.ok(loaded && loaded.width > 0, JSON.stringify(loaded));
    assert.equal(await loadImageIn(popup.page, "http://appicon.localhost/com.example.missing"), null);
  });

  test("the settings and viewer commands answer and reach the stand-in's services", async () => {
    const settings = await tavo.waitForWindow("settings");
    const config = await invokeIn(settings.page, "get_config");
    assert.equal(config.ok?.hotkey, "Super+Alt+KeyX");
    // Another language would reload every page; another theme does not.
    assert.deepEqual(await invokeIn(settings.page, "set_config", { config: { ...config.ok, theme: "dark" } }), {
      ok: null,
    });
    assert.equal((await invokeIn(popup.page, "get_config")).ok.theme, "dark");

    assert.deepEqual(await invokeIn(settings.page, "set_autostart", { enabled: true }), { ok: null });
    assert.equal((await tavo.send("login_items.describe")).enabled, true);
    await tavo.send("standin.fail", { operation: "login_items.disable", times: 1 });
    const refused = await invokeIn(settings.page, "set_autostart", { enabled: false });
    assert.equal(refused.err, "stand-in failure: login_items.disable");
    assert.deepEqual(await invokeIn(settings.page, "get_autostart"), { ok: true });

    await tavo.send("workspace.appearance", { os_version: [26, 0, 0], reduce_transparency: true });
    assert.deepEqual(await invokeIn(popup.page, "appearance_env"), { ok: { glass: true, reduce_transparency: true } });
    await tavo.send("workspace.running", {
      apps: [
        { name: "beta", bundle: "org.beta", pid: 11 },
        { name: "Agent", bundle: "org.agent", pid: 12, policy: "accessory" },
        { name: "Alpha", bundle: "org.alpha", pid: 13 },
      ],
    });
    assert.deepEqual((await invokeIn(settings.page, "running_apps")).ok, [
      { bundle: "org.alpha", name: "Alpha" },
      { bundle: "org.beta", name: "beta" },
    ]);
    assert.deepEqual((await invokeIn(settings.page, "describe_apps", { bundles: ["com.example.drawing"] })).ok, [
      { bundle: "com.example.drawing", name: "Drawing" },
    ]);
    assert.ok(Array.isArray((await invokeIn(settings.page, "paste_sources")).ok));

    // Asked a second time, a permission opens its System Settings pane.
    await tavo.send("permissions.set", { paste: false, keys: false });
    await invokeIn(settings.page, "request_permission", { permission: "paste" });
    await invokeIn(settings.page, "request_permission", { permission: "paste" });
    const opened = await tavo.send("opener.opened");
    assert.ok(
      opened.some((o) => o.target === "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"),
      JSON.stringify(opened),
    );

    // The viewer page reads its picture; the panel hears it close.
    const viewer = await tavo.waitForWindow("viewer");
    const found = await invokeIn(popup.page, "search", { query: "", scope: { kind: "all" } });
    const picture = found.ok.find((r) => r.kind === "image");
    await tavo.send("hotkey.press", { shortcut: "Super+Alt+KeyX", state: "pressed" });
    await eventually(() => tavo.windows.get("popup")?.info.visible, "the panel to show");
    assert.deepEqual(await invokeIn(popup.page, "show_viewer", { id: picture.id }), { ok: null });
    assert.equal((await invokeIn(viewer.page, "viewer_picture")).ok?.id, picture.id);
    await popup.page.evaluate(async (m) => {
      const keys = await import(m);
      globalThis.__closed = 0;
      await keys.listen("tavo://viewer-closed", () => globalThis.__closed++);
    }, KEYS);
    assert.deepEqual(await invokeIn(popup.page, "hide_viewer"), { ok: null });
    await popup.page.waitForFunction(() => globalThis.__closed === 1);
    assert.deepEqual(await invokeIn(viewer.page, "viewer_picture"), { ok: null });

    assert.deepEqual(await invokeIn(popup.page, "open_image", { id: picture.id }), { ok: null });
    const target = (await tavo.send("opener.opened")).at(-1);
    assert.equal(target.how, "path");
    assert.match(target.target, /opened-pictures\/Tavo \d+x\d+ [0-9a-f]{16}\.png$/);
  });

  test("quit from the page ends the program with status 0", async () => {
    const answer = invokeIn(popup.page, "quit").catch(() => ({ gone: true }));
    assert.equal((await tavo.exited).code, 0);
    // The answer goes out before the loop ends, but the socket may close first.
    const got = await answer;
    if ("ok" in got) assert.equal(got.ok, null);
  });
});
