// The settings tabs' pure functions without a browser: separators that
// survive the round trip through their edit text, the usage statistics in
// local time across daylight-saving changes, and the paste-warning sources.

import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { shared as s } from "./modules.mjs";
import { loadPageSource } from "./page_sources.mjs";

const stats = await loadPageSource("settings/stats.ts");
const sources = await loadPageSource("settings/sources.ts");

const HOUR = 3_600_000;
const row = (at, counters = {}) => ({
  hour: Math.floor(at / HOUR),
  copied: 0, used: 0, pasted: 0, older: 1, other_app: 0, kept: 0, merged: 0,
  ...counters,
});
// Runs `body` with the process in the time zone `zone`.
function inZone(zone, body) {
  const before = process.env.TZ;
  process.env.TZ = zone;
  try {
    body();
  } finally {
    if (before === undefined) delete process.env.TZ;
    else process.env.TZ = before;
  }
}

describe("separators round trip through their edit text", () => {
  test("a stored text reads back unchanged, whatever backslashes it holds", () => {
    const stored = ["\\n", "a\\nb", "\t", "\n--\n", "\\", "C:\\temp\\", "\\\\n", " | ", "\\t\t"];
    for (const text of stored) {
      const mode = s.separatorMode(text);
      assert.equal(s.separatorText(mode, s.escapeSeparator(text)), text, JSON.stringify(text));
    }
  });

  test("what a person types", () => {
    const typed = [
      // edit text -> stored separator
      ["\\n", "\n"],
      ["\\t", "\t"],
      ["\\\\n", "\\n"],
      ["a\\\\\\nb", "a\\\nb"],
      ["\\x", "\\x"],
      ["end\\", "end\\"],
      ["", ""],
    ];
    for (const [edit, text] of typed) assert.equal(s.separatorText("custom", edit), text, edit);
    assert.equal(s.escapeSeparator("\\n"), "\\\\n");
    assert.equal(s.separatorLabel("a\\nb"), "“a\\\\nb”");
  });
});

describe("statistics periods and sums", () => {
  test("a period begins at local midnight, also across a daylight-saving change", () => {
    inZone("Europe/Berlin", () => {
      const cases = [
        // now (local, as ISO with offset), range -> start (UTC)
        ["2026-03-31T10:00:00+02:00", "week", "2026-03-24T23:00:00Z"],
        ["2026-03-31T10:00:00+02:00", "today", "2026-03-30T22:00:00Z"],
        ["2026-10-27T12:00:00+01:00", "week", "2026-10-20T22:00:00Z"],
        ["2026-10-27T00:30:00+01:00", "month", "2026-09-27T22:00:00Z"],
        ["2026-12-16T20:00:00+01:00", "year", "2025-12-16T23:00:00Z"],
      ];
      for (const [now, range, start] of cases) {
        assert.equal(stats.rangeStart(range, Date.parse(now)), Date.parse(start), `${range} at ${now}`);
      }
      assert.equal(stats.rangeStart("all", Date.now()), null);
    });
  });

  test("an hour before the week's first midnight is not counted", () => {
    inZone("America/New_York", () => {
      const now = Date.parse("2026-11-03T09:00:00-05:00");
      const start = stats.rangeStart("week", now);
      assert.equal(start, Date.parse("2026-10-28T00:00:00-04:00"));
      const rows = [
        row(start - HOUR, { copied: 100, older: 100 }),
        row(start, { copied: 1, pasted: 2, older: 3, other_app: 4, kept: 5, merged: 6, used: 7 }),
        row(now, { copied: 10 }),
      ];
      assert.deepEqual(stats.sumCounters(rows, start), { copied: 11, used: 7, pasted: 2, older: 4, other_app: 4, kept: 5, merged: 6 });
      assert.equal(stats.sumCounters(rows, null).copied, 111);
      assert.equal(stats.sumCounters([], start).older, 0);
    });
  });
});

