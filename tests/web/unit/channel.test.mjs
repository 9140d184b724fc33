// The command-channel client of the keys module against a shell played by
// the test: a WebSocket stand-in whose every answer the test gives by hand,
// so that a registration can be held on its way, fail, or meet a socket
// that closes. The shell side keeps what the stand-in web shell keeps: the
// events that this socket listens to, and an event goes out only to a
// socket that listens to it.

import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { loadModuleInstance } from "./modules.mjs";

const LISTEN = "event:listen";
const UNLISTEN = "event:unlisten";

class FakeSocket {
  static CONNECTING = 0;
  static OPEN = 1;
  static CLOSING = 2;
  static CLOSED = 3;

  constructor(shell, url) {
    this.shell = shell;
    this.url = url;
    this.readyState = FakeSocket.CONNECTING;
    this.requests = []; // {id, cmd, args}, in the order sent
    this.listening = new Set();
    shell.sockets.push(this);
  }

  send(text) {
    const message = JSON.parse(text);
    if (message.hello) return;
    this.requests.push(message);
  }

  // The shell's side.
  open() {
    this.readyState = FakeSocket.OPEN;
    this.onopen?.({});
  }

  // Answers the oldest unanswered request of that name (and event).
  answer(cmd, reply = { ok: null }, event = undefined) {
    const request = this.requests.find((r) => !r.answered && r.cmd === cmd && (event === undefined || r.args.event === event));
    assert.ok(request, `a ${cmd} ${event ?? ""} to answer`);
    request.answered = true;
    if ("ok" in reply && request.cmd === LISTEN) this.listening.add(request.args.event);
    if ("ok" in reply && request.cmd === UNLISTEN) this.listening.delete(request.args.event);
    this.onmessage?.({ data: JSON.stringify({ id: request.id, ...reply }) });
  }

  emit(event, payload = null) {
    if (this.readyState === FakeSocket.OPEN && this.listening.has(event)) {
      this.onmessage?.({ data: JSON.stringify({ event, payload }) });
    }
  }

  startClosing() {
    this.readyState = FakeSocket.CLOSING;
  }

  closed(reason = "") {
    this.readyState = FakeSocket.CLOSED;
    this.onclose?.({ reason });
  }

  sent(cmd) {
    return this.requests.filter((r) => r.cmd === cmd).map((r) => r.args.event ?? r.args);
  }
}

// A fresh channel client (its own keys module) speaking to a fresh shell.
async function channel() {
  const shell = { sockets: [] };
  globalThis.__TAVO_SHELL__ = { key: "k", window: "w", channel: "ws://tavo.localhost/__channel" };
  globalThis.WebSocket = class extends FakeSocket {
    constructor(url) {
      super(shell, url);
    }
  };
  const keys = await loadModuleInstance("keys");
  delete globalThis.__TAVO_SHELL__;
  return { keys, shell, socket: () => shell.sockets.at(-1) };
}

// Lets every answer given so far reach its callers.
const settle = () => new Promise((done) => setImmediate(done));

// Follows a promise without awaiting it: {state: "waiting" | "resolved" | "rejected", value}.
function watch(promise) {
  const seen = { state: "waiting", value: undefined };
  promise.then(
    (value) => Object.assign(seen, { state: "resolved", value }),
    (value) => Object.assign(seen, { state: "rejected", value }),
  );
  return seen;
}

describe("listen: a handler counts once the shell listens", () => {
  test("a handler added while the first registration is on its way waits for it, then hears the first event", async () => {
    const { keys, socket } = await channel();
    const heard = [];
    const first = watch(keys.listen("tavo://shown", () => heard.push("first")));
    await settle();
    socket().open();
    await settle();
    const second = watch(keys.listen("tavo://shown", () => heard.push("second")));
    await settle();
    assert.deepEqual(socket().sent(LISTEN), ["tavo://shown"], "one registration for both");
    assert.equal(second.state, "waiting", "the second handler waits for the shell");
    assert.equal(first.state, "waiting");

    socket().answer(LISTEN);
    await settle();
    assert.deepEqual([first.state, second.state], ["resolved", "resolved"]);
    socket().emit("tavo://shown");
    assert.deepEqual(heard, ["first", "second"]);
  });

  test("a refused registration rejects every caller waiting on it and keeps none of their handlers; the next listen asks again", async () => {
    const { keys, socket } = await channel();
    const heard = [];
    const calls = [1, 2, 3].map((n) => watch(keys.listen("tavo://changed", () => heard.push(n))));
    await settle();
    socket().open();
    await settle();
    socket().answer(LISTEN, { err: "not permitted" });
    await settle();
    assert.deepEqual(calls.map((c) => [c.state, c.value]), Array(3).fill(["rejected", "not permitted"]));

    const again = watch(keys.listen("tavo://changed", () => heard.push("again")));
    await settle();
    assert.deepEqual(socket().sent(LISTEN), ["tavo://changed", "tavo://changed"]);
    assert.equal(again.state, "waiting");
    socket().answer(LISTEN);
    await settle();
    assert.equal(again.state, "resolved");
    socket().emit("tavo://changed");
    assert.deepEqual(heard, ["again"], "the refused handlers are gone");
  });

  test("a socket that closes under a registration rejects its callers; a listen after that opens a socket and asks again", async () => {
    const { keys, shell, socket } = await channel();
    const heard = [];
    const early = [watch(keys.listen("tavo://config", () => heard.push("early"))), watch(keys.listen("tavo://config", () => heard.push("early too")))];
    await settle();
    socket().open();
    await settle();
    socket().closed("the shell went away");
    await settle();
    assert.deepEqual(early.map((c) => [c.state, c.value]), Array(2).fill(["rejected", "the shell went away"]));

    const late = watch(keys.listen("tavo://config", () => heard.push("late")));
    await settle();
    assert.equal(shell.sockets.length, 2);
    socket().open();
    await settle();
    assert.deepEqual(socket().sent(LISTEN), ["tavo://config"], "asked once on the new socket");
    assert.equal(late.state, "waiting");
    socket().answer(LISTEN);
    await settle();
    socket().emit("tavo://config");
    assert.deepEqual(heard, ["late"]);
  });
});

