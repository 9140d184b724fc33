// Benchmark: the round trip of `search` over the command channel from the
// panel page, with a history of 10,000 clips: median and 95th percentile,
// and what the channel adds beyond the search itself (the native search
// time from bench_channel_search). Reports; asserts nothing.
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

const home = mkdtempSync(join(tmpdir(), "tavo-bench-"));
const userDataDir = mkdtempSync(join(tmpdir(), "tavo-bench-chromium-"));
const seeded = spawnSync(benchBinary, [`--seed-home=${home}`], { stdio: "inherit" });
if (seeded.status !== 0) throw new Error("seeding the history failed");
const native = JSON.parse(
  spawnSync(benchBinary, ["--benchmark_format=json", "--benchmark_filter=SearchTenThousand"], { encoding: "utf8" })
    .stdout,
).benchmarks;

const tavo = await startTavo({ home, browser: false });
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
    `--user-data-dir=${userDataDir}`,
    "--remote-debugging-port=0",
    "about:blank",
  ],
  { stdio: ["ignore", "ignore", "pipe"] },
);
try {
  const popup = await tavo.waitForWindow("popup");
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

  for (const [name, query] of Object.entries(queries)) {
    const answer = await cdp("Runtime.evaluate", {
      awaitPromise: true,
      returnByValue: true,
      expression: `(async () => {
        const keys = await import("/assets/keys-CwrsX58k.js");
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
      })()`,
    });
    const result = answer.result?.result?.value;
    if (!result) throw new Error(`the page could not run the benchmark: ${JSON.stringify(answer)}`);
    const search = native.find((b) => b.name === `BM_SearchTenThousand/${name}`);
    const searchMs = search ? search.real_time : NaN;
    console.log(
      `search ${name} (${result.rows} rows of 10000 clips) from the page: round trip median ` +
        `${result.median.toFixed(2)} ms, p95 ${result.p95.toFixed(2)} ms; search itself ${searchMs.toFixed(2)} ms; ` +
        `channel adds ${(result.median - searchMs).toFixed(2)} ms (median), ${(result.p95 - searchMs).toFixed(2)} ms (p95)`,
    );
  }
  ws.close();
} finally {
  // Chromium writes into its profile until it has exited: removing the
  // folder before that fails now and then (ENOTEMPTY).
  const exited =
    chrome.exitCode !== null || chrome.signalCode !== null
      ? Promise.resolve()
      : new Promise((done) => chrome.once("exit", done));
  chrome.kill();
  await exited;
  await tavo.close();
  rmSync(home, { recursive: true, force: true });
  rmSync(userDataDir, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
}
