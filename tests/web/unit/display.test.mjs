// Display texts of clip views and the paste texts, without a browser.

import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { options, paste } from "./modules.mjs";

const o = options;

const clip = (fields) => ({
  id: 7, title: "hello world", preview: "hello world", kind: "text", created_at: 0, used_at: 0, pinned: false,
  burn_after_paste: false, chars: 11, lines: 1, files: [], formatted: false, ...fields,
});

describe("times", () => {
  const now = 1_700_000_000_000;
  test("relativeTime", () => {
    const cases = [
      [now + 5000, "just now"],
      [now - 1400, "just now"],
      [now - 1500, "2 seconds ago"],
      [now - 59_400, "59 seconds ago"],
      [now - 90_000, "1 minute ago"],
      [now - 3_599_000, "59 minutes ago"],
      [now - 3_600_000, "1 hour ago"],
      [now - 23.9 * 3_600_000, "23 hours ago"],
    ];
    for (const [moment, text] of cases) assert.equal(o.relativeTime(moment, now), text, String(now - moment));
    const day = now - 25 * 3_600_000;
    const expected = new Intl.DateTimeFormat("en", { dateStyle: "medium", timeStyle: "short" }).format(day);
    assert.equal(o.relativeTime(day, now), expected);
  });
  test("remainingTime", () => {
    const cases = [
      [59_200, "1:00"],
      [61_000, "1:01"],
      [5_000, "0:05"],
      [-3_000, "0:00"],
      [3_599_000, "59:59"],
      [3_600_000, "1 h"],
      [86_399_000, "23 h"],
      [86_400_000, "1 d"],
      [3 * 86_400_000 + 5, "3 d"],
    ];
    for (const [ahead, text] of cases) assert.equal(o.remainingTime(now + ahead, now), text, String(ahead));
  });
});

describe("sizes and names", () => {
  test("formatBytes", () => {
    const cases = [[0, "0 B"], [1023, "1,023 B"], [1024, "1 KB"], [1536, "2 KB"], [1572864, "1.5 MB"], [1048576, "1 MB"], [52428800, "50 MB"]];
    for (const [n, text] of cases) assert.equal(o.formatBytes(n), text, String(n));
  });
  test("fileName", () => {
    const cases = [
      ["/Users/a/Reports/", "Reports"],
      ["/", "/"],
      ["//", "//"],
      ["/Users/a/b.txt", "b.txt"],
      ["C:\\Users\\a\\doc.txt", "doc.txt"],
      ["C:\\dir\\\\", "dir"],
      ["plain", "plain"],
      ["", ""],
    ];
    for (const [path, name] of cases) assert.equal(o.fileName(path), name, path);
  });
  test("titleLine and sizeLine by kind", () => {
    const picture = clip({ kind: "image", title: "", image: { width: 640, height: 480, bytes: 1572864, key: "ab" } });
    assert.equal(o.titleLine(picture), "Image · 640 × 480");
    assert.equal(o.sizeLine(picture), "640 × 480 · 1.5 MB");
    const files = clip({ kind: "files", title: "a.txt, b.txt", files: ["/x/a.txt", "/x/b.txt"] });
    assert.equal(o.titleLine(files), "2 files: a.txt, b.txt");
    assert.equal(o.sizeLine(files), "2 files");
    assert.equal(o.titleLine(clip({ kind: "files", title: "a.txt", files: ["/a.txt"] })), "File: a.txt");
    assert.equal(o.sizeLine(clip({ kind: "secret", secret: "jwt" })), "–");
    assert.equal(o.sizeLine(clip({ chars: 1, lines: 1 })), "1 character");
    assert.equal(o.sizeLine(clip({ chars: 12000, lines: 3 })), "12,000 characters · 3 lines");
    assert.equal(o.titleLine(clip({})), "hello world");
  });
  test("labels, sources and notices", () => {
    assert.equal(o.kindLabel("link"), "Link");
    assert.equal(o.secretLabel("aws_access_key"), "AWS key");
    assert.equal(o.sourceName(clip({ source_app: "Safari", source_bundle: "com.apple.Safari" })), "Safari");
    assert.equal(o.sourceName(clip({ source_app: "iPhone", source_bundle: "com.apple.universal-clipboard" })), "Another Apple device");
    assert.equal(o.sourceName(clip({})), "Unknown");
    assert.equal(o.secretNotice(clip({})), null);
    assert.deepEqual(o.secretNotice(clip({ secret: "concealed", source_app: "1Password" })), {
      title: "Password from 1Password",
      text: "Never saved, only kept in memory. Afterwards it is deleted and the clipboard is cleared.",
    });
    assert.equal(o.secretNotice(clip({ secret: "concealed" })).title, "Password");
    assert.equal(o.secretNotice(clip({ secret: "concealed", source_app: "X", source_bundle: "com.apple.universal-clipboard" })).title, "Password");
    assert.equal(o.secretNotice(clip({ secret: "jwt" })).title, "JWT detected");
    assert.deepEqual(["json", "color", "secret", "link", "text", "email"].map(o.isMonoKind), [true, true, true, true, false, false]);
  });
  test("picture and icon addresses", () => {
    const c = { id: 12, image: { key: "a b&c" } };
    assert.equal(o.clipImageUrl(c), "clipimage://localhost/12?key=a%20b%26c");
    assert.equal(o.thumbnailUrl(c), "clipimage://localhost/12?key=a%20b%26c&thumb=1");
    assert.equal(o.appIconUrl("com.example/x?y"), "appicon://localhost/com.example%2Fx%3Fy?v=2");
  });
});

