// The list's geometry. Rows have one height, so only those in view (and a
// few around them) are drawn: a keystroke then redraws a screenful, not 300
// rows. These numbers are the one source of the sizes: the list hands them
// to its stylesheet as custom properties (`listGeometry`).

export const ROW_HEIGHT = 36;
const LIST_PADDING_TOP = 6;
const HEADING_HEIGHT = 24;
export const OVERSCAN = 8;

// The custom properties of the list's scrolling column.
export const listGeometry: Record<string, string> = {
  "--row-height": `${ROW_HEIGHT}px`,
  "--list-padding-top": `${LIST_PADDING_TOP}px`,
  "--heading-height": `${HEADING_HEIGHT}px`,
};

// Where the first row starts in the scrolling column.
export function listTop(query: string): number {
  return LIST_PADDING_TOP + (query !== "" ? HEADING_HEIGHT : 0);
}

// Scrolls the list so that the row is in view, with the least movement.
export function scrollRowIntoView(index: number, query: string): void {
  const row = document.querySelector(`.list [data-index="${index}"]`);
  if (row) {
    row.scrollIntoView({ block: "nearest" });
    return;
  }
  const scroller = document.querySelector<HTMLElement>(".list-column");
  if (!scroller) return;
  const top = listTop(query) + index * ROW_HEIGHT;
  if (top < scroller.scrollTop) scroller.scrollTop = top;
  else if (top + ROW_HEIGHT > scroller.scrollTop + scroller.clientHeight) {
    scroller.scrollTop = top + ROW_HEIGHT - scroller.clientHeight;
  }
}
