// The stand-in shell as the pages meet it, in Debian's Chromium: pages load
// under the exact content security policy, commands reach the dispatcher
// only through the checks, and events reach only the windows that listen.

import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { request } from "node:http";
import { after, before, describe, test } from "node:test";
import { eventually, invokeWith, startTavo } from "./driver.mjs";

const POLICY =
  "default-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self' data:; " +
  "img-src 'self' data: appicon: http://appicon.localhost clipimage: http://clipimage.localhost";
// The built keys module, as the program's pages name it.
let KEYS;

// A raw request to the program's port with the headers given as they are.
function raw(port, path, headers) {
  return new Promise((resolveRaw, rejectRaw) => {
    const req = request({ host: "127.0.0.1", port, path, headers });
    req.on("response", (res) => {
      const chunks = [];
      res.on("data", (c) => chunks.push(c));
      res.on("end", () => resolveRaw({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.on("upgrade", (res, socket) => {
      socket.destroy();
      resolveRaw({ status: res.statusCode, headers: res.headers, body: Buffer.alloc(0) });
    });
    req.on("error", rejectRaw);
    req.end();
  });
}

const upgrade = (port, host, origin) =>
  raw(port, "/__channel", {
    Host: host,
    ...(origin ? { Origin: origin } : {}),
    Connection: "Upgrade",
    Upgrade: "websocket",
    "Sec-WebSocket-Key": "dGhlIHNhbXBsZSBub25jZQ==",
    "Sec-WebSocket-Version": "13",
  });

// Runs in a page: calls a command through the keys module's client.
const invokeIn = (page, cmd, args = {}) => invokeWith(page, KEYS, cmd, args);

// Runs in a page: opens a socket of its own and answers how it ended.
const helloIn = (page, hello) =>
  page.evaluate(
    ([h]) =>
      new Promise((resolveHello) => {
        const b = globalThis.__TAVO_SHELL__;
        const ws = new WebSocket(b?.channel ?? "ws://tavo.localhost/__channel");
        const hi = { key: h.key ?? b?.key, window: h.window ?? b?.window };
        ws.onopen = () => {
          ws.send(JSON.stringify({ hello: hi }));
          ws.send(JSON.stringify({ id: 1, cmd: "get_config", args: {} }));
        };
        ws.onmessage = (e) => resolveHello({ message: JSON.parse(e.data) });
        ws.onclose = (e) => resolveHello({ code: e.code, reason: e.reason });
        setTimeout(() => resolveHello({ timeout: true }), 5000);
      }),
    [hello],
  );

describe("stand-in shell in Chromium", () => {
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

  test("pages carry the exact policy with the hash of every script", async () => {
    const response = await popup.page.reload();
    const policy = response.headers()["content-security-policy"];
    const keys = await raw(tavo.port, KEYS, { Host: "tavo.localhost" });
    assert.equal(keys.status, 200);
    assert.equal(keys.headers["content-type"], "text/javascript");
    assert.equal(keys.headers["content-security-policy"], undefined);
    const keysHash = `'sha256-${createHash("sha256").update(keys.body).digest("base64")}'`;
    assert.ok(policy.startsWith(`${POLICY}; script-src 'self' '`), policy);
    assert.ok(policy.includes(keysHash), policy);
    const hashes = policy.split("; ").find((d) => d.startsWith("script-src")).split(" ").slice(2);
    assert.equal(hashes.length, 8, policy);
    assert.ok(hashes.every((h) => /^'sha256-[A-Za-z0-9+/]{43}='$/.test(h)), policy);
    for (const page of ["/settings.html", "/guard.html", "/viewer.html"]) {
      const r = await raw(tavo.port, page, { Host: "tavo.localhost" });
      assert.equal(r.headers["content-security-policy"], policy, page);
    }
  });

  test("the policy is in force and the page's scripts run without console errors", async () => {
    const page = popup.page;
    const errors = [];
    page.on("console", (m) => m.type() === "error" && errors.push(m.text()));
    page.on("pageerror", (e) => errors.push(String(e)));
    await page.reload();
    await page.waitForSelector("#app .panel");
    const loaded = await page.evaluate(async (m) => typeof (await import(m)).invoke, KEYS);
    assert.equal(loaded, "function");
    assert.deepEqual(errors, []);
    const ran = await page.evaluate(() => {
      const s = document.createElement("script");
      s.textContent = "globalThis.__inline = true;";
      document.head.append(s);
      return globalThis.__inline === true;
    });
    assert.equal(ran, false, "an inline script must not run");
    assert.ok(errors.some((e) => e.includes("Content Security Policy")), errors.join("\n"));
  });

  test("search and list_collections answer over the channel", async () => {
    const rows = await invokeIn(popup.page, "search", { query: "", scope: { kind: "all" } });
    assert.ok(Array.isArray(rows.ok), JSON.stringify(rows));
    const lists = await invokeIn(popup.page, "list_collections");
    assert.deepEqual(lists, { ok: [] });
    const bad = await invokeIn(popup.page, "search", { query: 5 });
    assert.match(bad.err, /^invalid args `query` for command `search`: /);
  });

  test("each window calls only what it is granted", async () => {
    const guard = await tavo.createWindow({ label: "guard", page: "guard.html", width: 340, height: 120 });
    assert.deepEqual(await invokeIn(guard.page, "paste", { id: 1 }), { err: "Command paste not allowed by ACL" });
    assert.deepEqual(await invokeIn(guard.page, "search", { query: "" }), { err: "Command search not allowed by ACL" });
    assert.deepEqual(await invokeIn(popup.page, "guard_view"), { err: "Command guard_view not allowed by ACL" });
    assert.deepEqual(await invokeIn(popup.page, "no_such_command"), {
      err: "Command no_such_command not allowed by ACL",
    });
    // Granted to the guard card, but not built yet or built: never refused by the table.
    const view = await invokeIn(guard.page, "guard_view");
    assert.ok(!String(view.err ?? "").includes("not allowed"), JSON.stringify(view));
  });

  test("a wrong key, an unknown window, a foreign origin and a host with a port are refused", async () => {
    assert.deepEqual(await helloIn(popup.page, { key: "x".repeat(20) }), { code: 1008, reason: "invalid invoke key" });
    assert.deepEqual(await helloIn(popup.page, { window: "0".repeat(32) }), { code: 1008, reason: "unknown window" });
    // The right key and token pass on to the call.
    assert.equal((await helloIn(popup.page, {})).message?.id, 1);

    // A page of no origin of ours cannot even open the channel.
    const stranger = await tavo.context.newPage();
    try {
      const ended = await helloIn(stranger, { key: tavo.key, window: popup.info.token });
      assert.equal(ended.code, 1006);
    } finally {
      await stranger.close();
    }
    assert.equal((await upgrade(tavo.port, "tavo.localhost", "http://tavo.localhost")).status, 101);
    assert.equal((await upgrade(tavo.port, "tavo.localhost", "http://evil.localhost")).status, 403);
    assert.equal((await upgrade(tavo.port, "tavo.localhost", undefined)).status, 403);
    assert.equal((await upgrade(tavo.port, `tavo.localhost:${tavo.port}`, "http://tavo.localhost")).status, 403);
    assert.equal((await raw(tavo.port, "/", { Host: `tavo.localhost:${tavo.port}` })).status, 403);
    assert.equal((await raw(tavo.port, "/", { Host: "localhost" })).status, 403);
  });

  test("events reach only the windows that listen", async () => {
    const guard = await tavo.waitForWindow("guard");
    await popup.page.evaluate(async (m) => {
      const keys = await import(m);
      globalThis.__seen = [];
      globalThis.__stop = await keys.listen("tavo://changed", (e) => globalThis.__seen.push(e));
    }, KEYS);
    // The guard card's own socket, listening to nothing: everything it gets is recorded.
    await guard.page.evaluate(
      () =>
        new Promise((ready) => {
          const b = globalThis.__TAVO_SHELL__;
          const ws = new WebSocket(b.channel);
          globalThis.__raw = [];
          globalThis.__ws = ws;
          ws.onopen = () => {
            ws.send(JSON.stringify({ hello: { key: b.key, window: b.window } }));
            ready();
          };
          ws.onmessage = (e) => globalThis.__raw.push(JSON.parse(e.data));
        }),
    );
    await tavo.send("emit", { event: "tavo://changed", payload: { n: 1 } });
    await tavo.send("emit", { event: "tavo://changed", payload: { n: 2 }, window: "guard" });
    await popup.page.waitForFunction(() => globalThis.__seen.length >= 1);
    const guardSaw = await guard.page.evaluate(
      () =>
        new Promise((done) => {
          globalThis.__ws.send(JSON.stringify({ id: 9, cmd: "get_config", args: {} }));
          const wait = () => (globalThis.__raw.some((m) => m.id === 9) ? done(globalThis.__raw) : setTimeout(wait, 20));
          wait();
        }),
    );
    assert.deepEqual(guardSaw.map((m) => m.event ?? `reply ${m.id}`), ["reply 9"]);
    assert.deepEqual(await popup.page.evaluate(() => globalThis.__seen), [{ event: "tavo://changed", payload: { n: 1 } }]);
    // After unlistening nothing more arrives.
    await popup.page.evaluate(() => globalThis.__stop());
    await tavo.send("emit", { event: "tavo://changed", payload: { n: 3 } });
    await invokeIn(popup.page, "get_config");
    assert.equal(await popup.page.evaluate(() => globalThis.__seen.length), 1);
  });

  test("the control channel plays the rest of the system", async () => {
    const first = await tavo.send("pasteboard.copy_text", { text: "from another app" });
    const second = await tavo.send("pasteboard.copy_text", { text: "and again" });
    assert.equal(second, first + 1);
    assert.equal(await tavo.send("workspace.frontmost", { app: { name: "Terminal", bundle: "com.apple.Terminal" } }), null);
    await assert.rejects(tavo.send("no.such.input"), /unknown control operation no.such.input/);
    await assert.rejects(tavo.send("window.create", { spec: { label: "popup", page: "index.html" } }), /exists/);
  });

  test("pages stay on the program's own pages and open no windows", async () => {
    const page = popup.page;
    await page.goto("http://tavo.localhost/index.html");
    await page.evaluate(() => {
      location.href = "https://example.com/";
    });
    await page.waitForTimeout(300);
    assert.equal(page.url(), "http://tavo.localhost/index.html");
    const before = tavo.context.pages().length;
    const refused = tavo.popupsRefused ?? 0;
    await page.evaluate(() => window.open("http://tavo.localhost/settings.html"));
    // The page it opened goes again: counted once it is closed.
    await eventually(() => (tavo.popupsRefused ?? 0) === refused + 1 && tavo.context.pages().length === before, "the opened page to go");
    await page.goto("http://tavo.localhost/settings.html#general");
    assert.equal(page.url(), "http://tavo.localhost/settings.html#general");
    await page.goto("http://tavo.localhost/index.html");
  });
});
