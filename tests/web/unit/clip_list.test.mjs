// The rows the clip list draws for a view, a cursor and a list length: the
// rows in view, the cursor's row wherever it lies in the list, and gaps that
// hold the place of the rest.

import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { loadPageSource } from "./page_sources.mjs";

const { drawnRows } = await loadPageSource("main/ClipList.tsx");

// "-2" for a gap of two rows, a number for a drawn row.
const layout = (drawn) => drawn.map((d) => (typeof d === "number" ? String(d) : `-${d.gap}`)).join(" ");

// Every row of the list is a drawn row or in a gap, once and in order.
function assertCoversList(drawn, count, what) {
  let next = 0;
  for (const d of drawn) {
    if (typeof d === "number") {
      assert.ok(d >= next && d < count, `${what}: row ${d} in ${layout(drawn)}`);
      assert.equal(d, next, `${what}: row ${d} after a gap that ends at ${next} in ${layout(drawn)}`);
      next = d + 1;
    } else {
      assert.ok(Number.isInteger(d.gap) && d.gap >= 0, `${what}: gap ${d.gap} in ${layout(drawn)}`);
      next += d.gap;
    }
  }
  assert.equal(next, count, `${what}: ${layout(drawn)} covers ${next} of ${count} rows`);
}

describe("drawnRows", () => {
  // [what, first, end, cursor, count, layout]
  const cases = [
    ["the view at the top, the cursor in it", 0, 3, 1, 10, "-0 0 1 2 -7"],
    ["the cursor above the view", 5, 8, 1, 10, "-1 1 -3 5 6 7 -2"],
    ["the cursor below the view", 0, 3, 9, 10, "-0 0 1 2 -6 9 -0"],
    ["the cursor just after the view", 0, 3, 3, 10, "-0 0 1 2 3 -6"],
    ["the cursor just before the view", 4, 6, 3, 10, "-3 3 4 5 -4"],
    ["no cursor", 2, 4, -1, 10, "-2 2 3 -6"],
    ["one row, the cursor past it", 0, 1, 1, 1, "-0 0 -0"],
    ["one row, the view past it, the cursor past it", 2, 1, 1, 1, "-1"],
    ["a list that shrank under the view and the cursor", 8, 6, 9, 6, "-6"],
    ["a list that shrank under the view, the cursor still in it", 8, 6, 2, 6, "-2 2 -3"],
    ["a view that reaches past the list", 3, 12, 0, 5, "-0 0 -2 3 4 -0"],
    ["an empty list", 0, 0, 0, 0, "-0"],
    ["an empty list, the cursor after it", 0, 3, 2, 0, "-0"],
  ];
  for (const [what, first, end, cursor, count, expected] of cases) {
    test(what, () => {
      const drawn = drawnRows(first, end, cursor, count);
      assert.equal(layout(drawn), expected);
      assertCoversList(drawn, count, what);
    });
  }

  test("every small layout covers the list exactly and draws an existing cursor row", () => {
    for (let count = 0; count <= 5; count++) {
      for (let first = 0; first <= 7; first++) {
        for (let end = 0; end <= 7; end++) {
          for (let cursor = -2; cursor <= 7; cursor++) {
            const what = `first ${first}, end ${end}, cursor ${cursor}, count ${count}`;
            const drawn = drawnRows(first, end, cursor, count);
            assertCoversList(drawn, count, what);
            if (cursor >= 0 && cursor < count) assert.ok(drawn.includes(cursor), `${what}: ${layout(drawn)}`);
          }
        }
      }
    }
  });
});
