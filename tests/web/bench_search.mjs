// Benchmarks of the panel page. Report; assert nothing.
//
// 1. The round trip of `search` over the command channel from the panel
//    page, with a history of 10,000 clips: median and 95th percentile, and
//    what the channel adds beyond the search itself (the native search time
//    from bench_channel_search).
// 2. The panel page with a history of 100,000 clips: from a keystroke in the
//    search field to the redrawn list, and from "tavo://shown" to the first
//    drawn rows, each beside the time of the search alone (its round trip
//    from the page, and the native search).
//
// The page runs in Debian's Chromium driven through the DevTools protocol
// directly, with no network instrumentation: a driver that records every
// WebSocket frame (as Playwright does) adds far more than the channel
// itself, and a native web view has none.
//
//   node --experimental-websocket tests/web/bench_search.mjs   (make bench)
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromiumPath, repoRoot, startTavo } from "./driver.mjs";

const benchBinary = process.env.TAVO_BENCH_SEARCH ?? join(repoRoot, "build", "bench", "bench_channel_search");
const runs = Number(process.env.TAVO_BENCH_RUNS ?? 300);
const queries = { empty_query: "", two_words: "clipboard report" };
const MANY_CLIPS = 100000;
// Typed one letter at a time, as a person types them.
const typed = ["clipboard report", "quickly again", "über café"];
const showings = Number(process.env.TAVO_BENCH_SHOWINGS ?? 40);

function nativeSearch(filter) {
  const out = spawnSync(benchBinary, ["--benchmark_format=json", `--benchmark_filter=${filter}`], {
    encoding: "utf8",
    maxBuffer: 1 << 24,
  });
  return JSON.parse(out.stdout).benchmarks;
}

function seedHome(clips) {
  const home = mkdtempSync(join(tmpdir(), "tavo-bench-"));
  const seeded = spawnSync(benchBinary, [`--seed-home=${home}`, `--seed-clips=${clips}`], { stdio: "inherit" });
  if (seeded.status !== 0) throw new Error("seeding the history failed");
  return home;
}

// A headless Chromium showing the panel page with the program's bridge,
// driven over the DevTools protocol: {evaluate(expression), close()}.
async function openPanel(tavo) {
  const popup = await tavo.waitForWindow("popup");
  const userDataDir = mkdtempSync(join(tmpdir(), "tavo-bench-chromium-"));
  const chrome = spawn(
    chromiumPath,
    [
      "--headless",
      "--no-sandbox",
      `--host-resolver-rules=MAP *.localhost 127.0.0.1:${tavo.port}`,
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--window-size=860,560",
      `--user-data-dir=${userDataDir}`,
      "--remote-debugging-port=0",
      "about:blank",
    ],
    { stdio: ["ignore", "ignore", "pipe"] },
  );
  const exited = new Promise((done) => chrome.on("exit", done));
  const close = async () => {
    chrome.kill();
    await exited;
    // Chromium's helper processes may still write for a moment.
    for (let attempt = 0; ; attempt++) {
      try {
        rmSync(userDataDir, { recursive: true, force: true });
        return;
      } catch (e) {
        if (attempt === 50) throw e;
        await new Promise((r) => setTimeout(r, 100));
      }
    }
  };
  try {
    let stderr = "";
    const endpoint = await new Promise((found) =>
      chrome.stderr.on("data", (d) => {
        stderr += d;
        const m = stderr.match(/DevTools listening on (ws:\/\/\S+)/);
        if (m) found(new URL(m[1]));
      }),
    );
    const targets = await (await fetch(`http://127.0.0.1:${endpoint.port}/json/list`)).json();
    const ws = new WebSocket(targets.find((t) => t.type === "page").webSocketDebuggerUrl);
    await new Promise((open) => (ws.onopen = open));
    let nextId = 0;
    const pending = new Map();
    ws.onmessage = (e) => {
      const m = JSON.parse(e.data);
      if (pending.has(m.id)) pending.get(m.id)(m);
    };
    const cdp = (method, params = {}) =>
      new Promise((answer) => {
        const id = ++nextId;
        pending.set(id, answer);
        ws.send(JSON.stringify({ id, method, params }));
      });
    await cdp("Page.enable");
    await cdp("Page.addScriptToEvaluateOnNewDocument", {
      source: `Object.defineProperty(globalThis, "__TAVO_SHELL__", {value: Object.freeze(${JSON.stringify(
        tavo.bridgeFor(popup.info),
      )})});`,
    });
    await cdp("Page.navigate", { url: popup.info.url });
    await new Promise((loaded) => setTimeout(loaded, 1000));
    const evaluate = async (expression) => {
      const answer = await cdp("Runtime.evaluate", { awaitPromise: true, returnByValue: true, expression });
      const value = answer.result?.result?.value;
      if (value === undefined) throw new Error(`the page could not run the benchmark: ${JSON.stringify(answer)}`);
      return value;
    };
    return {
      evaluate,
      close: async () => {
        ws.close();
        await close();
      },
    };
  } catch (e) {
    await close();
    throw e;
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * 0.95)];
const ms = (x) => `${x.toFixed(2)} ms`;

