// The settings page's building blocks: rows with a label and a hint, switch
// rows, the group that draws its rows and blocks as one rounded box, the
// error line under a control, and the tab icons.

import type { ComponentChildren } from "preact";
import { useId, useLayoutEffect, useRef } from "../keys";

interface RowProps {
  label: string;
  hint?: ComponentChildren;
  // The hint's element id, for a control outside the row that it describes.
  hintId?: string;
  class?: string;
  children?: ComponentChildren;
}

// What a row's hint describes: every control on its right.
const DESCRIBED = "input, select, textarea, button, [role=radiogroup]";

// A row: the label and its hint on the left, the controls on the right. A
// screen reader reads the hint with each of those controls.
export function Row({ label, hint, hintId, class: extra, children }: RowProps) {
  const ownId = useId();
  const id = hintId ?? `${ownId}-hint`;
  const hasHint = hint !== undefined && hint !== null && hint !== "" && hint !== false;
  const controls = useRef<HTMLDivElement>(null);
  // The controls are the tabs' own elements: the hint is tied to them here,
  // after each drawing, rather than by every tab.
  useLayoutEffect(() => {
    for (const control of controls.current?.querySelectorAll(DESCRIBED) ?? []) {
      // A radio group is described once, not again by each of its buttons.
      if (control.parentElement?.closest("[role=radiogroup]")) continue;
      const current = control.getAttribute("aria-describedby");
      if (hasHint && current === null) control.setAttribute("aria-describedby", id);
      else if (!hasHint && current === id) control.removeAttribute("aria-describedby");
    }
  });
  return (
    <div class={extra ? `row ${extra}` : "row"}>
      <div class="text">
        <div class="label">{label}</div>
        {hasHint && (
          <div class="hint" id={id}>
            {hint}
          </div>
        )}
      </div>
      {children !== undefined && (
        <div class="controls" ref={controls}>
          {children}
        </div>
      )}
    </div>
  );
}

interface SwitchProps {
  checked: boolean;
  onChange: (on: boolean) => void;
  label: string;
  disabled?: boolean;
}

// A checkbox with the switch role.
export function Switch({ checked, onChange, label, disabled }: SwitchProps) {
  return (
    <input
      type="checkbox"
      role="switch"
      class="switch"
      aria-label={label}
      checked={checked}
      disabled={disabled}
      onChange={(e) => onChange((e.currentTarget as HTMLInputElement).checked)}
    />
  );
}

interface SwitchRowProps {
  label: string;
  hint?: ComponentChildren;
  checked: boolean;
  onChange: (on: boolean) => void;
  // The error line of a refused save of this switch ("" for none).
  error?: string;
  class?: string;
}

// A row whose control is one switch, named by the row's label; a refused
// save shows under it.
export function SwitchRow({ label, hint, checked, onChange, error, class: extra }: SwitchRowProps) {
  return (
    <div class={extra ? `block ${extra}` : "block"}>
      <Row label={label} hint={hint}>
        <Switch checked={checked} onChange={onChange} label={label} />
      </Row>
      <ErrorLine text={error ?? ""} />
    </div>
  );
}

// An error line (alert role), or nothing for "".
export function ErrorLine({ text }: { text: string }) {
  return text ? (
    <p class="error" role="alert">
      {text}
    </p>
  ) : null;
}

// Rows and blocks drawn as one rounded box. The box is an element of its
// own so that the stylesheet finds its first and last row without looking
// ahead at what follows them, which the oldest supported WebKit cannot.
export function Group({ children }: { children: ComponentChildren }) {
  return <div class="group">{children}</div>;
}

// A gap between groups.
export function Gap() {
  return <div class="gap" />;
}

// --- Icons: line drawings on a 24 by 24 grid --------------------------------

function Icon({ children }: { children: ComponentChildren }) {
  return (
    <svg class="icon" viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor" stroke-width="1.7" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">
      {children}
    </svg>
  );
}

export const SlidersIcon = () => (
  <Icon>
    <path d="M4 6h10M18 6h2M4 12h4M12 12h8M4 18h12M20 18h0" />
    <circle cx="16" cy="6" r="2" />
    <circle cx="10" cy="12" r="2" />
    <circle cx="18" cy="18" r="2" />
  </Icon>
);

export const ClockIcon = () => (
  <Icon>
    <circle cx="12" cy="12" r="8.5" />
    <path d="M12 7.5V12l3 2" />
  </Icon>
);

export const FolderIcon = () => (
  <Icon>
    <path d="M3.5 7.5a2 2 0 0 1 2-2h4l2 2h7a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2h-13a2 2 0 0 1-2-2z" />
  </Icon>
);

export const ShieldIcon = () => (
  <Icon>
    <path d="M12 3.5 5 6v5.5c0 4.2 3 7.6 7 9 4-1.4 7-4.8 7-9V6z" />
  </Icon>
);

export const ChartIcon = () => (
  <Icon>
    <path d="M4 20h16M7 16v-4M12 16V7M17 16v-7" />
  </Icon>
);

export const PowerIcon = () => (
  <Icon>
    <path d="M12 3.5V12M7.2 6.5a7 7 0 1 0 9.6 0" />
  </Icon>
);
