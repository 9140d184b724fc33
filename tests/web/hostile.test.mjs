// The real program against a hostile local process and an unlucky user:
// raw WebSocket and HTTP clients on loopback, a file-descriptor limit, a
// data folder that cannot be made, and a quit that must leave the history
// whole. Every probe is bounded in time and size.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { connect } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { defaultBinary, eventually, startTavo } from "./driver.mjs";

const DATA = join("Library", "Application Support", "ch.delmora.tavo");

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `probe` until it answers a truthy value.
// A WebSocket client written out by hand, so that it can send what no
// browser would: frames of any size and content, before or without a hello.
class RawSocket {
  static open(port, { host = "tavo.localhost", origin = "http://tavo.localhost" } = {}) {
    return new Promise((resolveOpen, rejectOpen) => {
      const socket = connect({ host: "127.0.0.1", port });
      const ws = new RawSocket(socket);
      let head = Buffer.alloc(0);
      const onData = (chunk) => {
        head = Buffer.concat([head, chunk]);
        const end = head.indexOf("\r\n\r\n");
        if (end < 0) return;
        socket.off("data", onData);
        const status = Number(head.subarray(0, end).toString().split(" ")[1]);
        if (status !== 101) return rejectOpen(new Error(`upgrade answered ${status}`));
        ws._take(head.subarray(end + 4));
        socket.on("data", (c) => ws._take(c));
        resolveOpen(ws);
      };
      socket.on("data", onData);
      socket.on("error", rejectOpen);
      socket.write(
        `GET /__channel HTTP/1.1\r\nHost: ${host}\r\nOrigin: ${origin}\r\nConnection: Upgrade\r\n` +
          "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
      );
    });
  }

  constructor(socket) {
    this.socket = socket;
    this.buffer = Buffer.alloc(0);
    this.messages = [];
    this.closed = null; // {code, reason} or {code: null} when the connection just ended
    this.waiters = [];
    socket.on("close", () => this._end({ code: null }));
    socket.on("error", () => {});
  }

  _end(how) {
    if (!this.closed) this.closed = how;
    this._wake();
  }

  _wake() {
    for (const w of this.waiters.splice(0)) w();
  }

  _take(chunk) {
    this.buffer = Buffer.concat([this.buffer, chunk]);
    for (;;) {
      if (this.buffer.length < 2) return;
      const opcode = this.buffer[0] & 0x0f;
      let length = this.buffer[1] & 0x7f;
      let at = 2;
      if (length === 126) {
        if (this.buffer.length < 4) return;
        length = this.buffer.readUInt16BE(2);
        at = 4;
      } else if (length === 127) {
        if (this.buffer.length < 10) return;
        length = Number(this.buffer.readBigUInt64BE(2));
        at = 10;
      }
      if (this.buffer.length < at + length) return;
      const payload = this.buffer.subarray(at, at + length);
      this.buffer = this.buffer.subarray(at + length);
      if (opcode === 1) this.messages.push(JSON.parse(payload.toString()));
      if (opcode === 8) this._end({ code: payload.length >= 2 ? payload.readUInt16BE(0) : 1005, reason: payload.subarray(2).toString() });
      this._wake();
    }
  }

  // Sends one masked text frame; resolves once it left (or the socket went).
  send(text) {
    const payload = Buffer.from(text);
    const n = payload.length;
    const header = n < 126 ? Buffer.alloc(2) : n < 65536 ? Buffer.alloc(4) : Buffer.alloc(10);
    header[0] = 0x81;
    if (n < 126) header[1] = 0x80 | n;
    else if (n < 65536) {
      header[1] = 0x80 | 126;
      header.writeUInt16BE(n, 2);
    } else {
      header[1] = 0x80 | 127;
      header.writeBigUInt64BE(BigInt(n), 2);
    }
    const mask = randomBytes(4);
    for (let i = 0; i < n; i++) payload[i] ^= mask[i & 3];
    return new Promise((done) => this.socket.write(Buffer.concat([header, mask, payload]), () => done()));
  }

  hello(key, token) {
    return this.send(JSON.stringify({ hello: { key, window: token } }));
  }

  // The answer to call `id`, or the way the socket ended.
  async call(id, cmd, args = {}) {
    await this.send(JSON.stringify({ id, cmd, args }));
    return this.answer(id);
  }

