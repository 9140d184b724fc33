// The icon of a clip's source application. Clips from another Apple device
// show a device glyph; an icon that fails to load gives way to a tile with
// the application's initial.

import { useState } from "preact/hooks";
import { appIconUrl } from "../options";

const UNIVERSAL_CLIPBOARD = "com.apple.universal-clipboard";

export interface AppIconProps {
  bundle?: string | null;
  size?: number;
  initial?: string | null;
}

function DeviceGlyph({ size }: { size: number }) {
  return (
    <svg
      class="app-icon device"
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="var(--label-2)"
      stroke-width="1.6"
      aria-hidden="true"
    >
      <rect x="6.5" y="2.5" width="11" height="19" rx="2.5" />
      <line x1="10.5" y1="18.5" x2="13.5" y2="18.5" />
    </svg>
  );
}

function Tile({ size, initial }: { size: number; initial: string }) {
  const first = String.fromCodePoint(initial.codePointAt(0) as number).toUpperCase();
  return (
    <span
      class="app-icon tile"
      aria-hidden="true"
      style={{
        display: "inline-flex",
        alignItems: "center",
        justifyContent: "center",
        flex: "none",
        width: `${size}px`,
        height: `${size}px`,
        borderRadius: "4px",
        background: "var(--separator)",
        color: "var(--label-2)",
        font: "600 10px/1 var(--sans)",
      }}
    >
      {first}
    </span>
  );
}

// The bundles whose icon failed to load, for the page's life: rows and
// lists mount again often, and a missing icon stays missing. Bounded, since
// bundle names come from the copies of other applications.
const MAX_MISSING = 1000;
const missingIcons = new Set<string>();

function rememberMissing(bundle: string): void {
  if (missingIcons.size < MAX_MISSING) missingIcons.add(bundle);
}

export function AppIcon({ bundle = null, size = 16, initial = null }: AppIconProps) {
  // Draws again once this element's icon failed, even past the bound.
  const [failed, setFailed] = useState<string | null>(null);
  if (bundle === UNIVERSAL_CLIPBOARD) return <DeviceGlyph size={size} />;
  if (bundle && bundle !== failed && !missingIcons.has(bundle)) {
    return (
      <img
        class="app-icon"
        src={appIconUrl(bundle)}
        width={size}
        height={size}
        draggable={false}
        alt=""
        onError={() => {
          rememberMissing(bundle);
          setFailed(bundle);
        }}
      />
    );
  }
  if (initial) return <Tile size={size} initial={initial} />;
  return null;
}
