// The panel's key maps: pure functions from a key press (and a little of the
// panel's state) to what the press asks for. The panel's key handler decides
// which map a press goes to; these only read the press.
//
// "Command" is the Command or the Control key, except where Control is named
// alone. Letters are compared as the key's character, so Command with Shift
// and a letter (an upper-case character) matches no letter line.

// The parts of a keyboard event the maps read.
export interface KeyPress {
  key: string;
  code?: string;
  metaKey?: boolean;
  ctrlKey?: boolean;
  shiftKey?: boolean;
  altKey?: boolean;
  isComposing?: boolean;
  keyCode?: number;
}

// Whether an input method is composing: the press belongs to the composition
// in the focused field (its Enter commits, its arrows pick a candidate), and
// no key binding may act on it. WebKit sends the Enter that commits a
// composition without the flag, with key code 229.
export function composing(e: KeyPress): boolean {
  return e.isComposing === true || e.keyCode === 229;
}

export type PanelAction =
  | { type: "move"; by: number }
  | { type: "extend"; by: number }
  | { type: "paste"; index: number | null; opposite: boolean }
  | { type: "copy" }
  | { type: "delete" }
  | { type: "pin" }
  | { type: "openExpiry" }
  | { type: "clearQuery" }
  | { type: "hide" }
  | { type: "openSettings" }
  | { type: "manageCollections" }
  | { type: "tab"; by: number }
  | { type: "openCollections" }
  | { type: "edit" }
  | { type: "merge" }
  | { type: "toggleViewer" }
  | { type: "closeViewer" }
  | { type: "openImage" }
  | { type: "clearMarks" }
  | { type: "toggleMark" }
  | { type: "openActions" }
  | { type: "toggleOverview" }
  | { type: "none" };

export interface PopupKeyState {
  hasQuery: boolean;
  hasTextSelection: boolean;
  marking: boolean;
  image: boolean;
  viewing: boolean;
}

// Rows moved by Page Up and Page Down.
export const PAGE_ROWS = 8;

const NONE: PanelAction = { type: "none" };

function command(e: KeyPress): boolean {
  return e.metaKey === true || e.ctrlKey === true;
}

// The digit of Command with 1 to 9, or 0.
function commandDigit(e: KeyPress): number {
  if (!command(e) || e.key.length !== 1) return 0;
  const digit = e.key.charCodeAt(0) - 48;
  return digit >= 1 && digit <= 9 ? digit : 0;
}

export function popupKeyAction(e: KeyPress, s: PopupKeyState): PanelAction {
  const shift = e.shiftKey === true;
  switch (e.key) {
    case "ArrowDown":
      return shift ? { type: "extend", by: 1 } : { type: "move", by: 1 };
    case "ArrowUp":
      return shift ? { type: "extend", by: -1 } : { type: "move", by: -1 };
    case "PageDown":
      return { type: "move", by: PAGE_ROWS };
    case "PageUp":
      return { type: "move", by: -PAGE_ROWS };
    case "Enter":
      return { type: "paste", index: null, opposite: shift };
    case "Escape":
      if (s.viewing) return { type: "closeViewer" };
      if (s.marking) return { type: "clearMarks" };
      if (s.hasQuery) return { type: "clearQuery" };
      return { type: "hide" };
    case "Backspace":
      return command(e) ? { type: "delete" } : NONE;
    case "Tab":
      return { type: "tab", by: shift ? -1 : 1 };
    case " ":
      if (command(e)) return NONE;
      if (shift) return { type: "toggleMark" };
      if (!s.hasQuery && s.image) return { type: "toggleViewer" };
      return NONE;
  }
  if (e.ctrlKey === true && e.metaKey !== true) {
    if (e.key === "n") return { type: "move", by: 1 };
    if (e.key === "p") return { type: "move", by: -1 };
  }
  if (!command(e)) return NONE;
  if (e.key === "/" || (shift && e.code === "Digit7")) return { type: "toggleOverview" };
  const digit = commandDigit(e);
  if (digit > 0) return { type: "paste", index: digit - 1, opposite: false };
  switch (e.key) {
    case "c":
      return s.hasTextSelection ? NONE : { type: "copy" };
    case "p":
      return { type: "pin" };
    case "t":
      return { type: "openExpiry" };
    case ",":
      return { type: "openSettings" };
    case "s":
      return { type: "openCollections" };
    case "e":
      return { type: "edit" };
    case "m":
      return { type: "merge" };
    case "y":
      return s.image ? { type: "toggleViewer" } : NONE;
    case "o":
      return s.viewing ? { type: "openImage" } : NONE;
    case "k":
      return { type: "openActions" };
  }
  return NONE;
}

