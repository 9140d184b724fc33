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
// The calls waiting for an answer; all went out on `socket`.
const pending = new Map<number, { resolve: (value: unknown) => void; reject: (reason: unknown) => void }>();
let nextHandler = 1;

// The handlers of one event and the shell's listening on the open socket:
// the registration in flight or done, or null while the shell does not
// listen (never asked, the asking failed, or the socket it was asked on
// went away). An event with no handler left has no entry.
interface Subscription {
  handlers: Map<number, Handler>;
  registered: Promise<void> | null;
}
const subscriptions = new Map<string, Subscription>();

function failPending(reason: string): void {
  for (const { reject } of pending.values()) reject(reason);
  pending.clear();
}

// The socket is gone for this page: its calls fail and the shell listens
// to nothing of it any more. Ignores a socket already replaced.
function drop(ws: WebSocket, reason: string): void {
  if (socket !== ws) return;
  socket = null;
  for (const subscription of subscriptions.values()) subscription.registered = null;
  failPending(reason);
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
    const subscription = subscriptions.get(m.event);
    if (!subscription) return;
    for (const handler of [...subscription.handlers.values()]) {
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
  // A socket still closing is done with: what was asked on it is lost.
  if (socket) drop(socket, "command channel closed");
  const b = bridge;
  const attempt = new Promise<WebSocket>((resolve, reject) => {
    const ws = new WebSocket(b.channel);
    ws.onopen = () => {
      ws.send(JSON.stringify({ hello: { key: b.key, window: b.window } }));
      socket = ws;
      opening = null;
      resolve(ws);
      // A socket opened again (the shell went away meanwhile) listens again;
      // events asked for while it opened are on their way already.
      for (const [event, subscription] of subscriptions) {
        if (!subscription.registered) register(event, subscription).catch(() => {});
      }
    };
    ws.onmessage = (e) => onMessage(e.data);
    ws.onclose = (e) => {
      const reason = e.reason || "command channel closed";
      if (opening === attempt) {
        opening = null;
        reject(reason);
      }
      drop(ws, reason);
    };
  });
  opening = attempt;
  return attempt;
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

// Asks the shell to listen to `event`; every handler added until it is
// answered waits for that answer.
function register(event: string, subscription: Subscription): Promise<void> {
  const registration = send(LISTEN, { event }).then(() => {});
  subscription.registered = registration;
  registration.catch(() => {
    if (subscription.registered === registration) subscription.registered = null;
  });
  return registration;
}

// Calls a native command; resolves with its answer, rejects with its error
// text.
export function invoke<T = unknown>(cmd: string, args: object = {}): Promise<T> {
  return send(cmd, args) as Promise<T>;
}

// Calls `handler({event, payload})` for every event of that name until the
// returned function is called. Resolves once the shell listens to the
// event, so that whatever happens after that reaches the handler; rejects,
// and keeps no handler, when the shell could not be asked.
export async function listen<T = unknown>(
  event: string,
  handler: (event: ChannelEvent<T>) => void,
): Promise<() => Promise<void>> {
  const own: Subscription = subscriptions.get(event) ?? { handlers: new Map(), registered: null };
  subscriptions.set(event, own);
  const id = nextHandler++;
  own.handlers.set(id, handler as Handler);
  try {
    await (own.registered ?? register(event, own));
  } catch (e) {
    own.handlers.delete(id);
    if (own.handlers.size === 0 && subscriptions.get(event) === own) subscriptions.delete(event);
    throw e;
  }
  return async () => {
    if (!own.handlers.delete(id) || own.handlers.size > 0 || subscriptions.get(event) !== own) return;
    subscriptions.delete(event);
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
