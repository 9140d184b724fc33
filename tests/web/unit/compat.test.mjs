// The pages on the oldest WebKit the program supports (macOS 12.0, Safari
// 15.0), which lacks library calls that Node has: the lint check of web/src
// refuses them wherever they stand, and the built modules do their work
// without them.

import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { ESLint } from "eslint";
import { keys, shared } from "./modules.mjs";
import { loadPageSource } from "./page_sources.mjs";

const stats = await loadPageSource("settings/stats.ts");

describe("the lint check of the pages' library calls", () => {
  const eslint = new ESLint();
  const problems = async (code) => {
    const [result] = await eslint.lintText(code, { filePath: "web/src/settings/compat_probe.tsx" });
    return result.messages.map((m) => `${m.ruleId}: ${m.message}`);
  };

  test("refuses a call that Safari 15.0 lacks, in a plain call and in an if", async () => {
    const cases = [
      [`export const own = Object.hasOwn({}, "a");`, "Object.hasOwn"],
      [`export function f(t: object) { if (!Object.hasOwn(t, "k")) return 1; return 2; }`, "Object.hasOwn"],
      [`export function f(t: object) { if (t) { return Object.hasOwn(t, "k"); } return false; }`, "Object.hasOwn"],
      [`export const A = () => <p>{Object.hasOwn({}, "a") ? "x" : "y"}</p>;`, "Object.hasOwn"],
      [`export const copy = structuredClone({ a: 1 });`, "structuredClone"],
      [`export const last = [1, 2].at(-1);`, "Array.at"],
    ];
    for (const [code, name] of cases) {
      const found = await problems(code);
      assert.equal(found.length, 1, `${code}: ${found}`);
      assert.match(found[0], new RegExp(`^compat/compat: ${name.replace(".", "\\.")}.* not supported in Safari 15`), code);
    }
  });

  test("lets through what Safari 15.0 has", async () => {
    assert.deepEqual(await problems(`export const t = "a-b".replaceAll("-", " ") + Object.entries({}).length;`), []);
  });
});

describe("the built modules without the calls Safari 15.0 lacks", () => {
  // Runs `fn` with Object.hasOwn taken away, as on that WebKit.
  const withoutHasOwn = (fn) => {
    const hasOwn = Object.hasOwn;
    delete Object.hasOwn;
    try {
      return fn();
    } finally {
      Object.hasOwn = hasOwn;
    }
  };

  test("translation, the shortcut recorder and the service's error texts", () => {
    withoutHasOwn(() => {
      assert.equal(keys.translate("history.cleared", { count: 5 }), "5 clips deleted. Pinned clips were kept.");
      assert.equal(keys.translate("constructor"), "constructor");
      const press = { key: "v", code: "Comma", metaKey: true, ctrlKey: false, altKey: false, shiftKey: false };
      assert.deepEqual(shared.recordHotkey(press), { type: "done", accelerator: "Super+Comma" });
      assert.equal(shared.acceleratorLabel("Cmd+Shift+Space"), "⇧⌘Space");
      assert.equal(stats.statsErrorText({ code: "too_often" }), "stats.error.too_often");
    });
  });
});
