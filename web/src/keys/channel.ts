// The command-channel client: the pages' only road to the native side.
// Named commands take a JSON object of arguments and answer a JSON value or
// fail with an error text; named events carry a JSON payload.
//
// The host hands every page one bridge object before any page script runs,
// globalThis.__TAVO_SHELL__ = {key, window, channel, schemes}: the invoke
// key, the window's token, the channel's address and the base addresses of
// the picture schemes. The code below is the same on every host.

interface Bridge {
  key: string;
  window: string;
  channel: string;
  schemes?: Record<string, string>;
}

export interface ChannelEvent<T = unknown> {
  event: string;
  payload: T;
}

type Handler = (event: ChannelEvent<any>) => void;

const bridge: Bridge | null = (globalThis as { __TAVO_SHELL__?: Bridge }).__TAVO_SHELL__ ?? null;

// Shell operations carry a colon, which no command name has.
const LISTEN = "event:listen";
const UNLISTEN = "event:unlisten";

let socket: WebSocket | null = null;
let opening: Promise<WebSocket> | null = null;
let nextId = 1;
const pending = new Map<number, { resolve: (value: unknown) => void; reject: (reason: unknown) => void }>();
const listeners = new Map<string, Map<number, Handler>>();
let nextHandler = 1;
let openedBefore = false;

function failPending(reason: string): void {
  for (const { reject } of pending.values()) reject(reason);
  pending.clear();
}

function onMessage(raw: unknown): void {
  if (typeof raw !== "string") return;
  let msg: unknown;
  try {
    msg = JSON.parse(raw);
  } catch {
    return;
  }
  if (msg === null || typeof msg !== "object") return;
  const m = msg as { event?: unknown; payload?: unknown; id?: unknown; ok?: unknown; err?: unknown };
  if (typeof m.event === "string") {
    const handlers = listeners.get(m.event);
    if (!handlers) return;
    for (const handler of [...handlers.values()]) {
      try {
        handler({ event: m.event, payload: m.payload });
      } catch (e) {
        console.error(e);
      }
    }
    return;
  }
  if (typeof m.id !== "number") return;
  const call = pending.get(m.id);
  if (!call) return;
  pending.delete(m.id);
  if ("err" in m) call.reject(m.err);
  else call.resolve(m.ok === undefined ? null : m.ok);
}

function open(): Promise<WebSocket> {
  if (socket && socket.readyState === WebSocket.OPEN) return Promise.resolve(socket);
  if (opening) return opening;
  if (!bridge) return Promise.reject("no shell bridge on this page");
  const b = bridge;
  opening = new Promise<WebSocket>((resolve, reject) => {
    const ws = new WebSocket(b.channel);
    ws.onopen = () => {
      ws.send(JSON.stringify({ hello: { key: b.key, window: b.window } }));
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
      const reason = e.reason || "command channel closed";
      if (socket === ws) socket = null;
      if (opening) {
        opening = null;
        reject(reason);
      }
      failPending(reason);
    };
  });
  return opening;
}

function send(cmd: string, args?: object): Promise<unknown> {
  return open().then(
    (ws) =>
      new Promise((resolve, reject) => {
        const id = nextId++;
        pending.set(id, { resolve, reject });
        ws.send(JSON.stringify({ id, cmd, args: args ?? {} }));
      }),
  );
}

// Calls a native command; resolves with its answer, rejects with its error
// text.
export function invoke<T = unknown>(cmd: string, args: object = {}): Promise<T> {
  return send(cmd, args) as Promise<T>;
}

// Calls `handler({event, payload})` for every event of that name until the
// returned function is called.
export async function listen<T = unknown>(
  event: string,
  handler: (event: ChannelEvent<T>) => void,
): Promise<() => Promise<void>> {
  let handlers = listeners.get(event);
  const first = !handlers;
  if (!handlers) {
    handlers = new Map();
    listeners.set(event, handlers);
  }
  const id = nextHandler++;
  handlers.set(id, handler as Handler);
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
  name: () => send("app:name") as Promise<string>,
  version: () => send("app:version") as Promise<string>,
};

// The window this page is shown in.
export const currentWindow = {
  setTitle: (title: string) => send("window:set_title", { title }),
  startDragging: () => send("window:start_dragging"),
  onFocusChanged: (handler: (focused: boolean) => void) =>
    listen<boolean>("shell://focus", (e) => handler(e.payload === true)),
};

// The address of a picture served by one of the program's schemes
// ("clipimage", "appicon"); `rest` is what follows the host, without "/".
export function schemeUrl(scheme: string, rest: string): string {
  const base = bridge?.schemes?.[scheme] ?? `${scheme}://localhost/`;
  return base + rest;
}