  async answer(id, timeoutMs = 10000) {
    await this._until(() => this.messages.some((m) => m.id === id) || this.closed, timeoutMs);
    const m = this.messages.find((x) => x.id === id);
    if (!m) throw new Error(`no answer to ${id}: ${JSON.stringify(this.closed)}`);
    return m;
  }

  // Resolves with how the socket ended, or null when it is still open after `timeoutMs`.
  async ended(timeoutMs) {
    await this._until(() => this.closed, timeoutMs);
    return this.closed;
  }

  _until(test, timeoutMs) {
    return new Promise((done) => {
      const check = () => {
        if (test()) {
          clearTimeout(timer);
          return done();
        }
        this.waiters.push(check);
      };
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w !== check);
        done();
      }, timeoutMs);
      check();
    });
  }

  destroy() {
    this.socket.destroy();
  }
}

const nestedArrays = (depth) => "[".repeat(depth) + "]".repeat(depth);

function wideObject(keys) {
  const parts = ['{"id":1,"cmd":"history_saved"'];
  for (let i = 0; i < keys; i++) parts.push(`"k${i}":0`);
  return parts.join(",") + "}";
}

// The program with the driver's control channel on fd 3 and its standard
// error stream kept, for probes that need neither a browser nor the driver's
// start-up checks.
function spawnTavo(home, { shellPrefix } = {}) {
  const binary = defaultBinary();
  const [cmd, args] = shellPrefix ? ["/bin/sh", ["-c", `${shellPrefix} && exec "$0"`, binary]] : [binary, []];
  const child = spawn(cmd, args, {
    env: { ...process.env, HOME: home, TAVO_STANDIN_CONTROL_FD: "3" },
    stdio: ["ignore", "ignore", "pipe", "pipe"],
  });
  const run = { child, stderr: "", messages: [], exited: null };
  run.exit = new Promise((r) => child.on("exit", (code, signal) => r((run.exited = { code, signal }))));
  child.stderr.on("data", (c) => (run.stderr += c));
  let pending = "";
  child.stdio[3].on("data", (c) => {
    pending += c;
    for (let nl = pending.indexOf("\n"); nl >= 0; nl = pending.indexOf("\n")) {
      run.messages.push(JSON.parse(pending.slice(0, nl)));
      pending = pending.slice(nl + 1);
    }
  });
  child.stdio[3].on("error", () => {});
  let nextId = 1;
  run.send = (op, fields = {}) => {
    const id = 1000 + nextId++;
    child.stdio[3].write(JSON.stringify({ ...fields, op, id }) + "\n");
    return eventually(() => run.messages.find((m) => m.type === "reply" && m.id === id), `reply to ${op}`).then((m) => {
      if ("err" in m) throw new Error(m.err);
      return m.ok;
    });
  };
  run.ready = () => eventually(() => run.messages.find((m) => m.type === "ready"), "the program to be ready", 20000);
  run.window = (label) =>
    eventually(() => run.messages.find((m) => m.type === "window" && m.window?.label === label)?.window, `window ${label}`, 20000);
  run.stop = async () => {
    if (run.exited) return run.exited;
    run.child.kill("SIGKILL");
    return run.exit;
  };
  return run;
}

// CPU seconds the process has used (user and system).
function cpuSeconds(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
  return (Number(fields[11]) + Number(fields[12])) / 100; // utime, stime in clock ticks
}

function httpGet(port, path) {
  return new Promise((done, fail) => {
    const socket = connect({ host: "127.0.0.1", port });
    let data = "";
    socket.on("data", (c) => (data += c));
    socket.on("end", () => done(data));
    socket.on("error", fail);
    socket.write(`GET ${path} HTTP/1.1\r\nHost: tavo.localhost\r\nConnection: close\r\n\r\n`);
  });
}

