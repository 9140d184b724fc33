// The shared page functions without a browser: view tabs and their fitting,
// collection colours and the picker, separators, the shortcut recorder and
// marking several clips.

import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { shared as s } from "./modules.mjs";

const collection = (id, name, color = "#2D55E0") => ({ id, name, color, position: id });

describe("tabs", () => {
  test("viewTabs: all, pinned, then the collections in order", () => {
    const tabs = s.viewTabs([collection(3, "Work"), collection(1, "Home")]);
    assert.deepEqual(tabs.map((t) => t.key), ["all", "pinned", "collection-3", "collection-1"]);
    assert.deepEqual(tabs.map((t) => t.scope), [{ kind: "all" }, { kind: "pinned" }, { kind: "collection", id: 3 }, { kind: "collection", id: 1 }]);
    assert.equal(tabs[0].collection, null);
    assert.equal(tabs[3].collection.name, "Home");
  });

  test("fitTabs", () => {
    const cases = [
      // widths, room, more, gap, active -> shown, hidden
      [[50, 50, 50], 200, 30, 4, 2, [0, 1, 2], []],
      [[50, 50, 50], 162, 30, 4, -1, [0, 1, 2], []],
      [[50, 50, 50], 120, 30, 4, 2, [2], [0, 1]],
      [[50, 50, 50], 120, 30, 4, -1, [0], [1, 2]],
      [[50, 50, 50], 120, 30, 4, 0, [0], [1, 2]],
      [[20, 20, 20, 50], 100, 30, 4, 3, [3], [0, 1, 2]],
      [[10, 10, 10, 30], 70, 10, 4, 3, [0, 3], [1, 2]],
      [[200, 20], 100, 30, 4, 1, [1], [0]],
      [[200, 20], 100, 30, 4, 0, [0], [1]],
      [[50, 50], 100, 30, 4, 5, [0], [1]],
      [[], 0, 30, 4, -1, [], []],
    ];
    for (const [widths, room, more, gap, active, shown, hidden] of cases) {
      assert.deepEqual(s.fitTabs(widths, room, more, gap, active), { shown, hidden }, JSON.stringify({ widths, room, active }));
    }
  });

  test("cyclicIndex wraps both ways", () => {
    assert.deepEqual([[0, 1, 3], [2, 1, 3], [0, -1, 3], [1, -5, 3], [4, 7, 5]].map(([i, st, n]) => s.cyclicIndex(i, st, n)), [1, 0, 2, 2, 1]);
  });
});

describe("collections", () => {
  test("nextCollectionColor", () => {
    assert.equal(s.nextCollectionColor([]), "#2D55E0");
    assert.equal(s.nextCollectionColor([collection(1, "a", "#2d55e0")]), "#F5B83D");
    assert.equal(s.nextCollectionColor([collection(1, "a", "#F5B83D")]), "#2D55E0");
    const all = s.collectionPalette.map((c, i) => collection(i, `c${i}`, c));
    assert.equal(s.nextCollectionColor([...all, collection(9, "x", "#000000")]), "#F5B83D");
    assert.equal(s.nextCollectionColor(all), "#2D55E0");
    assert.deepEqual([...s.collectionPalette], ["#2D55E0", "#F5B83D", "#1F8A57", "#C2410C", "#8E44AD", "#0E7490"]);
  });

  test("filterCollections", () => {
    const list = [collection(1, "Work"), collection(2, "Homework"), collection(3, "Home")];
    assert.deepEqual(s.filterCollections(list, "  WORK ").map((c) => c.id), [1, 2]);
    assert.deepEqual(s.filterCollections(list, "").map((c) => c.id), [1, 2, 3]);
  });

  test("pickerChoices", () => {
    const list = [collection(1, "work"), collection(3, "Home"), collection(4, "Homework")];
    const types = (choices) => choices.map((c) => (c.type === "create" ? `create ${c.name}` : `${c.type} ${c.collection.id}`));
    assert.deepEqual(types(s.pickerChoices(list, "  Work  ", null)), ["assign 1", "assign 4"]);
    assert.deepEqual(types(s.pickerChoices(list, "", 3)), ["assign 1", "assign 4", "remove 3"]);
    assert.deepEqual(types(s.pickerChoices(list, " New one ", 3)), ["create New one", "remove 3"]);
    assert.deepEqual(types(s.pickerChoices(list, "home", 3)), ["assign 4", "remove 3"]);
    // A collection no longer in the list offers no removal.
    assert.deepEqual(types(s.pickerChoices([], "", 9)), []);
  });
});

