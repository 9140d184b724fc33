// The panel on a fresh stand-in, for the browser tests that drive it: a
// temporary home with a configuration, the program with both permissions,
// and its panel page loaded; with copies made in other applications and the
// panel shown by the history shortcut as a person would.

import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { eventually, invokeWith, startTavo } from "./driver.mjs";

export const HISTORY_SHORTCUT = "Super+Alt+KeyX";
export const NOTES = { name: "Notes", bundle: "com.example.notes", pid: 77 };
export const TEXTEDIT = { name: "TextEdit", bundle: "com.apple.TextEdit", pid: 502 };

export async function startPanel(name, config = {}) {
  const home = mkdtempSync(join(tmpdir(), `tavo-${name}-`));
  const data = join(home, "Library", "Application Support", "ch.delmora.tavo");
  mkdirSync(data, { recursive: true, mode: 0o700 });
  writeFileSync(join(data, "config.json"), JSON.stringify(config));
  const tavo = await startTavo({ home });
  await tavo.send("permissions.set", { paste: true, keys: true });
  const page = (await tavo.waitForWindow("popup")).page;
  await page.waitForSelector("main.panel #q");

  const invoke = (cmd, args = {}) => invokeWith(page, tavo.assets.keys, cmd, args);
  const visible = () => tavo.windows.get("popup")?.info.visible === true;
  return {
    tavo,
    page,
    invoke,
    visible,
    // A copy of `text` made in `app`, once it is listed with its source.
    copy: (text, app = NOTES) => copyWithSource(tavo, invoke, text, app),
    // Shows the panel over `target` by the history shortcut and waits for
    // the showing to end with the focus in the empty search field.
    async show(target = TEXTEDIT) {
      if (visible()) {
        await invoke("hide");
        await eventually(() => !visible(), "the panel to hide");
      }
      // The showing ends by focusing the field: the focus goes first.
      await page.evaluate(() => document.activeElement?.blur());
      await tavo.send("workspace.frontmost", { app: target });
      await tavo.send("hotkey.press", { shortcut: HISTORY_SHORTCUT, state: "pressed" });
      await eventually(() => visible(), "the panel to show");
      await page.waitForFunction(() => document.activeElement?.id === "q" && document.getElementById("q").value === "");
      await page.waitForSelector(".list .row");
    },
    // Ends the program; answers its exit.
    async close() {
      const exit = await tavo.close();
      rmSync(home, { recursive: true, force: true });
      return exit;
    },
  };
}

// A copy of `text` made in `app`, once it is listed with its source;
// answers its row. `invoke` calls a command through a page's channel. The
// program asks its main thread for the front application with a short wait
// and stores a copy with no source when the answer is late, as it may be on
// a busy machine: such a copy is made again, as a person would copy once
// more (three copies at most).
export async function copyWithSource(tavo, invoke, text, app) {
  await tavo.send("workspace.frontmost", { app });
  const what = `the copy of ${JSON.stringify(text)}`;
  const listed = async (after) =>
    (await invoke("search", { query: "", scope: { kind: "all" } })).ok?.find((r) => r.preview === text && r.used_at > after);
  let clip = null;
  for (let copies = 1; ; copies++) {
    await tavo.send("pasteboard.copy_text", { text });
    // A copy made again refreshes the listed clip: newer use, same row.
    clip = await eventually(() => listed(clip?.used_at ?? -Infinity), what);
    if (clip.source_app !== null || clip.source_bundle !== null || !(app?.name || app?.bundle)) return clip;
    if (copies === 3) throw new Error(`${what} was stored ${copies} times with no source`);
  }
}

// Waits until the page has sent a command issued after everything done so
// far. What it sent before (a paste for a key pressed earlier, say) is in
// `sent` by then: a command still missing was not sent, rather than late.
// `invoke` calls a command through the page's own channel.
let markers = 0;
export async function afterAllSent(sent, invoke) {
  const query = `marker ${++markers}`;
  await invoke("search", { query, scope: { kind: "all" } });
  await eventually(() => sent.some((m) => m.cmd === "search" && m.args?.query === query), "the marker command");
}

// Records the commands `page` sends, in order ({cmd, args}). The page's
// socket opened before any listener could watch it, so the page is loaded
// again and watched from its start.
export async function watchSentCommands(page) {
  const sent = [];
  page.on("websocket", (ws) =>
    ws.on("framesent", ({ payload }) => {
      try {
        const m = JSON.parse(payload);
        if (typeof m.cmd === "string") sent.push({ cmd: m.cmd, args: m.args });
      } catch {}
    }),
  );
  await page.reload();
  await page.waitForSelector("main.panel #q");
  return sent;
}
