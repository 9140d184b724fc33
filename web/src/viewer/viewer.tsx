// Module viewer: a copied picture at a larger size, beside the panel
// (window "viewer"), with its size, a close button and a button that opens
// it in the system's picture application.

import { useEffect, useState } from "preact/hooks";
import { follow, invoke, startPage, translate } from "../keys";
import { clipImageUrl, dimensionsText, formatBytes } from "../options";
import type { Picture } from "../types";

// The picture the viewer shows: the clip's id and its stored picture.
export interface ViewerPicture extends Picture {
  id: number;
}

function CloseCross() {
  return (
    <svg width="14" height="14" viewBox="0 0 14 14" aria-hidden="true" focusable="false">
      <path
        d="M3.5 3.5l7 7M10.5 3.5l-7 7"
        fill="none"
        stroke="currentColor"
        stroke-width="2"
        stroke-linecap="round"
      />
    </svg>
  );
}

export function ViewerApp() {
  const [picture, setPicture] = useState<ViewerPicture | null>(null);

  // The picture announced while the page starts counts over the one read.
  useEffect(
    () =>
      follow<ViewerPicture | null>("tavo://viewer", () => invoke<ViewerPicture | null>("viewer_picture"), (p) =>
        setPicture(p ?? null),
      ),
    [],
  );

  const send = (cmd: string, args: object = {}) => {
    invoke(cmd, args).catch((e: unknown) => console.error(`${cmd}:`, e));
  };

  return (
    <main class="viewer">
      <header>
        <button type="button" class="close" aria-label={translate("viewer.close")} onClick={() => send("hide_viewer")}>
          <CloseCross />
        </button>
        <div class="title">
          {translate("kind.image")}
          {picture && <span class="size">{`${dimensionsText(picture)} · ${formatBytes(picture.bytes)}`}</span>}
        </div>
        {picture && (
          <button type="button" class="open" onClick={() => send("open_image", { id: picture.id })}>
            {translate("viewer.openMac")}
            <kbd>⌘O</kbd>
          </button>
        )}
      </header>
      <div class="stage">
        {picture && (
          <img
            key={`${picture.id}:${picture.key}`}
            src={clipImageUrl({ id: picture.id, image: picture })}
            alt={`${translate("kind.image")} ${dimensionsText(picture)}`}
            draggable={false}
          />
        )}
      </div>
    </main>
  );
}

startPage(ViewerApp).catch((e: unknown) => console.error("the viewer did not start:", e));