describe("the channel against a hostile local process", () => {
  let tavo;
  let token;
  let home;

  before(async () => {
    home = mkdtempSync(join(tmpdir(), "tavo-hostile-"));
    // Concealed copies go after two seconds instead of twenty: the same
    // path, sooner.
    mkdirSync(join(home, DATA), { recursive: true });
    writeFileSync(join(home, DATA, "config.json"), JSON.stringify({ capture: { concealed_ttl_secs: 2 } }));
    tavo = await startTavo({ browser: false, home });
    token = (await tavo.waitForWindow("popup")).info.token;
  });

  after(async () => {
    const status = await tavo?.close();
    rmSync(home, { recursive: true, force: true });
    assert.equal(status?.code, 0);
  });

  const signedIn = async () => {
    const ws = await RawSocket.open(tavo.port);
    await ws.hello(tavo.key, token);
    return ws;
  };

  test("a frame bigger than a hello, before the hello, is cut off unread", async () => {
    for (const frame of [nestedArrays(100000), wideObject(80000)]) {
      const ws = await RawSocket.open(tavo.port);
      await ws.send(frame);
      const how = await ws.ended(5000);
      ws.destroy();
      assert.ok(how, "the socket is closed");
      if (how.code !== null) assert.equal(how.code, 1009); // message too big
    }
    assert.equal(tavo.child.exitCode, null, "the program lives");
    const ws = await signedIn();
    assert.deepEqual(await ws.call(1, "history_saved"), { id: 1, ok: true });
    ws.destroy();
  });

  // How fast a wide frame is read is the strict-JSON benchmark's matter.
  test("after the hello a deep frame is dropped and a wide one answered", async () => {
    const ws = await signedIn();
    await ws.send(nestedArrays(100000));
    await ws.send(wideObject(80000));
    assert.deepEqual(await ws.answer(1), { id: 1, ok: true });
    assert.equal(ws.closed, null);
    ws.destroy();
  });

  test("a socket that never says hello is closed within seconds", async () => {
    const ws = await RawSocket.open(tavo.port);
    const how = await ws.ended(9000);
    ws.destroy();
    assert.ok(how, "closed without a hello");
  });

  test("a concealed copy shows masked and leaves on time, from the history and the pasteboard", async () => {
    const ws = await signedIn();
    await tavo.send("workspace.frontmost", { app: { name: "Vault", bundle: "com.example.vault", pid: 91 } });
    await tavo.send("pasteboard.copy", {
      items: [{ "public.utf8-plain-text": "correct horse battery", "org.nspasteboard.ConcealedType": "" }],
    });
    let id = 10;
    const rows = async () => (await ws.call(id++, "search", { query: "", scope: { kind: "all" } })).ok ?? [];
    const row = await eventually(async () => (await rows()).find((r) => r.secret === "concealed"), "the concealed row");
    assert.ok(!JSON.stringify(row).includes("correct horse"), `masked: ${JSON.stringify(row)}`);
    assert.ok(row.expires_at > Date.now() && row.expires_at <= Date.now() + 2000, "it goes in two seconds");

    await eventually(async () => !(await rows()).some((r) => r.secret === "concealed"), "the row to leave", 6000);
    // The pasteboard is cleared right after the row went.
    await eventually(
      async () => !JSON.stringify((await tavo.send("pasteboard.read")).items).includes("correct horse"),
      "the pasteboard to be cleared",
      2000,
    );
    ws.destroy();
  });

  test("the copy operation reads any pasteboard types and refuses what it cannot read", async () => {
    await assert.rejects(tavo.send("pasteboard.copy", { items: [{ "public.png": 7 }] }));
    await assert.rejects(tavo.send("pasteboard.copy", {}));
    const count = await tavo.send("pasteboard.copy", {
      items: [{ "public.utf8-plain-text": "x", "org.nspasteboard.TransientType": "" }, { "public.png": { base64: "iVBORw==" } }],
    });
    const board = await tavo.send("pasteboard.read");
    assert.equal(board.change_count, count);
    assert.deepEqual(board.items, [
      { "public.utf8-plain-text": "x", "org.nspasteboard.TransientType": "" },
      { "public.png": { base64: "iVBORw==" } },
    ]);
  });
});