// In the page: waits until the list shows `rows` (every drawn row and the
// length) and answers when that was, and when the next frame was drawn.
const PAGE_HELPERS = `
  globalThis.__bench ??= {
    shows(rows) {
      if (rows.length === 0) return document.querySelector(".list-empty") !== null;
      const drawn = [...document.querySelectorAll(".list .row")];
      return drawn.length > 0 && drawn[0].getAttribute("aria-setsize") === String(rows.length) &&
        drawn.every((row) => row.querySelector(".row-title").textContent === rows[Number(row.dataset.index)]?.title);
    },
    until(rows) {
      return new Promise((done) => {
        const check = () => {
          if (!this.shows(rows)) return false;
          observer.disconnect();
          const drawn = performance.now();
          requestAnimationFrame(() => setTimeout(() => done({ drawn, painted: performance.now() }), 0));
          return true;
        };
        const observer = new MutationObserver(check);
        observer.observe(document.querySelector(".panel"), { childList: true, subtree: true, characterData: true });
        check();
      });
    },
  };`;

async function channelRoundTrips() {
  const home = seedHome(10000);
  const native = nativeSearch("SearchTenThousand");
  const tavo = await startTavo({ home, browser: false });
  let page;
  try {
    page = await openPanel(tavo);
    for (const [name, query] of Object.entries(queries)) {
      const result = await page.evaluate(`(async () => {
        const keys = await import(${JSON.stringify(tavo.assets.keys)});
        const args = { query: ${JSON.stringify(query)}, scope: { kind: "all" } };
        let rows = 0;
        for (let i = 0; i < 20; i++) rows = (await keys.invoke("search", args)).length;
        const times = [];
        for (let i = 0; i < ${runs}; i++) {
          const t0 = performance.now();
          await keys.invoke("search", args);
          times.push(performance.now() - t0);
        }
        times.sort((a, b) => a - b);
        return { rows, median: times[Math.floor(times.length / 2)], p95: times[Math.floor(times.length * 0.95)] };
      })()`);
      const search = native.find((b) => b.name === `BM_SearchTenThousand/${name}`);
      const searchMs = search ? search.real_time : NaN;
      console.log(
        `search ${name} (${result.rows} rows of 10000 clips) from the page: round trip median ` +
          `${result.median.toFixed(2)} ms, p95 ${result.p95.toFixed(2)} ms; search itself ${searchMs.toFixed(2)} ms; ` +
          `channel adds ${(result.median - searchMs).toFixed(2)} ms (median), ${(result.p95 - searchMs).toFixed(2)} ms (p95)`,
      );
    }
  } finally {
    await page?.close();
    await tavo.close();
    rmSync(home, { recursive: true, force: true });
  }
}

