// Module guard: the card shown by the text cursor when a paste into a
// terminal was held back (window "guard"). It shows what is about to be
// pasted, asks the native side to size and place the window around the card,
// and sends the user's answer.

import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { follow, invoke, startPage, translate } from "../keys";
import { guardWarningText, splitHidden } from "../paste";
import type { GuardView } from "../types";

// The program's mark, drawn inline: a clipboard with a shield-like clip.
function ProgramIcon() {
  return (
    <svg class="icon" width="20" height="20" viewBox="0 0 20 20" aria-hidden="true" focusable="false">
      <rect x="3" y="2.5" width="14" height="16" rx="3.5" fill="var(--accent)" />
      <rect x="6.5" y="1" width="7" height="4" rx="1.6" fill="var(--on-accent)" opacity="0.9" />
      <path d="M6.5 9.5h7M6.5 12.5h7M6.5 15.5h4" stroke="var(--on-accent)" stroke-width="1.5" stroke-linecap="round" />
    </svg>
  );
}

// The line about to be pasted, hidden characters shown by their code.
function Line({ text }: { text: string }) {
  return (
    <code class="line">
      {splitHidden(text).map((run, i) =>
        "hidden" in run ? (
          <span key={i} class="hidden-char">
            {run.hidden}
          </span>
        ) : (
          run.text
        ),
      )}
    </code>
  );
}

interface CardState {
  view: GuardView | null;
  pointedDown: boolean;
  // Counts placements: each new view is measured and placed once, and only
  // the answer of the latest placement counts.
  placement: number;
}

export function GuardCard() {
  const [state, setState] = useState<CardState>({ view: null, pointedDown: false, placement: 0 });
  const card = useRef<HTMLDivElement>(null);

  const placeCard = useCallback((view: GuardView | null) => {
    setState((s) => ({ view, pointedDown: false, placement: view ? s.placement + 1 : s.placement }));
  }, []);

  // Once the card shows the new content, measure it and have the window
  // fitted and placed around it.
  useLayoutEffect(() => {
    if (state.placement === 0 || !state.view) return;
    const placement = state.placement;
    const height = card.current?.scrollHeight ?? 0;
    invoke<boolean>("place_guard", { height }).then(
      (above) => setState((s) => (s.placement === placement ? { ...s, pointedDown: above === true } : s)),
      () => {},
    );
  }, [state.placement]);

  // The card announced while the page starts counts over the one read.
  useEffect(
    () => follow<GuardView | null>("tavo://guard", () => invoke<GuardView | null>("guard_view"), (v) => placeCard(v ?? null)),
    [placeCard],
  );

  const { view, pointedDown } = state;
  if (!view) return null;
  const classes = ["card"];
  if (view.precise) classes.push(pointedDown ? "pointed-down" : "pointed");
  const answer = (paste: boolean) => {
    invoke("answer_guard", { paste }).catch((e: unknown) => console.error("answer_guard:", e));
  };
  return (
    <div class={classes.join(" ")} ref={card}>
      <header>
        <ProgramIcon />
        <b>{translate("guard.title")}</b>
      </header>
      {view.line !== "" && <Line text={view.line} />}
      <p role="alert">{guardWarningText(view, "⌘V")}</p>
      <p class="note">{translate("guard.removes")}</p>
      <footer>
        <button type="button" class="primary" onClick={() => answer(false)}>
          {translate("guard.keep")}
        </button>
        <button type="button" onClick={() => answer(true)}>
          {translate("guard.paste")}
        </button>
      </footer>
    </div>
  );
}

startPage(GuardCard).catch((e: unknown) => console.error("the guard card did not start:", e));
