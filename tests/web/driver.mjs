// The page driver of the stand-in shell. It starts the program with its end
// of the control channel (a socket pair on file descriptor 3, so only this
// driver can steer the program), follows the windows the program announces
// there, and shows each window as one Chromium page with the bridge object
// __TAVO_SHELL__ injected before any page script runs. The same driver
// serves the browser tests and the README's run command.
//
// Chromium is Debian's (/usr/bin/chromium); no browser is ever downloaded.
// The names tavo.localhost, clipimage.localhost and appicon.localhost are
// mapped to the program's loopback port, so pages load from
// http://tavo.localhost/ under the program's content security policy.

import { spawn } from "node:child_process";
import { request } from "node:http";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = resolve(here, "..", "..");

export const chromiumPath = process.env.TAVO_CHROMIUM ?? "/usr/bin/chromium";

export function defaultBinary() {
  return process.env.TAVO_BINARY ?? join(repoRoot, "build", "desktop", "tavo");
}

// Starts the program and a browser. Options: binary, home (a HOME for the
// program; a fresh temporary one by default), headless (default true), log
// (a function for the driver's own messages), guardNavigation (default true),
// browser (default true; false follows the windows without opening pages),
// contextOptions (more options of the browser context, such as timezoneId).
export async function startTavo(options = {}) {
  const home = options.home ?? mkdtempSync(join(tmpdir(), "tavo-home-"));
  const ownHome = !options.home;
  const child = spawn(options.binary ?? defaultBinary(), [], {
    env: { ...process.env, HOME: home, TAVO_STANDIN_CONTROL_FD: "3" },
    stdio: ["ignore", "inherit", "inherit", "pipe"],
  });
  const tavo = new Tavo(child, home, ownHome, options);
  try {
    await tavo._start();
  } catch (e) {
    await tavo.close();
    throw e;
  }
  return tavo;
}

class Tavo {
  constructor(child, home, ownHome, options) {
    this.child = child;
    this.home = home;
    this.ownHome = ownHome;
    this.options = options;
    this.windows = new Map(); // label -> {info, page, ready}
    this.sessions = new WeakMap(); // page -> {session, transparent}: the DevTools session of its window's attributes
    this.pending = new Map(); // control id -> {resolve, reject}
    this.waiters = [];
    this.messages = [];
    this.nextId = 1;
    this.exited = new Promise((resolveExit) => child.on("exit", (code, signal) => resolveExit({ code, signal })));
    this.exitStatus = null;
    this.exited.then((s) => (this.exitStatus = s));
    this.control = child.stdio[3];
    this._readControl();
  }

  log(text) {
    if (this.options.log) this.options.log(text);
  }

  _readControl() {
    let buffered = "";
    this.control.setEncoding("utf8");
    this.control.on("data", (chunk) => {
      buffered += chunk;
      for (let nl = buffered.indexOf("\n"); nl >= 0; nl = buffered.indexOf("\n")) {
        const line = buffered.slice(0, nl);
        buffered = buffered.slice(nl + 1);
        let message;
        try {
          message = JSON.parse(line);
        } catch {
          continue;
        }
        this._onMessage(message);
      }
    });
    this.control.on("error", () => {});
  }

  _onMessage(message) {
    this.messages.push(message);
    if (message.type === "reply") {
      const call = this.pending.get(message.id);
      if (call) {
        this.pending.delete(message.id);
        if ("err" in message) call.reject(new Error(message.err));
        else call.resolve(message.ok);
      }
    } else if (message.type === "ready") {
      this.ready = message;
    } else if (message.type === "window") {
      this.windowChanges = (this.windowChanges ?? Promise.resolve()).then(() =>
        this._onWindow(message.change, message.window).catch((e) => this.log(`window ${message.change}: ${e}`)),
      );
    }
    for (const w of this.waiters.slice()) w();
  }