describe("separators", () => {
  test("modes, escaping and labels", () => {
    assert.deepEqual(["", " ", "\n", "\t", "  ", " - "].map(s.separatorMode), ["none", "space", "newline", "custom", "custom", "custom"]);
    assert.equal(s.escapeSeparator("a\nb\tc\\n"), "a\\nb\\tc\\\\n");
    assert.equal(s.separatorText("custom", "\\n"), "\n");
    assert.equal(s.separatorMode(s.separatorText("custom", "\\n")), "newline");
    assert.equal(s.separatorText("custom", "a\\tb\\nc\\x"), "a\tb\nc\\x");
    assert.deepEqual(["none", "space", "newline"].map((m) => s.separatorText(m, "ignored")), ["", " ", "\n"]);
    assert.deepEqual(["", " ", "\n", "\n--\n"].map(s.separatorLabel), ["None", "Space", "New line", "“\\n--\\n”"]);
    assert.deepEqual(s.separatorModes.map((m) => m.mode), ["none", "space", "newline", "custom"]);
  });

  test("combinedLength counts the separator between clips in characters", () => {
    const ten = { chars: 10 };
    assert.equal(s.combinedLength([ten, ten, ten], "\n"), 32);
    assert.equal(s.combinedLength([ten], " -- "), 10);
    assert.equal(s.combinedLength([], "\n"), 0);
    assert.equal(s.combinedLength([ten, ten], "😀é"), 22);
  });
});

describe("shortcut recorder", () => {
  const press = (code, mods = "", key = code) => ({
    key, code, metaKey: mods.includes("⌘"), ctrlKey: mods.includes("⌃"), altKey: mods.includes("⌥"), shiftKey: mods.includes("⇧"),
  });
  test("recordHotkey", () => {
    const cases = [
      [press("KeyA", "⇧"), { type: "invalid", reason: "hotkey.needsModifier" }],
      [press("KeyA"), { type: "invalid", reason: "hotkey.needsModifier" }],
      [press("F5"), { type: "done", accelerator: "F5" }],
      [press("F5", "⇧"), { type: "done", accelerator: "Shift+F5" }],
      [press("KeyV", "⌘⇧"), { type: "done", accelerator: "Shift+Super+KeyV" }],
      [press("KeyV", "⌘⇧⌥⌃"), { type: "done", accelerator: "Control+Alt+Shift+Super+KeyV" }],
      [press("Escape"), { type: "cancel" }],
      [press("Escape", "⌘"), { type: "invalid", reason: "hotkey.unusable" }],
      [press("Backspace", "⌘"), { type: "invalid", reason: "hotkey.unusable" }],
      [press("Delete", "⌘"), { type: "invalid", reason: "hotkey.unusable" }],
      [press("Home", "⌘"), { type: "invalid", reason: "hotkey.unusable" }],
      [press("Numpad1", "⌘"), { type: "invalid", reason: "hotkey.unusable" }],
      [press("F25", "⌘"), { type: "invalid", reason: "hotkey.unusable" }],
      [press("AltLeft", "⌃⌥", "Alt"), { type: "pending", display: "⌃⌥" }],
      [press("MetaRight", "⌥⌘", "Meta"), { type: "pending", display: "⌥⌘" }],
      [press("ShiftLeft", "", "Shift"), { type: "pending", display: "" }],
      [press("Space", "⌥"), { type: "done", accelerator: "Alt+Space" }],
      [press("Digit1", "⌃"), { type: "done", accelerator: "Control+Digit1" }],
      [press("ArrowUp", "⌘"), { type: "done", accelerator: "Super+ArrowUp" }],
    ];
    for (const [event, record] of cases) assert.deepEqual(s.recordHotkey(event), record, JSON.stringify(event));
  });

  test("acceleratorLabel", () => {
    const cases = [
      ["Super+Alt+KeyX", "⌥⌘X"],
      ["CmdOrCtrl+Shift+Space", "⇧⌘Space"],
      ["F5", "F5"],
      ["", ""],
      ["Control+Alt+Shift+Super+KeyV", "⌃⌥⇧⌘V"],
      ["Command+Option+Ctrl+Digit0", "⌃⌥⌘0"],
      ["Hyper+Shift+Backquote", "Hyper⇧`"],
      ["Meta+Enter", "⌘↩"],
      ["Alt+Tab", "⌥⇥"],
      ["Super+Backslash", "⌘\\"],
      ["Super+ArrowLeft", "⌘←"],
    ];
    for (const [accelerator, label] of cases) assert.equal(s.acceleratorLabel(accelerator), label, accelerator);
  });
});

