// Hidden characters: the same set the paste guard looks for. Tab, line feed
// and carriage return are ordinary.

const HIDDEN_RANGES: readonly (readonly [number, number])[] = [
  [0x00ad, 0x00ad],
  [0x034f, 0x034f],
  [0x061c, 0x061c],
  [0x115f, 0x1160],
  [0x180e, 0x180e],
  [0x200b, 0x200f],
  [0x202a, 0x202e],
  [0x2060, 0x2064],
  [0x2066, 0x2069],
  [0x2800, 0x2800],
  [0x3164, 0x3164],
  [0xfe00, 0xfe0d],
  [0xfeff, 0xfeff],
  [0xffa0, 0xffa0],
  [0xfff9, 0xfffb],
  [0x1d173, 0x1d17a],
  [0xe0000, 0xe007f],
  [0xe0100, 0xe01ef],
];

function isHiddenCode(cp: number): boolean {
  if (cp === 0x09 || cp === 0x0a || cp === 0x0d) return false;
  if (cp <= 0x1f || (cp >= 0x7f && cp <= 0x9f)) return true;
  return HIDDEN_RANGES.some(([from, to]) => cp >= from && cp <= to);
}

// Whether the character (one code point) is hidden.
export function isHiddenChar(ch: string): boolean {
  const cp = ch.codePointAt(0);
  return cp !== undefined && isHiddenCode(cp);
}

export type TextRun = { text: string } | { hidden: string };

// "U+" and the code point in upper-case hexadecimal, at least four digits.
function codeName(cp: number): string {
  return `U+${cp.toString(16).toUpperCase().padStart(4, "0")}`;
}

// The text as runs of ordinary characters and single hidden characters.
export function splitHidden(text: string): TextRun[] {
  const runs: TextRun[] = [];
  let plain = "";
  for (const ch of text) {
    const cp = ch.codePointAt(0) as number;
    if (!isHiddenCode(cp)) {
      plain += ch;
      continue;
    }
    if (plain !== "") runs.push({ text: plain });
    plain = "";
    runs.push({ hidden: codeName(cp) });
  }
  if (plain !== "" || runs.length === 0) runs.push({ text: plain });
  return runs;
}
