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
