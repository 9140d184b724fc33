// The panel's key maps without a browser: one table per map, each line a
// key press (with the state it is read with) and the answer.

import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { keys as k } from "./modules.mjs";

// A key press from a short spelling: "cmd+shift+k", "ctrl+n", "Enter".
function press(spec, extra = {}) {
  const parts = spec === "+" ? ["+"] : spec.split("+");
  const key = parts.pop();
  const mods = new Set(parts);
  return {
    key: key === "space" ? " " : key,
    code: extra.code ?? "",
    metaKey: mods.has("cmd"),
    ctrlKey: mods.has("ctrl"),
    shiftKey: mods.has("shift"),
    altKey: mods.has("alt"),
    isComposing: extra.composing === true,
    keyCode: extra.keyCode ?? 0,
  };
}

const plain = { hasQuery: false, hasTextSelection: false, marking: false, image: false, viewing: false };

describe("the main key map", () => {
  test("popupKeyAction", () => {
    const cases = [
      ["ArrowDown", {}, { type: "move", by: 1 }],
      ["shift+ArrowDown", {}, { type: "extend", by: 1 }],
      ["ArrowUp", {}, { type: "move", by: -1 }],
      ["shift+ArrowUp", {}, { type: "extend", by: -1 }],
      ["PageDown", {}, { type: "move", by: 8 }],
      ["PageUp", {}, { type: "move", by: -8 }],
      ["Enter", {}, { type: "paste", index: null, opposite: false }],
      ["shift+Enter", {}, { type: "paste", index: null, opposite: true }],
      // The Escape ladder: viewer, marks, query, hide.
      ["Escape", { viewing: true, marking: true, hasQuery: true }, { type: "closeViewer" }],
      ["Escape", { marking: true, hasQuery: true }, { type: "clearMarks" }],
      ["Escape", { hasQuery: true }, { type: "clearQuery" }],
      ["Escape", {}, { type: "hide" }],
      ["cmd+Backspace", {}, { type: "delete" }],
      ["ctrl+Backspace", {}, { type: "delete" }],
      ["Backspace", {}, { type: "none" }],
      ["Tab", {}, { type: "tab", by: 1 }],
      ["shift+Tab", {}, { type: "tab", by: -1 }],
      ["cmd+space", { image: true }, { type: "none" }],
      ["shift+space", { image: true }, { type: "toggleMark" }],
      ["space", { image: true }, { type: "toggleViewer" }],
      ["space", { image: true, hasQuery: true }, { type: "none" }],
      ["space", {}, { type: "none" }],
      // Control alone moves; Control with Command is Command.
      ["ctrl+n", {}, { type: "move", by: 1 }],
      ["ctrl+p", {}, { type: "move", by: -1 }],
      ["cmd+ctrl+p", {}, { type: "pin" }],
      ["cmd+p", {}, { type: "pin" }],
      ["cmd+/", {}, { type: "toggleOverview" }],
      ["cmd+shift+/", {}, { type: "toggleOverview" }],
      ["cmd+shift+&", { code: "Digit7" }, { type: "toggleOverview" }],
      ["shift+/", {}, { type: "none" }],
      ["cmd+1", {}, { type: "paste", index: 0, opposite: false }],
      ["ctrl+9", {}, { type: "paste", index: 8, opposite: false }],
      ["cmd+0", {}, { type: "none" }],
      ["1", {}, { type: "none" }],
      ["cmd+c", {}, { type: "copy" }],
      ["cmd+c", { hasTextSelection: true }, { type: "none" }],
      ["cmd+t", {}, { type: "openExpiry" }],
      ["cmd+,", {}, { type: "openSettings" }],
      ["cmd+s", {}, { type: "openCollections" }],
      ["cmd+e", {}, { type: "edit" }],
      ["cmd+m", {}, { type: "merge" }],
      ["cmd+y", { image: true }, { type: "toggleViewer" }],
      ["cmd+y", {}, { type: "none" }],
      ["cmd+o", { viewing: true }, { type: "openImage" }],
      ["cmd+o", {}, { type: "none" }],
      ["cmd+k", {}, { type: "openActions" }],
      // An upper-case letter (Command with Shift) matches no letter line.
      ["cmd+shift+K", {}, { type: "none" }],
      ["cmd+shift+C", {}, { type: "none" }],
      ["c", {}, { type: "none" }],
      ["Meta", {}, { type: "none" }],
    ];
    for (const [spec, state, expected] of cases) {
      const code = state.code;
      const s = { ...plain, ...state };
      delete s.code;
      assert.deepEqual(k.popupKeyAction(press(spec, { code }), s), expected, `${spec} ${JSON.stringify(state)}`);
    }
  });
});

