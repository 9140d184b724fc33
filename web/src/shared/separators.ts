// The separators of fast append and of combined clips: the four modes, the
// escaped form shown in a text field, and labels.

import { translate } from "../keys";

export type SeparatorMode = "none" | "space" | "newline" | "custom";

export const separatorModes: readonly { mode: SeparatorMode; key: `separator.${SeparatorMode}` }[] = [
  { mode: "none", key: "separator.none" },
  { mode: "space", key: "separator.space" },
  { mode: "newline", key: "separator.newline" },
  { mode: "custom", key: "separator.custom" },
];

export function separatorMode(text: string): SeparatorMode {
  if (text === "") return "none";
  if (text === " ") return "space";
  if (text === "\n") return "newline";
  return "custom";
}

// A backslash is escaped too, so that a stored backslash followed by "n" or
// "t" reads back as those two characters and not as a line break or a tab.
export function escapeSeparator(text: string): string {
  return text.replace(/[\\\n\t]/g, (c) => (c === "\\" ? "\\\\" : c === "\n" ? "\\n" : "\\t"));
}

export function separatorText(mode: SeparatorMode, edit: string): string {
  switch (mode) {
    case "none":
      return "";
    case "space":
      return " ";
    case "newline":
      return "\n";
    case "custom":
      // Read left to right: two backslashes give one, so two backslashes
      // and an "n" give a backslash and an "n"; a backslash before any
      // other character stays as it is.
      return edit.replace(/\\([\\nt])/g, (_, c: string) => (c === "n" ? "\n" : c === "t" ? "\t" : "\\"));
  }
}

export function separatorLabel(text: string): string {
  const mode = separatorMode(text);
  return mode === "custom" ? `“${escapeSeparator(text)}”` : translate(`separator.${mode}`);
}

// The length in characters of the clips joined by the separator.
export function combinedLength(clips: readonly { chars: number }[], separator: string): number {
  const chars = clips.reduce((sum, c) => sum + c.chars, 0);
  return chars + [...separator].length * Math.max(0, clips.length - 1);
}
