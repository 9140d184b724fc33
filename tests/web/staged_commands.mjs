// Answers staged for chosen commands on the pages' command channel, for
// what the stand-in cannot produce on demand (the maker's service, usage
// counters of past days), and requests held back on their way to the
// program for as long as a test needs. Every other message passes between
// the page and the program unchanged. Install before the page opens. Also:
// the settings window refocused, and saves of the configuration made to
// fail for real.
//
//   const staged = await stageCommands(tavo.context);
//   staged.answer("usage_stats", () => ({ ok: {hours: [], sent_at: null} }));
//   staged.answer("send_usage", () => ({ err: { code: "too_often" } }));
//   staged.calls("usage_stats")  // how many staged answers were given
//   staged.seen("request_permission")  // requests of that name, staged or not
//   staged.hold("event:listen", (args) => args.event === "tavo://shown")
//   staged.held("event:listen")  // requests held on their way to the program
//   staged.release("event:listen")  // passes the held ones on, in order

import { mkdirSync, rmSync } from "node:fs";
import { join } from "node:path";

export async function stageCommands(context) {
  const answers = new Map();
  const counts = new Map();
  const seen = new Map();
  const holds = new Map(); // cmd -> {which(args), held: [{server, message}]}
  await context.routeWebSocket(/\/__channel$/, (ws) => {
    const server = ws.connectToServer();
    ws.onMessage((message) => {
      let request = null;
      try {
        request = JSON.parse(message);
      } catch {
        // Not ours to judge: the program answers it.
      }
      const cmd = request && typeof request.cmd === "string" ? request.cmd : null;
      if (cmd) seen.set(cmd, (seen.get(cmd) ?? 0) + 1);
      const hold = cmd ? holds.get(cmd) : undefined;
      if (hold?.which(request.args ?? {})) return void hold.held.push({ server, message });
      const answer = cmd ? answers.get(cmd) : undefined;
      if (!answer) return server.send(message);
      counts.set(request.cmd, (counts.get(request.cmd) ?? 0) + 1);
      Promise.resolve(answer(request.args)).then((reply) => ws.send(JSON.stringify({ id: request.id, ...reply })));
    });
    server.onMessage((message) => ws.send(message));
  });
  return {
    answer(cmd, reply) {
      answers.set(cmd, reply);
    },
    pass(cmd) {
      answers.delete(cmd);
    },
    calls(cmd) {
      return counts.get(cmd) ?? 0;
    },
    seen(cmd) {
      return seen.get(cmd) ?? 0;
    },
    hold(cmd, which = () => true) {
      holds.set(cmd, { which, held: [] });
    },
    held(cmd) {
      return holds.get(cmd)?.held.length ?? 0;
    },
    release(cmd) {
      const hold = holds.get(cmd);
      holds.delete(cmd);
      for (const { server, message } of hold?.held ?? []) server.send(message);
    },
  };
}

// The settings window loses the focus and gains it again, as when a person
// comes back to it from another application.
export async function refocus(tavo, label = "settings") {
  await tavo.send("window.focus", { label, focused: false });
  await tavo.send("window.focus", { label, focused: true });
}

// Runs `fn` while every save of the configuration fails: a folder stands
// where the file's temporary copy is written.
export async function whileSavesFail(tavo, fn) {
  const blocker = join(tavo.home, "Library", "Application Support", "ch.delmora.tavo", "config.partial");
  mkdirSync(blocker, { recursive: true });
  try {
    return await fn();
  } finally {
    rmSync(blocker, { recursive: true, force: true });
  }
}
