// The shortcut recorder: key presses become an accelerator text
// ("Control+Alt+Shift+Super+KeyV", the form the shortcut commands take), and
// accelerators read back with the Mac's key symbols.

import { hasOwn, type MessageKey } from "../keys";

export interface KeyPress {
  key: string;
  code: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export type ShortcutRecord =
  | { type: "pending"; display: string }
  | { type: "cancel" }
  | { type: "invalid"; reason: MessageKey }
  | { type: "done"; accelerator: string };

const MODIFIERS = [
  { name: "Control", symbol: "⌃", flag: "ctrlKey" },
  { name: "Alt", symbol: "⌥", flag: "altKey" },
  { name: "Shift", symbol: "⇧", flag: "shiftKey" },
  { name: "Super", symbol: "⌘", flag: "metaKey" },
] as const;

const NAMED_KEYS: Readonly<Record<string, string>> = {
  Space: "Space",
  Enter: "↩",
  Tab: "⇥",
  Backquote: "`",
  Minus: "-",
  Equal: "=",
  BracketLeft: "[",
  BracketRight: "]",
  Backslash: "\\",
  Semicolon: ";",
  Quote: "'",
  Comma: ",",
  Period: ".",
  Slash: "/",
  ArrowUp: "↑",
  ArrowDown: "↓",
  ArrowLeft: "←",
  ArrowRight: "→",
};

const FUNCTION_KEY = /^F([1-9]|1[0-9]|2[0-4])$/;

function isAccepted(code: string): boolean {
  return /^Key[A-Z]$/.test(code) || /^Digit[0-9]$/.test(code) || FUNCTION_KEY.test(code) || hasOwn(NAMED_KEYS, code);
}

export function recordHotkey(event: KeyPress): ShortcutRecord {
  const held = MODIFIERS.filter((m) => event[m.flag]);
  if (/^(Meta|OS|Control|Alt|Shift)(Left|Right)?$/.test(event.code)) {
    return { type: "pending", display: held.map((m) => m.symbol).join("") };
  }
  if (event.key === "Escape" && held.length === 0) return { type: "cancel" };
  if (!isAccepted(event.code)) return { type: "invalid", reason: "hotkey.unusable" };
  const shiftOnly = held.length === 1 && held[0]?.name === "Shift";
  if (!FUNCTION_KEY.test(event.code) && (held.length === 0 || shiftOnly)) {
    return { type: "invalid", reason: "hotkey.needsModifier" };
  }
  return { type: "done", accelerator: [...held.map((m) => m.name), event.code].join("+") };
}

const SYMBOLS: Readonly<Record<string, string>> = {
  Control: "⌃",
  Ctrl: "⌃",
  Alt: "⌥",
  Option: "⌥",
  Shift: "⇧",
  Super: "⌘",
  Command: "⌘",
  Cmd: "⌘",
  Meta: "⌘",
  CommandOrControl: "⌘",
  CmdOrCtrl: "⌘",
};
const SYMBOL_ORDER = ["⌃", "⌥", "⇧", "⌘"];

function keyLabel(code: string): string {
  const letter = /^Key([A-Z])$/.exec(code) ?? /^Digit([0-9])$/.exec(code);
  if (letter) return letter[1] as string;
  return hasOwn(NAMED_KEYS, code) ? (NAMED_KEYS[code] as string) : code;
}

export function acceleratorLabel(accelerator: string): string {
  const parts = accelerator.split("+");
  const code = parts.pop() as string;
  const symbols = parts
    .map((name) => (hasOwn(SYMBOLS, name) ? (SYMBOLS[name] as string) : name))
    .map((symbol, i) => ({ symbol, i, rank: SYMBOL_ORDER.indexOf(symbol) }))
    .sort((a, b) => a.rank - b.rank || a.i - b.i)
    .map((s) => s.symbol);
  return symbols.join("") + keyLabel(code);
}