async function panelWithManyClips() {
  const home = seedHome(MANY_CLIPS);
  const native = nativeSearch("SearchHundredThousand");
  const tavo = await startTavo({ home, browser: false });
  let page;
  try {
    page = await openPanel(tavo);
    const keys = JSON.stringify(tavo.assets.keys);
    await page.evaluate(`(async () => {
      ${PAGE_HELPERS}
      for (let i = 0; i < 100 && !document.querySelector(".list .row"); i++) await new Promise((r) => setTimeout(r, 100));
      return true;
    })()`);

    // Keystrokes: each prefix of each typed text, from the text before it.
    const keystrokes = { drawn: [], painted: [], search: [] };
    for (let round = 0; round < 3; round++) {
      for (const text of typed) {
        const result = await page.evaluate(`(async () => {
          const keys = await import(${keys});
          const field = document.getElementById("q");
          const type = (value) => { field.value = value; field.dispatchEvent(new Event("input", { bubbles: true })); };
          const scope = { kind: "all" };
          const out = { drawn: [], painted: [], search: [] };
          type("");
          await __bench.until(await keys.invoke("search", { query: "", scope }));
          const letters = [...${JSON.stringify(text)}];
          let previous = null;
          for (let n = 1; n <= letters.length; n++) {
            const query = letters.slice(0, n).join("");
            // The search alone, from the page, for the same query.
            const s0 = performance.now();
            const rows = await keys.invoke("search", { query, scope });
            out.search.push(performance.now() - s0);
            // What the list shows of them: their number and the first screenfuls.
            const signature = JSON.stringify([rows.length, rows.slice(0, 24).map((r) => r.id)]);
            const t0 = performance.now();
            type(query);
            if (signature === previous) {
              // The same rows in view again: nothing in the list changes to wait for.
              await new Promise((r) => setTimeout(r, 30));
              continue;
            }
            previous = signature;
            const at = await __bench.until(rows);
            out.drawn.push(at.drawn - t0);
            out.painted.push(at.painted - t0);
          }
          return out;
        })()`);
        for (const k of Object.keys(keystrokes)) keystrokes[k].push(...result[k]);
      }
    }

    // Showings: from "tavo://shown" reaching the page to the newest rows drawn.
    const shown = { drawn: [], painted: [] };
    const newest = await page.evaluate(`(async () => {
      const keys = await import(${keys});
      return await keys.invoke("search", { query: "", scope: { kind: "all" } });
    })()`);
    for (let i = 0; i < showings; i++) {
      await page.evaluate(`(async () => {
        const keys = await import(${keys});
        const field = document.getElementById("q");
        field.value = "report quickly";
        field.dispatchEvent(new Event("input", { bubbles: true }));
        await __bench.until(await keys.invoke("search", { query: "report quickly", scope: { kind: "all" } }));
        globalThis.__shownAt = null;
        globalThis.__unlistenShown ??= await keys.listen("tavo://shown", () => (globalThis.__shownAt = performance.now()));
        globalThis.__firstRows = __bench.until(${JSON.stringify(newest)});
        return true;
      })()`);
      await tavo.send("emit", { event: "tavo://shown", payload: null, window: "popup" });
      const at = await page.evaluate(`(async () => {
        const at = await globalThis.__firstRows;
        return { drawn: at.drawn - globalThis.__shownAt, painted: at.painted - globalThis.__shownAt };
      })()`);
      shown.drawn.push(at.drawn);
      shown.painted.push(at.painted);
    }
    const roundTrip = await page.evaluate(`(async () => {
      const keys = await import(${keys});
      const times = [];
      for (let i = 0; i < 40; i++) {
        const t0 = performance.now();
        await keys.invoke("search", { query: "", scope: { kind: "all" } });
        times.push(performance.now() - t0);
      }
      return times;
    })()`);

    const nativeMs = (name) => native.find((b) => b.name === `BM_SearchHundredThousand/${name}`)?.real_time ?? NaN;
    console.log(
      `panel with ${MANY_CLIPS} clips, keystroke in #q to redrawn list (${keystrokes.drawn.length} keystrokes): ` +
        `median ${ms(median(keystrokes.drawn))}, p95 ${ms(p95(keystrokes.drawn))}; to the next frame median ` +
        `${ms(median(keystrokes.painted))}; search alone from the page median ${ms(median(keystrokes.search))}, ` +
        `p95 ${ms(p95(keystrokes.search))}; native search "c" ${ms(nativeMs("one_letter"))}, "clipboard" ` +
        `${ms(nativeMs("one_word"))}, "clipboard report" ${ms(nativeMs("two_words"))}`,
    );
    console.log(
      `panel with ${MANY_CLIPS} clips, "tavo://shown" to first rows (${shown.drawn.length} showings): ` +
        `median ${ms(median(shown.drawn))}, p95 ${ms(p95(shown.drawn))}; to the next frame median ` +
        `${ms(median(shown.painted))}; search alone (empty query) from the page median ${ms(median(roundTrip))}, ` +
        `native ${ms(nativeMs("empty_query"))}`,
    );
  } finally {
    await page?.close();
    await tavo.close();
    rmSync(home, { recursive: true, force: true });
  }
}

await channelRoundTrips();
await panelWithManyClips();
