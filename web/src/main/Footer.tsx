// The footer: the keys that work now on the left; the status, or the
// buttons for the update, the shortcut overview and the actions on the right.

import { invoke, translate, type MessageKey } from "../keys";
import type { ClipView } from "../types";
import { openActions, oppositeFormatKey, runAction } from "./actions";

function Key({ cap, label }: { cap: string; label: string }) {
  return (
    <span class="key-entry">
      <kbd>{cap}</kbd>
      <span>{label}</span>
    </span>
  );
}

export interface FooterProps {
  editing: boolean;
  markedCount: number;
  current: ClipView | null;
  pasteOnEnter: boolean;
  stripFormatting: boolean;
  status: MessageKey | "";
  foundUpdateVersion: string | null;
}

function KeyLine(p: FooterProps) {
  if (p.editing) {
    return (
      <>
        <Key cap="↩" label={translate("editor.save")} />
        <Key cap="⇧↩" label={translate("editor.newline")} />
      </>
    );
  }
  if (p.markedCount > 0) {
    return (
      <>
        <span class="key-entry marked-count">{translate("list.selected", { count: p.markedCount })}</span>
        <Key cap="↩" label={translate(p.pasteOnEnter ? "footer.pasteAll" : "footer.copyAll")} />
        {p.pasteOnEnter && <Key cap="⌘C" label={translate("footer.copyAll")} />}
        <Key cap="⌘M" label={translate("footer.merge")} />
      </>
    );
  }
  return (
    <>
      <Key cap="↩" label={translate(p.pasteOnEnter ? "footer.paste" : "footer.copy")} />
      {p.current?.formatted && <Key cap="⇧↩" label={translate(oppositeFormatKey(p.stripFormatting, p.pasteOnEnter))} />}
      {p.pasteOnEnter && <Key cap="⌘C" label={translate("footer.copy")} />}
      <Key cap="⇧␣" label={translate("footer.mark")} />
      <Key cap="⇧↓" label={translate("footer.several")} />
    </>
  );
}

const keepFocus = (e: MouseEvent) => e.preventDefault();
const toggleOverview = () => runAction({ type: "toggleOverview" });

function RightEnd(p: FooterProps) {
  if (p.status) return <span class="status" role="status">{translate(p.status)}</span>;
  if (p.editing) return <Key cap="esc" label={translate("editor.cancel")} />;
  if (p.markedCount > 0) return <Key cap="esc" label={translate("footer.clearMarks")} />;
  return (
    <>
      {p.foundUpdateVersion !== null && (
        <button
          type="button"
          class="pill update-pill"
          tabIndex={-1}
          onMouseDown={keepFocus}
          onClick={() => void invoke("open_settings", { tab: "update" }).catch(() => {})}
        >
          {translate("footer.update", { version: p.foundUpdateVersion })}
        </button>
      )}
      <button
        type="button"
        class="footer-button"
        title={translate("footer.hold")}
        tabIndex={-1}
        onMouseDown={keepFocus}
        onClick={toggleOverview}
      >
        <kbd>⌘</kbd>
        <span>{translate("footer.shortcuts")}</span>
      </button>
      <button
        type="button"
        class="footer-button"
        tabIndex={-1}
        onMouseDown={keepFocus}
        onClick={openActions}
      >
        <kbd>⌘K</kbd>
        <span>{translate("footer.actions")}</span>
      </button>
    </>
  );
}

export function Footer(p: FooterProps) {
  return (
    <footer class="footer">
      <div class="key-line">
        <KeyLine {...p} />
      </div>
      <div class="footer-end">
        <RightEnd {...p} />
      </div>
    </footer>
  );
}
