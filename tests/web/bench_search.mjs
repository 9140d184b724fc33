// Benchmark: the round trip of `search` over the command channel from the
// panel page, with a history of 10,000 clips; median and 95th percentile,
// and what the channel adds beyond the search itself (the native search
// time from bench_channel_search). Reports; asserts nothing.
//
//   node tests/web/bench_search.mjs      (after a build; `make bench` runs it)
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { repoRoot, startTavo } from "./driver.mjs";

const benchBinary = process.env.TAVO_BENCH_SEARCH ?? join(repoRoot, "build", "bench", "bench_channel_search");
const runs = Number(process.env.TAVO_BENCH_RUNS ?? 300);
const queries = { empty_query: "", two_words: "clipboard report" };

const home = mkdtempSync(join(tmpdir(), "tavo-bench-"));
const seeded = spawnSync(benchBinary, [`--seed-home=${home}`], { stdio: "inherit" });
if (seeded.status !== 0) throw new Error("seeding the history failed");

const native = JSON.parse(
  spawnSync(benchBinary, ["--benchmark_format=json", "--benchmark_filter=SearchTenThousand"], { encoding: "utf8" }).stdout,
).benchmarks;

// The figures include the page driver's DevTools instrumentation, which
// copies every WebSocket frame to the driver; bench_channel_search measures
// the same round trip without a browser.
const tavo = await startTavo({ home, guardNavigation: false });
try {
  const popup = await tavo.waitForWindow("popup");
  for (const [name, query] of Object.entries(queries)) {
    const result = await popup.page.evaluate(
      async ([q, n]) => {
        const keys = await import("/assets/keys-CwrsX58k.js");
        const args = { query: q, scope: { kind: "all" } };
        let rows = 0;
        for (let i = 0; i < 20; i++) rows = (await keys.invoke("search", args)).length;
        const times = [];
        for (let i = 0; i < n; i++) {
          const t0 = performance.now();
          await keys.invoke("search", args);
          times.push(performance.now() - t0);
        }
        times.sort((a, b) => a - b);
        return { rows, median: times[Math.floor(n / 2)], p95: times[Math.floor(n * 0.95)] };
      },
      [query, runs],
    );
    const search = native.find((b) => b.name === `BM_SearchTenThousand/${name}`);
    const searchMs = search ? search.real_time : NaN;
    console.log(
      `search ${name} (${result.rows} rows of 10000 clips): round trip median ${result.median.toFixed(2)} ms, ` +
        `p95 ${result.p95.toFixed(2)} ms; search itself ${searchMs.toFixed(2)} ms; ` +
        `channel adds ${(result.median - searchMs).toFixed(2)} ms (median), ${(result.p95 - searchMs).toFixed(2)} ms (p95)`,
    );
  }
} finally {
  await tavo.close();
  rmSync(home, { recursive: true, force: true });
}