describe("marking several clips", () => {
  const rows = [10, 11, 12, 13, 14, 15, 16].map((id) => ({ id, chars: 1 }));
  const sel = (anchor, base) => ({ anchor, base });

  test("markedIds", () => {
    assert.deepEqual(s.markedIds(rows, sel(15, [10, 99]), 2), [10, 15, 14, 13, 12]);
    assert.deepEqual(s.markedIds(rows, sel(12, [14]), 4), [14, 12, 13]);
    assert.deepEqual(s.markedIds(rows, sel(99, [10, 99, 11]), 2), [10, 11]);
    assert.deepEqual(s.markedIds(rows, sel(15, []), 40), [15, 16]);
    assert.deepEqual(s.markedIds(rows, sel(11, []), -3), [11, 10]);
    assert.deepEqual(s.markedIds([], sel(11, [11]), 0), []);
    assert.deepEqual(s.markedIds(rows, s.emptySelection, 3), []);
  });

  test("ranges begin once and settle into the base", () => {
    const begun = s.beginRange(rows, s.emptySelection, 2);
    assert.deepEqual(begun, sel(12, []));
    assert.equal(s.beginRange(rows, begun, 4), begun);
    assert.equal(s.beginRange(rows, s.emptySelection, 9), s.emptySelection);
    assert.deepEqual(s.settleRange(rows, begun, 4), sel(null, [12, 13, 14]));
    assert.equal(s.settleRange(rows, s.emptySelection, 4), s.emptySelection);
  });

  test("toggling marks", () => {
    assert.deepEqual(s.toggleCursorMark(rows, sel(null, [10]), 2), sel(null, [10, 12]));
    assert.deepEqual(s.toggleCursorMark(rows, sel(null, [10, 12]), 2), sel(null, [10]));
    assert.deepEqual(s.toggleCursorMark(rows, sel(12, []), 4), sel(null, [12, 13]));
    assert.equal(s.toggleCursorMark([], s.emptySelection, 0), s.emptySelection);
    // The first command-click marks the cursor row and the clicked row.
    assert.deepEqual(s.toggleClickMark(rows, s.emptySelection, 1, 4), sel(null, [11, 14]));
    // On the cursor row itself it marks and at once unmarks it.
    assert.deepEqual(s.toggleClickMark(rows, s.emptySelection, 1, 1), sel(null, []));
    assert.deepEqual(s.toggleClickMark(rows, sel(null, [11, 14]), 1, 4), sel(null, [11]));
    assert.equal(s.toggleClickMark(rows, s.emptySelection, 1, 30), s.emptySelection);
  });

  test("markedClips and indexOfClip", () => {
    assert.deepEqual(s.markedClips(rows, [14, 99, 10]).map((r) => r.id), [14, 10]);
    assert.equal(s.indexOfClip(rows, 13, -1), 3);
    assert.equal(s.indexOfClip(rows, 99, -1), -1);
  });
});