describe("chart buckets", () => {
  test("a week across the spring change has one day of 23 hours and counts each hour once", () => {
    inZone("Europe/Berlin", () => {
      const now = Date.parse("2026-03-31T10:00:00+02:00");
      const rows = [];
      for (let at = stats.rangeStart("week", now); at <= now; at += HOUR) rows.push(row(at));
      const buckets = stats.chartBuckets("week", rows, now, "en");
      assert.equal(buckets.length, 7);
      assert.deepEqual(buckets.map((b) => b.label), ["3/25", "3/26", "3/27", "3/28", "3/29", "3/30", "3/31"]);
      assert.deepEqual(buckets.map((b) => b.value), [24, 24, 24, 24, 23, 24, 11]);
      assert.equal(buckets[0].key, String(Date.parse("2026-03-25T00:00:00+01:00")));
      assert.equal(buckets[6].end, Date.parse("2026-04-01T00:00:00+02:00"));
    });
  });

  test("today has 24 columns by the clock, also on the autumn change", () => {
    inZone("Europe/Berlin", () => {
      const now = Date.parse("2026-10-25T23:30:00+01:00");
      const rows = [row(Date.parse("2026-10-25T02:30:00+02:00")), row(Date.parse("2026-10-25T02:30:00+01:00"), { older: 5 })];
      const buckets = stats.chartBuckets("today", rows, now, "en-GB");
      assert.equal(buckets.length, 24);
      assert.equal(buckets[2].label, "02");
      // The hour that happens twice falls into one column.
      assert.equal(buckets[2].value, 6);
      assert.equal(buckets[23].end - buckets[0].start, 25 * HOUR);
    });
  });

  test("the whole history from March of last year has one column per month up to this month", () => {
    inZone("Asia/Tokyo", () => {
      const now = Date.parse("2026-12-16T12:00:00+09:00");
      const rows = [row(Date.parse("2025-03-01T00:30:00+09:00"), { older: 2 }), row(Date.parse("2026-12-01T00:00:00+09:00"))];
      const buckets = stats.chartBuckets("all", rows, now, "en");
      assert.equal(buckets.length, 22);
      assert.equal(buckets[0].label, "Mar 25");
      assert.equal(buckets[0].start, Date.parse("2025-03-01T00:00:00+09:00"));
      assert.equal(buckets.at(-1).label, "Dec 26");
      assert.deepEqual([buckets[0].value, buckets[1].value, buckets.at(-1).value], [2, 0, 1]);
      assert.equal(stats.chartBuckets("all", [], now, "en").length, 1);
      assert.equal(stats.chartBuckets("year", rows, now, "en").length, 12);
      assert.equal(stats.chartBuckets("year", rows, now, "en")[0].label, "Jan 26");
      assert.equal(stats.chartBuckets("month", rows, now, "en").length, 30);
    });
  });

  test("labels: the last column, then every ceil(n / 8)-th counted back", () => {
    const labelled = (n) => Array.from({ length: n }, (_, k) => k).filter((k) => stats.bucketLabelled(k, n));
    assert.deepEqual(labelled(30), [1, 5, 9, 13, 17, 21, 25, 29]);
    assert.deepEqual(labelled(7), [0, 1, 2, 3, 4, 5, 6]);
    assert.deepEqual(labelled(24), [2, 5, 8, 11, 14, 17, 20, 23]);
    assert.deepEqual(labelled(1), [0]);
  });
});