describe("listen: the socket opened again", () => {
  // Two events listened to on a first socket that then closes.
  async function listenedThenClosed() {
    const c = await channel();
    const heard = [];
    const unlisten = {};
    const started = ["tavo://shown", "tavo://changed"].map((event) =>
      c.keys.listen(event, (e) => heard.push(e.event)).then((fn) => (unlisten[event] = fn)),
    );
    await settle();
    c.socket().open();
    await settle();
    c.socket().answer(LISTEN);
    c.socket().answer(LISTEN);
    await Promise.all(started);
    c.socket().closed();
    await settle();
    return { ...c, heard, unlisten };
  }

  test("every event is asked for again, and a handler added meanwhile waits for that answer", async () => {
    const { keys, shell, socket, heard } = await listenedThenClosed();
    const later = watch(keys.listen("tavo://shown", (e) => heard.push(`later ${e.event}`)));
    await settle();
    assert.equal(shell.sockets.length, 2, "the listen opens the socket again");
    socket().open();
    await settle();
    assert.deepEqual(socket().sent(LISTEN).sort(), ["tavo://changed", "tavo://shown"]);
    assert.equal(later.state, "waiting");
    socket().answer(LISTEN, { ok: null }, "tavo://shown");
    socket().answer(LISTEN, { ok: null }, "tavo://changed");
    await settle();
    assert.equal(later.state, "resolved");
    socket().emit("tavo://shown");
    socket().emit("tavo://changed");
    assert.deepEqual(heard, ["tavo://shown", "later tavo://shown", "tavo://changed"]);
  });

  test("the last handler removed while the registration is on its way, then a new one: the shell ends up listening for the new one", async () => {
    const { keys, socket, heard, unlisten } = await listenedThenClosed();
    const name = watch(keys.invoke("app:name"));
    await settle();
    socket().open();
    await settle();
    assert.deepEqual(socket().sent(LISTEN).sort(), ["tavo://changed", "tavo://shown"]);
    const removed = watch(unlisten["tavo://shown"]());
    const again = watch(keys.listen("tavo://shown", (e) => heard.push(`again ${e.event}`)));
    await settle();
    assert.deepEqual(
      socket().requests.filter((r) => r.args.event === "tavo://shown").map((r) => r.cmd),
      [LISTEN, UNLISTEN, LISTEN],
    );
    socket().answer("app:name", { ok: "Tavo" });
    socket().answer(LISTEN, { ok: null }, "tavo://shown");
    socket().answer(UNLISTEN);
    await settle();
    assert.deepEqual([name.state, removed.state, again.state], ["resolved", "resolved", "waiting"]);
    socket().answer(LISTEN, { ok: null }, "tavo://shown");
    await settle();
    assert.equal(again.state, "resolved");
    socket().emit("tavo://shown");
    assert.deepEqual(heard, ["again tavo://shown"], "only the new handler hears it");
  });

  test("a socket still closing is done with: the old socket's close later fails nothing of the new one", async () => {
    const { keys, shell, socket } = await channel();
    const listened = watch(keys.listen("tavo://shown", () => {}));
    await settle();
    socket().open();
    await settle();
    socket().answer(LISTEN);
    await settle();
    assert.equal(listened.state, "resolved");
    const old = socket();
    old.startClosing();
    const name = watch(keys.invoke("app:name"));
    const again = watch(keys.listen("tavo://shown", () => {}));
    await settle();
    assert.equal(shell.sockets.length, 2);
    socket().open();
    await settle();
    old.closed();
    await settle();
    assert.deepEqual([name.state, again.state], ["waiting", "waiting"]);
    socket().answer("app:name", { ok: "Tavo" });
    socket().answer(LISTEN);
    await settle();
    assert.deepEqual([name.state, name.value, again.state], ["resolved", "Tavo", "resolved"]);
  });
});