describe("the maps of the editor, the menus and the completion", () => {
  test("composing", () => {
    const cases = [
      ["Enter", {}, false],
      ["Enter", { keyCode: 13 }, false],
      ["Enter", { composing: true }, true],
      ["Enter", { keyCode: 229 }, true],
      ["ArrowDown", { composing: true, keyCode: 229 }, true],
    ];
    for (const [spec, extra, expected] of cases) assert.equal(k.composing(press(spec, extra)), expected, `${spec} ${JSON.stringify(extra)}`);
  });

  test("editorKeyAction", () => {
    const cases = [
      ["Escape", {}, "cancel"],
      ["Enter", {}, "save"],
      ["cmd+Enter", {}, "save"],
      ["shift+Enter", {}, "none"],
      ["a", {}, "none"],
      ["Enter", { composing: true }, "none"],
      ["Escape", { composing: true }, "none"],
      // WebKit's Enter that commits a composition: not flagged, key code 229.
      ["Enter", { keyCode: 229 }, "none"],
    ];
    for (const [spec, extra, expected] of cases) assert.equal(k.editorKeyAction(press(spec, extra)), expected, spec);
  });

  test("expiryKeyAction", () => {
    const cases = [
      ["1", 2, { type: "choose", index: 0 }],
      ["5", 2, { type: "choose", index: 4 }],
      ["b", 2, { type: "choose", index: 5 }],
      ["shift+N", 2, { type: "choose", index: 6 }],
      ["cmd+1", 2, { type: "none" }],
      ["6", 2, { type: "none" }],
      ["ArrowDown", 2, { type: "select", index: 3 }],
      ["ArrowDown", 6, { type: "select", index: 0 }],
      ["ArrowUp", 0, { type: "select", index: 6 }],
      ["Enter", 4, { type: "choose", index: 4 }],
      ["Escape", 2, { type: "close" }],
      ["cmd+t", 2, { type: "close" }],
      ["t", 2, { type: "none" }],
    ];
    for (const [spec, index, expected] of cases) assert.deepEqual(k.expiryKeyAction(press(spec), index), expected, spec);
  });

  test("suggestionKeyAction", () => {
    const cases = [
      ["ArrowDown", 0, 3, {}, { type: "select", index: 1 }],
      ["ArrowDown", 2, 3, {}, { type: "select", index: 0 }],
      ["ArrowUp", 0, 3, {}, { type: "select", index: 2 }],
      ["Enter", 1, 3, {}, { type: "apply", index: 1 }],
      ["Tab", 2, 3, {}, { type: "apply", index: 2 }],
      ["shift+Tab", 2, 3, {}, { type: "none" }],
      ["shift+Enter", 2, 3, {}, { type: "none" }],
      ["Escape", 0, 3, {}, { type: "none" }],
      ["Enter", 0, 0, {}, { type: "none" }],
      ["cmd+ArrowDown", 0, 3, {}, { type: "none" }],
      ["ArrowDown", 0, 3, { composing: true }, { type: "none" }],
      ["Enter", 0, 3, { keyCode: 229 }, { type: "none" }],
    ];
    for (const [spec, index, count, extra, expected] of cases) {
      assert.deepEqual(k.suggestionKeyAction(press(spec, extra), index, count), expected, `${spec} ${index}/${count}`);
    }
  });

  test("menuKeyAction", () => {
    const cases = [
      ["ArrowDown", 0, 3, { type: "select", index: 1 }],
      ["ArrowDown", 2, 3, { type: "select", index: 0 }],
      ["ArrowUp", 0, 3, { type: "select", index: 2 }],
      ["ArrowDown", 0, 0, { type: "select", index: 0 }],
      ["ArrowUp", 0, 0, { type: "select", index: 0 }],
      ["Enter", 1, 3, { type: "choose" }],
      ["Enter", 0, 0, { type: "none" }],
      ["Escape", 1, 3, { type: "close" }],
      ["cmd+s", 1, 3, { type: "close" }],
      ["s", 1, 3, { type: "none" }],
      ["Tab", 1, 3, { type: "none" }],
    ];
    for (const [spec, index, count, expected] of cases) {
      assert.deepEqual(k.menuKeyAction(press(spec), index, count), expected, `${spec} ${index}/${count}`);
    }
  });

  test("rowHint and clampIndex", () => {
    assert.deepEqual(
      [0, 1, 2, 8, 9, 12].map((i) => k.rowHint(i, 2)),
      ["⌘1", "⌘2", "↩", "⌘9", "", ""],
    );
    assert.equal(k.rowHint(12, 12), "↩");
    const clamps = [
      [5, 3, 2],
      [-1, 3, 0],
      [1, 3, 1],
      [4, 0, 0],
      [0, 1, 0],
    ];
    for (const [index, count, expected] of clamps) assert.equal(k.clampIndex(index, count), expected, `${index}/${count}`);
  });
});
