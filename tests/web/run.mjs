// `make run`: the program on the stand-in with a browser page per window,
// headed where a display exists, headless otherwise. Its data stays under
// $HOME/Library as on macOS. Ends with the program (Quit, or Ctrl-C here).
//
// Lines typed here play the rest of the system:
//   show            the history shortcut (Command-Option-X)
//   copy <text>     a copy of <text> in another application
//   {"op": …}       any control operation of the stand-in, as JSON
import { createInterface } from "node:readline";
import { startTavo } from "./driver.mjs";

const HISTORY_SHORTCUT = "Super+Alt+KeyX";

const headless = !process.env.DISPLAY && !process.env.WAYLAND_DISPLAY;
const tavo = await startTavo({ headless, home: process.env.HOME, log: (t) => console.error(`driver: ${t}`) });
console.error(`driver: Tavo runs on port ${tavo.port}${headless ? " (headless: no display)" : ""}`);
console.error('driver: type "show", "copy <text>" or a control operation as JSON');
const stop = async () => {
  await tavo.close();
  process.exit(0);
};
process.on("SIGINT", stop);
process.on("SIGTERM", stop);

function operationOf(line) {
  if (line === "show") return { op: "hotkey.press", shortcut: HISTORY_SHORTCUT, state: "pressed" };
  if (line.startsWith("copy ")) return { op: "pasteboard.copy_text", text: line.slice(5) };
  return JSON.parse(line);
}

createInterface({ input: process.stdin }).on("line", async (raw) => {
  const line = raw.trim();
  if (!line) return;
  try {
    const { op, ...fields } = operationOf(line);
    console.error(`driver: ${JSON.stringify(await tavo.send(op, fields))}`);
  } catch (e) {
    console.error(`driver: ${e.message ?? e}`);
  }
});

const status = await tavo.exited;
await tavo.close();
process.exit(status.code ?? 1);
