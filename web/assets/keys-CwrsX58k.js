// Module keys: the pages' runtime. This part is the command-channel client,
// the pages' only road to the native side: named commands with a JSON
// object of arguments that answer a JSON value or fail with an error, and
// named events with a JSON payload.
//
// The host hands every page one bridge object before any page script runs,
// globalThis.__TAVO_SHELL__ = {key, window, channel, schemes}: the invoke
// key, the window's token, the channel's address and the base addresses of
// the picture schemes. The code below is the same on every host.

const bridge = globalThis.__TAVO_SHELL__ ?? null;

// Shell operations carry a colon, which no command name has.
const LISTEN = "event:listen";
const UNLISTEN = "event:unlisten";

let socket = null;
let opening = null;
let nextId = 1;
const pending = new Map(); // id -> {resolve, reject}
const listeners = new Map(); // event name -> Map(handler id -> handler)
let nextHandler = 1;
let openedBefore = false;

function channelError(text) {
  return typeof text === "string" ? text : String(text);
}

function failPending(reason) {
  for (const { reject } of pending.values()) reject(reason);
  pending.clear();
}

function onMessage(raw) {
  let msg;
  try {
    msg = JSON.parse(raw);
  } catch {
    return;
  }
  if (msg === null || typeof msg !== "object") return;
  if (typeof msg.event === "string") {
    const handlers = listeners.get(msg.event);
    if (!handlers) return;
    for (const handler of [...handlers.values()]) {
      try {
        handler({ event: msg.event, payload: msg.payload });
      } catch (e) {
        console.error(e);
      }
    }
    return;
  }
  const call = pending.get(msg.id);
  if (!call) return;
  pending.delete(msg.id);
  if ("err" in msg) call.reject(msg.err);
  else call.resolve(msg.ok === undefined ? null : msg.ok);
}

function open() {
  if (socket && socket.readyState === WebSocket.OPEN) return Promise.resolve(socket);
  if (opening) return opening;
  if (!bridge) return Promise.reject(channelError("no shell bridge on this page"));
  opening = new Promise((resolve, reject) => {
    const ws = new WebSocket(bridge.channel);
    ws.onopen = () => {
      ws.send(JSON.stringify({ hello: { key: bridge.key, window: bridge.window } }));
      socket = ws;
      opening = null;
      resolve(ws);
      // A socket opened again (the shell went away meanwhile) listens again.
      if (openedBefore) {
        for (const event of listeners.keys()) send(LISTEN, { event }).catch(() => {});
      }
      openedBefore = true;
    };
    ws.onmessage = (e) => onMessage(e.data);
    ws.onclose = (e) => {
      if (socket === ws) socket = null;
      if (opening) {
        opening = null;
        reject(channelError(e.reason || "command channel closed"));
      }
      failPending(channelError(e.reason || "command channel closed"));
    };
  });
  return opening;
}

function send(cmd, args) {
  return open().then(
    (ws) =>
      new Promise((resolve, reject) => {
        const id = nextId++;
        pending.set(id, { resolve, reject });
        ws.send(JSON.stringify({ id, cmd, args: args ?? {} }));
      }),
  );
}

// Calls a native command; resolves with its answer, rejects with its error.
export function invoke(cmd, args = {}) {
  return send(cmd, args);
}

// Calls `handler({event, payload})` for every event of that name until the
// returned function is called.
export async function listen(event, handler) {
  let handlers = listeners.get(event);
  const first = !handlers;
  if (first) {
    handlers = new Map();
    listeners.set(event, handlers);
  }
  const id = nextHandler++;
  handlers.set(id, handler);
  if (first) {
    try {
      await send(LISTEN, { event });
    } catch (e) {
      handlers.delete(id);
      if (handlers.size === 0) listeners.delete(event);
      throw e;
    }
  }
  return async () => {
    const current = listeners.get(event);
    if (!current || !current.delete(id) || current.size > 0) return;
    listeners.delete(event);
    await send(UNLISTEN, { event }).catch(() => {});
  };
}

// The application as the shell reports it.
export const app = {
  name: () => send("app:name"),
  version: () => send("app:version"),
};

// The window this page is shown in.
export const currentWindow = {
  setTitle: (title) => send("window:set_title", { title }),
  startDragging: () => send("window:start_dragging"),
  // handler(focused: boolean)
  onFocusChanged: (handler) => listen("shell://focus", (e) => handler(e.payload === true)),
};

// The address of a picture served by one of the program's schemes
// ("clipimage", "appicon"); `rest` is what follows the host, without "/".
export function schemeUrl(scheme, rest) {
  const base = bridge?.schemes?.[scheme] ?? `${scheme}://localhost/`;
  return base + rest;
}
