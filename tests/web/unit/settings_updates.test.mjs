// The updates section's pure functions: release notes as items, and the
// percent of a download.

import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { loadModule } from "./modules.mjs";

const settings = await loadModule("settings");

describe("parseUpdateNotes", () => {
  test("bullets start items, empty lines end them, other lines continue them", () => {
    const cases = [
      // notes -> items
      [null, []],
      ["", []],
      ["  \n\n \t\n", []],
      ["- First\n   indented continuation\n\n- Second with **bold** and `code`", ["First indented continuation", "Second with bold and code"]],
      ["* Star\n- Dash", ["Star", "Dash"]],
      ["## 2.0\n- One\n- Two", ["## 2.0", "One", "Two"]],
      ["## 2.0\n\nPlain paragraph\nwrapped here", ["## 2.0", "Plain paragraph wrapped here"]],
      ["-not a bullet\n*nor this", ["-not a bullet *nor this"]],
      ["- a\r\n- b", ["a", "b"]],
      ["- ***x***", ["*x*"]],
      // Only the two characters of the bullet go; a lone dash is text.
      ["-  spaced", [" spaced"]],
      ["- ", ["-"]],
    ];
    for (const [notes, items] of cases) assert.deepEqual(settings.parseUpdateNotes(notes), items, JSON.stringify(notes));
  });
});

describe("progressPercent", () => {
  test("none without a size, else the whole percent, at most 100", () => {
    const cases = [
      [10, null, null],
      [10, 0, null],
      [0, 200, 0],
      [50, 200, 25],
      [199, 200, 99],
      [200, 200, 100],
      [300, 200, 100],
      [1, 3, 33],
    ];
    for (const [downloaded, total, percent] of cases) {
      assert.equal(settings.progressPercent(downloaded, total), percent, `${downloaded}/${total}`);
    }
  });
});