// A page starts by listening and reads its state only once the shell
// listens: a change announced between the two cannot be lost. What was
// announced before the answer is newer than the answer.
describe("page start: listen first, then read", () => {
  test("follow reads nothing before the shell listens, then takes the answer and what is announced after it", async () => {
    const { keys, socket } = await channel();
    const seen = [];
    keys.follow("tavo://viewer", () => keys.invoke("viewer_picture"), (p) => seen.push(p));
    await settle();
    socket().open();
    await settle();
    assert.deepEqual(socket().sent("viewer_picture"), [], "nothing read while the registration is on its way");
    socket().answer(LISTEN);
    await settle();
    assert.equal(socket().sent("viewer_picture").length, 1);
    socket().answer("viewer_picture", { ok: { id: 1 } });
    await settle();
    socket().emit("tavo://viewer", { id: 2 });
    assert.deepEqual(seen, [{ id: 1 }, { id: 2 }]);
  });

  test("an announcement heard before the answer is kept over it, whatever the answer holds", async () => {
    for (const answer of [{ id: 1 }, null]) {
      const { keys, socket } = await channel();
      const seen = [];
      keys.follow("tavo://guard", () => keys.invoke("guard_view"), (v) => seen.push(v));
      await settle();
      socket().open();
      await settle();
      socket().answer(LISTEN);
      await settle();
      socket().emit("tavo://guard", { line: "second" });
      socket().answer("guard_view", { ok: answer });
      await settle();
      assert.deepEqual(seen, [{ line: "second" }], JSON.stringify(answer));
    }
  });

  test("a refused listening still reads the state; following stopped before the shell listens reads nothing", async () => {
    const refused = await channel();
    const seen = [];
    const errors = [];
    const log = console.error;
    console.error = (...args) => errors.push(args.join(" "));
    try {
      refused.keys.follow("tavo://guard", () => refused.keys.invoke("guard_view"), (v) => seen.push(v));
      await settle();
      refused.socket().open();
      await settle();
      refused.socket().answer(LISTEN, { err: "not permitted" });
      await settle();
      refused.socket().answer("guard_view", { ok: { line: "held" } });
      await settle();
    } finally {
      console.error = log;
    }
    assert.deepEqual(seen, [{ line: "held" }]);
    assert.deepEqual(errors, ["tavo://guard: not permitted"]);

    const stopped = await channel();
    const stop = stopped.keys.follow("tavo://viewer", () => stopped.keys.invoke("viewer_picture"), (p) => seen.push(p));
    await settle();
    stopped.socket().open();
    await settle();
    stop();
    stopped.socket().answer(LISTEN);
    await settle();
    assert.deepEqual(stopped.socket().sent("viewer_picture"), []);
    assert.deepEqual(stopped.socket().sent(UNLISTEN), ["tavo://viewer"], "the late registration is undone");
  });

  // The page's globals that the start touches.
  function pageGlobals() {
    const page = { reloads: 0, lang: "", contextMenu: 0 };
    globalThis.document = {
      documentElement: {
        dataset: {},
        set lang(value) {
          page.lang = value;
        },
      },
      addEventListener: (type) => type === "contextmenu" && page.contextMenu++,
    };
    Object.defineProperty(globalThis, "navigator", { value: { languages: ["en-US"] }, configurable: true, writable: true });
    globalThis.location = { reload: () => page.reloads++ };
    return page;
  }

  test("initPage listens for the configuration before reading it; a language announced meanwhile is the page's", async () => {
    const page = pageGlobals();
    const { keys, socket } = await channel();
    const started = watch(keys.initPage());
    await settle();
    socket().open();
    await settle();
    assert.deepEqual(socket().sent(LISTEN), ["tavo://config"]);
    assert.deepEqual(socket().sent("get_config"), [], "nothing read while the registration is on its way");
    socket().answer(LISTEN);
    await settle();
    socket().emit("tavo://config", { language: "de" });
    socket().answer("get_config", { ok: { language: "system" } });
    await settle();
    socket().answer("appearance_env", { ok: { glass: false, reduce_transparency: false } });
    await settle();
    assert.equal(started.state, "resolved");
    assert.equal(page.lang, "de");
    assert.equal(page.reloads, 0, "already in the announced language");

    // Once started, the same language changes nothing and another reloads.
    socket().emit("tavo://config", { language: "de" });
    assert.equal(page.reloads, 0);
    socket().emit("tavo://config", { language: "fr" });
    assert.equal(page.reloads, 1);
  });
});