describe("the program in trouble", () => {
  const homes = [];
  const newHome = () => {
    const home = mkdtempSync(join(tmpdir(), "tavo-hostile-"));
    homes.push(home);
    return home;
  };
  after(() => {
    for (const h of homes) rmSync(h, { recursive: true, force: true });
  });

  test("quit leaves the copies in tavo.db itself, with no log beside it", async () => {
    const home = newHome();
    const run = spawnTavo(home);
    try {
      await run.ready();
      const ws = await RawSocket.open(run.messages.find((m) => m.type === "ready").port);
      await ws.hello(run.messages.find((m) => m.type === "ready").key, (await run.window("popup")).token);
      let id = 1;
      const search = async () => (await ws.call(id++, "search", { query: "kept copy", scope: { kind: "all" } })).ok ?? [];
      // One at a time, as a person copies: the watcher sees each.
      for (let i = 0; i < 5; i++) {
        await run.send("pasteboard.copy_text", { text: `kept copy ${i}` });
        await eventually(async () => (await search()).length === i + 1, `copy ${i} in the history`);
      }
      ws.destroy();
      await run.send("quit").catch(() => {});
      assert.equal((await run.exit).code, 0);
    } finally {
      await run.stop();
    }
    const wal = join(home, DATA, "tavo.db-wal");
    assert.ok(!existsSync(wal) || statSync(wal).size === 0, "the log was emptied into the file");

    // The next start reads them from the file.
    rmSync(wal, { force: true });
    rmSync(join(home, DATA, "tavo.db-shm"), { force: true });
    const again = spawnTavo(home);
    try {
      const ready = await again.ready();
      const ws = await RawSocket.open(ready.port);
      await ws.hello(ready.key, (await again.window("popup")).token);
      const rows = (await ws.call(1, "search", { query: "kept copy", scope: { kind: "all" } })).ok;
      assert.equal(rows.length, 5);
      ws.destroy();
    } finally {
      await again.stop();
    }
  });

  test("a start-up failure's alert reaches the terminal and the driver", async () => {
    const home = newHome();
    // The data folder cannot be made under a regular file (even for root).
    mkdirSync(join(home, "Library"), { recursive: true });
    writeFileSync(join(home, "Library", "Application Support"), "not a folder");
    const run = spawnTavo(home);
    const status = await Promise.race([run.exit, sleep(15000).then(() => null)]);
    await run.stop();
    assert.equal(status?.code, 1);
    assert.match(run.stderr, /alert: Tavo can’t start/);
    const alert = run.messages.find((m) => m.type === "alert");
    assert.equal(alert?.message, "Tavo can’t start");
    assert.match(alert.informative, /Make sure this folder can be written to/);
    assert.deepEqual(alert.buttons, ["OK"]);
  });

  test("a history file that does not open is announced as not saved", async () => {
    const home = newHome();
    mkdirSync(join(home, DATA), { recursive: true });
    writeFileSync(join(home, DATA, "tavo.db"), "this is not a database, only damage ".repeat(200));
    const run = spawnTavo(home);
    try {
      const ready = await run.ready();
      const ws = await RawSocket.open(ready.port);
      await ws.hello(ready.key, (await run.window("popup")).token);
      assert.deepEqual(await ws.call(1, "history_saved"), { id: 1, ok: false });
      ws.destroy();
    } finally {
      await run.stop();
    }
  });

  test("out of file descriptors, idle connections neither spin the program nor keep a page waiting long", async (t) => {
    const home = newHome();
    // macOS's default limit.
    const run = spawnTavo(home, { shellPrefix: "ulimit -n 256" });
    const idle = [];
    try {
      const ready = await run.ready();
      await run.window("popup");
      for (let i = 0; i < 400; i++) {
        const s = connect({ host: "127.0.0.1", port: ready.port });
        s.on("error", () => {});
        idle.push(s);
      }
      await sleep(1000);
      const before = cpuSeconds(run.child.pid);
      await sleep(2000);
      const used = cpuSeconds(run.child.pid) - before;
      assert.ok(used < 1.0, `the program used ${used.toFixed(2)} s of CPU in 2 s`);

      const started = Date.now();
      const page = await Promise.race([httpGet(ready.port, "/"), sleep(30000).then(() => "")]);
      assert.match(page, /^HTTP\/1\.1 200/, "the page is served");
      t.diagnostic(`CPU ${used.toFixed(2)} s in 2 s; page served after ${Date.now() - started} ms`);
      assert.ok(Date.now() - started < 20000, `served after ${Date.now() - started} ms`);
    } finally {
      for (const s of idle) s.destroy();
      await run.stop();
    }
  });
});
