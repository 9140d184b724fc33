// `make run`: the program on the stand-in with a browser page per window,
// headed where a display exists, headless otherwise. Ends with the program
// (Quit, or Ctrl-C here).
import { startTavo } from "./driver.mjs";

const headless = !process.env.DISPLAY && !process.env.WAYLAND_DISPLAY;
const tavo = await startTavo({ headless, log: (t) => console.error(`driver: ${t}`) });
console.error(`driver: Tavo runs on port ${tavo.port}${headless ? " (headless: no display)" : ""}`);
const stop = async () => {
  await tavo.close();
  process.exit(0);
};
process.on("SIGINT", stop);
process.on("SIGTERM", stop);
const status = await tavo.exited;
await tavo.close();
process.exit(status.code ?? 1);