  // Resolves when `test()` answers a truthy value (checked at each message).
  // Starting the program and a browser can take long on a busy machine: the
  // wait is generous, it only bounds a program that never gets there.
  _until(test, what, timeoutMs = 45000) {
    return new Promise((resolveWait, rejectWait) => {
      const check = () => {
        const value = test();
        if (value) {
          clearTimeout(timer);
          this.waiters = this.waiters.filter((w) => w !== check);
          resolveWait(value);
        }
      };
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w !== check);
        rejectWait(new Error(`timed out waiting for ${what}`));
      }, timeoutMs);
      this.waiters.push(check);
      check();
    });
  }

  async _start() {
    const exitedEarly = this.exited.then((s) => {
      throw new Error(`the program ended before it was ready (${JSON.stringify(s)})`);
    });
    await Promise.race([this._until(() => this.ready, "the program"), exitedEarly]);
    this.port = this.ready.port;
    this.key = this.ready.key;
    this.assets = await this._pageAssets();
    if (this.options.browser === false) return;
    this.userDataDir = mkdtempSync(join(tmpdir(), "tavo-chromium-"));
    const headless = this.options.headless ?? true;
    this.context = await chromium.launchPersistentContext(this.userDataDir, {
      executablePath: chromiumPath,
      headless,
      viewport: null,
      ...this.options.contextOptions,
      args: [
        "--no-sandbox",
        `--host-resolver-rules=MAP *.localhost 127.0.0.1:${this.port}`,
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
      ],
    });
    // A page may not open windows: a page opened by another page goes.
    this.context.on("page", async (page) => {
      if (await page.opener().catch(() => null)) {
        this.popupsRefused = (this.popupsRefused ?? 0) + 1;
        await page.close().catch(() => {});
      }
    });
    // Windows announced before the browser was up open now.
    for (const w of this.waiters.slice()) w();
  }

  // The addresses of the built modules and stylesheets by name ("keys" ->
  // "/assets/keys-….js", "keys.css" -> "/assets/keys-….css"), as the
  // program's own pages name them.
  async _pageAssets() {
    const assets = {};
    for (const page of ["/index.html", "/settings.html", "/guard.html", "/viewer.html"]) {
      const html = await this.fetchText(page);
      for (const m of html.matchAll(/\/assets\/([a-z]+)-[\w-]{8}\.(js|css)/g)) {
        assets[m[2] === "js" ? m[1] : `${m[1]}.css`] = m[0];
      }
    }
    return assets;
  }

  // A page-origin request straight to the program: {status, headers, body}.
  fetchRaw(path, headers = {}) {
    return new Promise((resolveRaw, rejectRaw) => {
      const req = request({ host: "127.0.0.1", port: this.port, path, headers: { Host: "tavo.localhost", ...headers } });
      req.on("response", (res) => {
        const chunks = [];
        res.on("data", (c) => chunks.push(c));
        res.on("end", () => resolveRaw({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
      });
      req.on("error", rejectRaw);
      req.end();
    });
  }

  async fetchText(path) {
    return (await this.fetchRaw(path)).body.toString("utf8");
  }

  bridgeFor(info) {
    return {
      key: this.key,
      window: info.token,
      channel: this.ready.channel,
      schemes: this.ready.schemes,
    };
  }

  async _onWindow(change, info) {
    if (this.options.browser === false) {
      if (change === "closed") this.windows.delete(info.label);
      else this.windows.set(info.label, { info, page: null, ready: true });
      for (const w of this.waiters.slice()) w();
      return;
    }
    // A window announced while the browser still starts waits for it as long
    // as a start may take on a busy machine; giving up would lose the window.
    if (!this.context) await this._until(() => this.context, "the browser", 120000);
    const known = this.windows.get(info.label);
    if (change === "created") {
      const entry = { info, page: null };
      this.windows.set(info.label, entry);
      entry.page = await this.openPage(info);
      entry.ready = true;
      for (const w of this.waiters.slice()) w();
      return;
    }
    if (!known) return;
    known.info = info;
    if (change !== "closed" && known.page) await this.applyWindow(known.page, info);
    if (change === "closed") {
      this.windows.delete(info.label);
      known.closing = true;
      await known.page?.close().catch(() => {});
    } else if (change === "navigated") {
      await known.page?.goto(info.url).catch(() => {});
    } else if ((change === "shown" || change === "focused") && known.page) {
      await known.page.bringToFront().catch(() => {});
    }
  }

  // What the window's attributes mean for its page: the content size, and
  // no background of its own in a transparent window, so that only what
  // the page draws shows.
  async applyWindow(page, info) {
    const width = Math.max(1, Math.round(info.width));
    const height = Math.max(1, Math.round(info.height));
    const size = page.viewportSize();
    if (!size || size.width !== width || size.height !== height) {
      await page.setViewportSize({ width, height }).catch(() => {});
    }
    // The window's appearance is the page's colour scheme; the system's
    // (null) is the browser's own. Only a change is applied, so that a test
    // may choose a scheme itself.
    const theme = info.theme ?? null;
    const themes = (this.themes ??= new WeakMap());
    if (themes.has(page) ? themes.get(page) !== theme : theme !== null) {
      await page.emulateMedia({ colorScheme: theme }).catch(() => {});
    }
    themes.set(page, theme);
    // The session stays open: the override lasts as long as it does.
    const transparent = info.transparent === true;
    let cdp = this.sessions.get(page);
    if (cdp?.transparent === transparent) return;
    if (!cdp) {
      cdp = { session: await this.context.newCDPSession(page), transparent: null };
      this.sessions.set(page, cdp);
    }
    cdp.transparent = transparent;
    await cdp.session
      .send("Emulation.setDefaultBackgroundColorOverride", transparent ? { color: { r: 0, g: 0, b: 0, a: 0 } } : {})
      .catch(() => {});
  }

  // One page showing the window, with the bridge injected and the window's
  // navigation guard asked before each navigation of its main frame.
  async openPage(info) {
    const page = await this.context.newPage();
    await this.applyWindow(page, info);
    const entry = this.windows.get(info.label);
    if (entry) entry.page = page;
    await page.addInitScript((bridge) => {
      Object.defineProperty(globalThis, "__TAVO_SHELL__", { value: Object.freeze(bridge), enumerable: false });
    }, this.bridgeFor(info));
    // Benchmarks may leave the guard out: request interception slows every
    // request of the page, the channel's included.
    if (this.options.guardNavigation !== false) await page.route("**/*", async (route) => {
      const request = route.request();
      if (request.isNavigationRequest() && request.frame() === page.mainFrame()) {
        const answer = await this.send("navigate", { label: info.label, url: request.url() }).catch(() => null);
        if (!answer?.allow) return route.abort("aborted");  // no error page: the page stays
      }
      return route.continue();
    });
    // With a display, a person focuses windows: the program hears of it.
    // (Headless pages all count as focused, so nothing is reported there.)
    if (this.options.headless === false) {
      await page.exposeBinding("__tavoWindowFocus", (_source, focused) => {
        this.send("window.focus", { label: info.label, focused: focused === true }).catch(() => {});
      });
      await page.addInitScript(() => {
        addEventListener("focus", () => globalThis.__tavoWindowFocus?.(true));
        addEventListener("blur", () => globalThis.__tavoWindowFocus?.(false));
      });
    }
    page.on("close", () => {
      const current = this.windows.get(info.label);
      if (current && current.page === page && !current.closing) this.send("window.close", { label: info.label }).catch(() => {});
    });
    await page.goto(info.url).catch((e) => this.log(`load ${info.url}: ${e}`));
    return page;
  }

  // Sends a control operation and resolves with its answer.
  send(op, fields = {}) {
    const id = this.nextId++;
    return new Promise((resolveSend, rejectSend) => {
      this.pending.set(id, { resolve: resolveSend, reject: rejectSend });
      this.control.write(JSON.stringify({ ...fields, op, id }) + "\n");
    });
  }

  // The window's entry once its page has loaded.
  async waitForWindow(label, timeoutMs = 45000) {
    return this._until(() => {
      const w = this.windows.get(label);
      return w?.ready ? w : null;
    }, `window ${label}`, timeoutMs);
  }

  // Creates a window as the program builds one (tests).
  async createWindow(spec) {
    await this.send("window.create", { spec });
    return this.waitForWindow(spec.label);
  }

  async close() {
    if (this.child.exitCode === null && this.child.signalCode === null) {
      await this.send("quit").catch(() => {});
      const timer = setTimeout(() => this.child.kill("SIGKILL"), 5000);
      await this.exited;
      clearTimeout(timer);
    }
    if (this.context) await this.context.close().catch(() => {});
    if (this.userDataDir) rmSync(this.userDataDir, { recursive: true, force: true });
    if (this.ownHome) rmSync(this.home, { recursive: true, force: true });
    this.control.destroy();
    return this.exitStatus;
  }
}

// Waits until `probe` answers something truthy and answers it; fails after
// `timeoutMs` naming `what`.
export async function eventually(probe, what, timeoutMs = 10000) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Calls a command from inside a page through its own channel client (the
// built keys module at `keysUrl`): {ok: answer} or {err: error}.
export const invokeWith = (page, keysUrl, cmd, args = {}) =>
  page.evaluate(
    async ([m, c, a]) => {
      const keys = await import(m);
      try {
        return { ok: await keys.invoke(c, a) };
      } catch (e) {
        return { err: e };
      }
    },
    [keysUrl, cmd, args],
  );