export type EditorKeyAction = "save" | "cancel" | "none";

export function editorKeyAction(e: KeyPress): EditorKeyAction {
  if (composing(e)) return "none";
  if (e.key === "Escape") return "cancel";
  if (e.key === "Enter" && e.shiftKey !== true) return "save";
  return "none";
}

// The choice keys of the expiry menu, in the order of its choices.
export const EXPIRY_CHOICE_KEYS = ["1", "2", "3", "4", "5", "b", "n"] as const;

export type ExpiryKeyAction =
  | { type: "choose"; index: number }
  | { type: "select"; index: number }
  | { type: "close" }
  | { type: "none" };

function wrap(index: number, step: number, count: number): number {
  if (count <= 0) return 0;
  return (((index + step) % count) + count) % count;
}

export function expiryKeyAction(e: KeyPress, highlighted: number): ExpiryKeyAction {
  const count = EXPIRY_CHOICE_KEYS.length;
  if (!command(e)) {
    const at = (EXPIRY_CHOICE_KEYS as readonly string[]).indexOf(e.key.toLowerCase());
    if (at >= 0) return { type: "choose", index: at };
  }
  switch (e.key) {
    case "ArrowDown":
      return { type: "select", index: wrap(highlighted, 1, count) };
    case "ArrowUp":
      return { type: "select", index: wrap(highlighted, -1, count) };
    case "Enter":
      return { type: "choose", index: clampIndex(highlighted, count) };
    case "Escape":
      return { type: "close" };
  }
  if (command(e) && e.key === "t") return { type: "close" };
  return { type: "none" };
}

export type SuggestionKeyAction = { type: "select"; index: number } | { type: "apply"; index: number } | { type: "none" };

export function suggestionKeyAction(e: KeyPress, highlighted: number, count: number): SuggestionKeyAction {
  if (count <= 0 || command(e) || composing(e)) return { type: "none" };
  switch (e.key) {
    case "ArrowDown":
      return { type: "select", index: wrap(highlighted, 1, count) };
    case "ArrowUp":
      return { type: "select", index: wrap(highlighted, -1, count) };
    case "Enter":
    case "Tab":
      return e.shiftKey === true ? { type: "none" } : { type: "apply", index: clampIndex(highlighted, count) };
  }
  return { type: "none" };
}

export type MenuKeyAction = { type: "select"; index: number } | { type: "choose" } | { type: "close" } | { type: "none" };

export function menuKeyAction(e: KeyPress, highlighted: number, count: number): MenuKeyAction {
  switch (e.key) {
    case "ArrowDown":
      return { type: "select", index: wrap(highlighted, 1, count) };
    case "ArrowUp":
      return { type: "select", index: wrap(highlighted, -1, count) };
    case "Enter":
      return count > 0 ? { type: "choose" } : { type: "none" };
    case "Escape":
      return { type: "close" };
  }
  if (command(e) && e.key === "s") return { type: "close" };
  return { type: "none" };
}

// The key hint at the end of a row: Enter on the cursor row, Command with a
// digit on the first nine.
export function rowHint(index: number, cursor: number): string {
  if (index === cursor) return "↩";
  return index >= 0 && index < 9 ? `⌘${index + 1}` : "";
}

export function clampIndex(index: number, count: number): number {
  if (count <= 0) return 0;
  return Math.min(Math.max(Math.trunc(index) || 0, 0), count - 1);
}