describe("option lists", () => {
  test("labels of the standard choices", () => {
    assert.deepEqual(o.retentionOptions.map(o.optionLabel), ["1 day", "1 week", "1 month", "3 months", "1 year", "Forever"]);
    assert.deepEqual(o.maxSizeOptions.map(o.optionLabel), [
      "10,000 characters", "64,000 characters", "256,000 characters", "1,000,000 characters", "10,000,000 characters",
    ]);
    assert.deepEqual(o.concealedLifetimeOptions.map(o.optionLabel), ["10 s", "20 s", "30 s", "1 min"]);
    assert.deepEqual(o.secretLifetimeOptions.map(o.optionLabel), ["1 min", "5 min", "15 min", "1 h"]);
  });
  test("a stored value that is no standard choice is offered last", () => {
    const list = o.withCurrentOption(o.concealedLifetimeOptions, 45, "duration.seconds");
    assert.equal(list.length, 5);
    assert.equal(o.optionLabel(list[4]), "45 s");
    const same = o.withCurrentOption(o.concealedLifetimeOptions, 20, "duration.seconds");
    assert.deepEqual(same, [...o.concealedLifetimeOptions]);
    assert.notEqual(same, o.concealedLifetimeOptions);
  });
  test("addUnique and removeValue answer new lists", () => {
    const list = ["a", "b"];
    assert.deepEqual(o.addUnique(list, "c"), ["a", "b", "c"]);
    assert.deepEqual(o.addUnique(list, "a"), ["a", "b"]);
    assert.deepEqual(o.removeValue(["a", "b", "a"], "a"), ["b"]);
    assert.deepEqual(list, ["a", "b"]);
  });
});

describe("hidden characters", () => {
  test("isHiddenChar", () => {
    const hidden = [0x00, 0x1f, 0x7f, 0x9f, 0xad, 0x34f, 0x61c, 0x115f, 0x1160, 0x180e, 0x200b, 0x200f, 0x202a, 0x202e,
      0x2060, 0x2064, 0x2066, 0x2069, 0x2800, 0x3164, 0xfe00, 0xfe0d, 0xfeff, 0xffa0, 0xfff9, 0xfffb, 0x1d173, 0x1d17a,
      0xe0000, 0xe007f, 0xe0100, 0xe01ef];
    const ordinary = [0x09, 0x0a, 0x0d, 0x20, 0x41, 0xa0, 0xe9, 0x2065, 0x2010, 0xfe0e, 0xfffc, 0x1d17b, 0x1f600, 0xe0080, 0xe01f0];
    for (const cp of hidden) assert.equal(paste.isHiddenChar(String.fromCodePoint(cp)), true, cp.toString(16));
    for (const cp of ordinary) assert.equal(paste.isHiddenChar(String.fromCodePoint(cp)), false, cp.toString(16));
  });
  test("splitHidden", () => {
    assert.deepEqual(paste.splitHidden(""), [{ text: "" }]);
    assert.deepEqual(paste.splitHidden("a\u200b"), [{ text: "a" }, { hidden: "U+200B" }]);
    assert.deepEqual(paste.splitHidden("a\tb\nc\r"), [{ text: "a\tb\nc\r" }]);
    assert.deepEqual(paste.splitHidden("\u202e\u202eab\u{e0041}😀"), [
      { hidden: "U+202E" }, { hidden: "U+202E" }, { text: "ab" }, { hidden: "U+E0041" }, { text: "😀" },
    ]);
    assert.deepEqual(paste.splitHidden("\u0000"), [{ hidden: "U+0000" }]);
  });
});

describe("warning sentence", () => {
  const warning = (fields) => ({ app: null, run_dialog: false, command: false, reason: null, hidden: false, ...fields });
  test("the example warning and each target", () => {
    assert.equal(
      paste.guardWarningText(warning({ app: "Terminal", command: true, reason: "download" }), "↩"),
      "Downloads something from the internet and runs it. Terminal runs it right away. Press ↩ again to paste.",
    );
    const cases = [
      [warning({ command: true }), "Copied from a website, a mail or a chat: the terminal runs any text as a command. Press ↩ again to paste."],
      [warning({ hidden: true }), "The terminal runs it right away. Contains hidden characters. Press ↩ again to paste."],
      [warning({ run_dialog: true, app: "Explorer", hidden: true }), "The Run box runs it right away. Contains hidden characters. Press ↩ again to paste."],
      [{ ...warning({ app: "Explorer", reason: "network" }), address_bar: true, line: "", precise: false },
        "Opens a folder or a program on the network. The address bar runs it right away. Press ↩ again to paste."],
      [warning({ app: "iTerm", reason: "lines", hidden: true }),
        "Several lines: each one runs as soon as it's pasted. iTerm runs it right away. Contains hidden characters. Press ↩ again to paste."],
    ];
    for (const [w, text] of cases) assert.equal(paste.guardWarningText(w, "↩"), text);
    assert.match(paste.guardWarningText(warning({}), "⌘V"), /Press ⌘V again to paste\.$/);
  });
  test("warningKey", () => {
    assert.equal(paste.warningKey("paste", [12, 15]), "paste:12,15");
    assert.equal(paste.warningKey("paste_many", []), "paste_many:");
  });
});
