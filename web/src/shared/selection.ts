// Marking several clips in the panel's list: a list of marked ids in marking
// order, and the anchor of an open Shift range. Rows are the panel's clip
// views in list order.

export interface Selection {
  anchor: number | null;
  base: number[];
}

type Row = { id: number };

export const emptySelection: Selection = Object.freeze({ anchor: null, base: [] as number[] }) as Selection;

function rowAt<R extends Row>(rows: readonly R[], index: number): R | undefined {
  return Number.isInteger(index) && index >= 0 ? rows[index] : undefined;
}

// The marked ids: the base ids still in the rows, then the open range from
// the anchor to the cursor.
export function markedIds(rows: readonly Row[], selection: Selection, cursor: number): number[] {
  const present = new Set(rows.map((r) => r.id));
  const ids = selection.base.filter((id) => present.has(id));
  const seen = new Set(ids);
  const a = selection.anchor === null ? -1 : rows.findIndex((r) => r.id === selection.anchor);
  if (a >= 0) {
    const c = Math.min(Math.max(Math.trunc(cursor) || 0, 0), rows.length - 1);
    const step = c >= a ? 1 : -1;
    for (let i = a; ; i += step) {
      const id = (rows[i] as Row).id;
      if (!seen.has(id)) {
        seen.add(id);
        ids.push(id);
      }
      if (i === c) break;
    }
  }
  return ids;
}

export function beginRange(rows: readonly Row[], selection: Selection, cursor: number): Selection {
  const row = rowAt(rows, cursor);
  if (selection.anchor !== null || !row) return selection;
  return { anchor: row.id, base: selection.base };
}

export function settleRange(rows: readonly Row[], selection: Selection, cursor: number): Selection {
  if (selection.anchor === null) return selection;
  return { anchor: null, base: markedIds(rows, selection, cursor) };
}

function toggled(ids: number[], id: number): Selection {
  return { anchor: null, base: ids.includes(id) ? ids.filter((x) => x !== id) : [...ids, id] };
}

export function toggleCursorMark(rows: readonly Row[], selection: Selection, cursor: number): Selection {
  const row = rowAt(rows, cursor);
  if (!row) return selection;
  return toggled(markedIds(rows, selection, cursor), row.id);
}

// A command-click: the first one marks the row under the cursor as well.
export function toggleClickMark(
  rows: readonly Row[],
  selection: Selection,
  cursor: number,
  clicked: number,
): Selection {
  const row = rowAt(rows, clicked);
  if (!row) return selection;
  let ids = markedIds(rows, selection, cursor);
  const cursorRow = rowAt(rows, cursor);
  if (ids.length === 0 && cursorRow) ids = [cursorRow.id];
  return toggled(ids, row.id);
}

export function markedClips<R extends Row>(rows: readonly R[], ids: readonly number[]): R[] {
  return ids.flatMap((id) => rows.filter((r) => r.id === id));
}

export function indexOfClip(rows: readonly Row[], id: number, fallback: number): number {
  const at = rows.findIndex((r) => r.id === id);
  return at >= 0 ? at : fallback;
}