describe("statistics texts", () => {
  test("time saved in the largest fitting unit", () => {
    const cases = [[40, "40 seconds"], [59, "59 seconds"], [60, "1 minute"], [150, "3 minutes"], [3600, "1 hour"], [5400, "1.5 hours"], [3600 * 100 + 200, "100.1 hours"]];
    for (const [seconds, text] of cases) assert.equal(stats.durationText(seconds, "en"), text, String(seconds));
    assert.equal(stats.durationText(5400, "de"), "1,5 Stunden");
  });

  test("the preview's first and last day are UTC dates", () => {
    inZone("America/Los_Angeles", () => {
      const day = (d) => ({ day: d, copied: 1, used: 0, pasted: 0, older: 0, other_app: 0, kept: 0, merged: 0 });
      assert.equal(stats.previewSummary([], "en"), null);
      assert.deepEqual(stats.previewSummary([day("2026-03-01"), day("2026-03-02"), day("2026-03-12")], "en"), {
        count: 3,
        first: "Mar 1, 2026",
        last: "Mar 12, 2026",
      });
      assert.deepEqual(stats.previewSummary([day("not a day")], "en"), { count: 1, first: "not a day", last: "not a day" });
    });
  });

  test("a usage answer is read defensively", () => {
    const answer = stats.usageAnswerOf({
      hours: [{ hour: 5, copied: 2, older: "7" }, { copied: 1 }, null, { hour: Infinity }, { hour: 6, merged: 1 }],
      sent_at: "yesterday",
    });
    assert.deepEqual(answer, {
      hours: [
        { hour: 5, copied: 2, used: 0, pasted: 0, older: 0, other_app: 0, kept: 0, merged: 0 },
        { hour: 6, copied: 0, used: 0, pasted: 0, older: 0, other_app: 0, kept: 0, merged: 1 },
      ],
      sent_at: null,
    });
    assert.deepEqual(stats.usageAnswerOf(null), { hours: [], sent_at: null });
    assert.deepEqual(stats.dayUsageListOf({ day: "2026-01-01" }), []);
  });

  test("service codes and their texts", () => {
    const cases = [
      [{ code: "network" }, "stats.error.network"],
      [{ code: "too_often" }, "stats.error.too_often"],
      [{ code: "usage_blocked" }, "stats.error.usage_blocked"],
      [{ code: "usage_refused" }, "stats.error.usage_refused"],
      [{ code: "teapot" }, "stats.error.unknown"],
      [{ code: "toString" }, "stats.error.unknown"],
      [{}, "stats.error.unknown"],
      ["command channel closed", "stats.error.unknown"],
      [null, "stats.error.unknown"],
    ];
    for (const [rejection, key] of cases) assert.equal(stats.statsErrorText(rejection), key, JSON.stringify(rejection));
  });
});

describe("paste-warning sources", () => {
  const rows = [
    { id: "com.google.chrome", name: "Chrome", kind: "browser" },
    { id: "com.apple.mail", name: "Mail", kind: "mail" },
    { id: "org.example.notes", name: "Notes", kind: null },
    { id: "com.apple.safari", name: "Safari", kind: "browser" },
  ];

  test("a running application already listed is not offered, whatever its capitals", () => {
    const running = [
      { bundle: "com.Google.Chrome", name: "Chrome" },
      { bundle: "Org.Example.Notes", name: "Notes" },
      { bundle: "com.Example.Chat", name: "Chat" },
    ];
    assert.deepEqual(sources.offeredSources(running, rows).map((a) => a.bundle), ["com.Example.Chat"]);
    assert.deepEqual(sources.offeredForIgnoring(running, ["com.Example.Chat"]).map((a) => a.bundle), ["com.Google.Chrome", "Org.Example.Notes"]);
  });

  test("removing and adding change the user's choices", () => {
    const none = { added: [], removed: [] };
    const cases = [
      // start, operation, argument -> result
      [none, "remove", rows[0], { added: [], removed: ["com.google.chrome"] }],
      [{ added: [], removed: ["com.google.chrome"] }, "remove", rows[0], { added: [], removed: ["com.google.chrome"] }],
      [{ added: ["org.example.notes"], removed: [] }, "remove", rows[2], none],
      [{ added: [], removed: ["com.google.chrome"] }, "add", "com.Google.Chrome", none],
      [none, "add", "com.Example.Chat", { added: ["com.example.chat"], removed: [] }],
      [{ added: ["com.example.chat"], removed: [] }, "add", "COM.EXAMPLE.CHAT", { added: ["com.example.chat"], removed: [] }],
    ];
    for (const [start, op, arg, result] of cases) {
      const next = op === "add" ? sources.addSource(start, arg) : sources.removeSource(start, arg);
      assert.deepEqual(next, result, `${op} ${JSON.stringify(arg)}`);
    }
  });

  test("groups by kind in a fixed order, and the summary", () => {
    assert.deepEqual(
      sources.sourceGroups(rows).map((g) => [g.kind, g.rows.map((r) => r.name)]),
      [["browser", ["Chrome", "Safari"]], ["mail", ["Mail"]], [null, ["Notes"]]],
    );
    assert.deepEqual(sources.sourcesSummary(rows), { names: "Chrome, Mail, Notes", more: 1 });
    assert.deepEqual(sources.sourcesSummary(rows.slice(0, 3)), { names: "Chrome, Mail, Notes", more: 0 });
    assert.deepEqual(sources.sourceChoicesOf({ added: ["a", 3], removed: "x" }), { added: ["a"], removed: [] });
    assert.deepEqual(sources.sourceChoicesOf(null), { added: [], removed: [] });
  });
});
