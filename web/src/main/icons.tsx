// The panel's glyphs, drawn in the current text colour on a 20-unit grid.

import type { ComponentChildren } from "preact";

interface GlyphProps {
  size?: number;
  class?: string;
}

function Glyph({ size = 20, class: cls, children }: GlyphProps & { children: ComponentChildren }) {
  return (
    <svg
      class={cls ? `glyph ${cls}` : "glyph"}
      width={size}
      height={size}
      viewBox="0 0 20 20"
      fill="none"
      stroke="currentColor"
      stroke-width="1.5"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
    >
      {children}
    </svg>
  );
}

export const Magnifier = (p: GlyphProps) => (
  <Glyph {...p}>
    <circle cx="8.5" cy="8.5" r="5.5" />
    <path d="M12.6 12.6 17 17" />
  </Glyph>
);

export const PinGlyph = (p: GlyphProps) => (
  <Glyph {...p}>
    <path d="M7.5 3h5l-.8 4.2 2.8 2.8v1.5h-9V10l2.8-2.8z" fill="currentColor" fill-opacity="0.25" />
    <path d="M10 11.5V17" />
  </Glyph>
);

export const Padlock = (p: GlyphProps) => (
  <Glyph {...p}>
    <rect x="4.5" y="9" width="11" height="8" rx="2" fill="currentColor" fill-opacity="0.2" />
    <path d="M7 9V6.5a3 3 0 0 1 6 0V9" />
  </Glyph>
);

export const KeyGlyph = (p: GlyphProps) => (
  <Glyph {...p}>
    <circle cx="7" cy="10" r="3.5" />
    <path d="M10.5 10H17M14.5 10v2.5M16.5 10v2" />
  </Glyph>
);

export const LinkGlyph = (p: GlyphProps) => (
  <Glyph {...p}>
    <path d="M8.5 11.5a3 3 0 0 0 4.2 0l2.6-2.6a3 3 0 0 0-4.2-4.2L10 5.8" />
    <path d="M11.5 8.5a3 3 0 0 0-4.2 0l-2.6 2.6a3 3 0 0 0 4.2 4.2l1.1-1.1" />
  </Glyph>
);

export const CodeGlyph = (p: GlyphProps) => (
  <Glyph {...p}>
    <path d="M7 5.5c-1.5 0-2 .7-2 2v1.2c0 .8-.5 1.3-1.5 1.3 1 0 1.5.5 1.5 1.3v1.2c0 1.3.5 2 2 2" />
    <path d="M13 5.5c1.5 0 2 .7 2 2v1.2c0 .8.5 1.3 1.5 1.3-1 0-1.5.5-1.5 1.3v1.2c0 1.3-.5 2-2 2" />
  </Glyph>
);

export const Envelope = (p: GlyphProps) => (
  <Glyph {...p}>
    <rect x="3" y="5" width="14" height="10.5" rx="2" />
    <path d="m3.5 6 6.5 5 6.5-5" />
  </Glyph>
);

export const DocumentGlyph = (p: GlyphProps) => (
  <Glyph {...p}>
    <path d="M5.5 3h6l3.5 3.5V16a1 1 0 0 1-1 1H5.5a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1z" />
    <path d="M11.5 3v3.5H15" />
  </Glyph>
);

export const TextLines = (p: GlyphProps) => (
  <Glyph {...p}>
    <path d="M4 5.5h12M4 9h12M4 12.5h12M4 16h7" />
  </Glyph>
);

export const Clock = (p: GlyphProps) => (
  <Glyph {...p}>
    <circle cx="10" cy="10" r="6.5" />
    <path d="M10 6.5V10l2.3 1.6" />
  </Glyph>
);

export const Shield = (p: GlyphProps) => (
  <Glyph {...p}>
    <path d="M10 2.8 4.5 4.8v4.6c0 3.6 2.4 6.3 5.5 7.6 3.1-1.3 5.5-4 5.5-7.6V4.8z" />
    <path d="m7.6 9.9 1.7 1.7 3.2-3.3" />
  </Glyph>
);

export const Chevron = (p: GlyphProps) => (
  <Glyph {...p}>
    <path d="m6 8 4 4 4-4" />
  </Glyph>
);

// The glyphs of the actions menu, by the action's kind.
const ACTION_PATHS: Record<string, string[]> = {
  paste: ["M7 4.5H5.5a1 1 0 0 0-1 1V16a1 1 0 0 0 1 1h9a1 1 0 0 0 1-1V5.5a1 1 0 0 0-1-1H13", "M7.5 3h5v3h-5z", "M10 8.5v5M7.8 11.3 10 13.5l2.2-2.2"],
  copy: ["M7.5 7.5h8v9h-8z", "M12.5 7.5V4.5h-8v9h3"],
  open: ["M3 10s2.5-5 7-5 7 5 7 5-2.5 5-7 5-7-5-7-5z", "M10 12.2a2.2 2.2 0 1 0 0-4.4 2.2 2.2 0 0 0 0 4.4z"],
  edit: ["M4 16l1-4 8-8 3 3-8 8z", "M11.5 5.5l3 3"],
  expiry: ["M10 16.5a6.5 6.5 0 1 0 0-13 6.5 6.5 0 0 0 0 13z", "M10 6.5V10l2.3 1.6"],
  pin: ["M7.5 3h5l-.8 4.2 2.8 2.8v1.5h-9V10l2.8-2.8z", "M10 11.5V17"],
  save: ["M5 3.5h10v13l-5-3.5-5 3.5z"],
  select: ["M4 5.5h12M4 10h12", "M10 13v4M8 15l2 2 2-2"],
  mark: ["M10 16.5a6.5 6.5 0 1 0 0-13 6.5 6.5 0 0 0 0 13z", "m7.3 10 1.9 1.9 3.6-3.8"],
  merge: ["M5 3.5v3.5a3 3 0 0 0 3 3h2", "M15 3.5v3.5a3 3 0 0 1-3 3h-2v6.5", "M8 14.5l2 2 2-2"],
  clear: ["M5.5 5.5l9 9M14.5 5.5l-9 9"],
  delete: ["M4.5 6h11", "M8 6V4h4v2", "M6 6l.8 10.5h6.4L14 6"],
  collections: ["M3.5 6.5h13v9.5h-13z", "M3.5 6.5l1.5-3h4l1.5 3"],
  settings: ["M10 12.5a2.5 2.5 0 1 0 0-5 2.5 2.5 0 0 0 0 5z", "M10 2.5v2.2M10 15.3v2.2M2.5 10h2.2M15.3 10h2.2M4.7 4.7l1.6 1.6M13.7 13.7l1.6 1.6M4.7 15.3l1.6-1.6M13.7 6.3l1.6-1.6"],
};

export const ActionIcon = ({ name, ...p }: GlyphProps & { name: string }) => (
  <Glyph {...p}>
    {(ACTION_PATHS[name] ?? []).map((d) => (
      <path key={d} d={d} />
    ))}
  </Glyph>
);
