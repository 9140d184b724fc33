// The panel's one key handler. The focus stays in the search field (or in
// the field of an open menu, or the editor); every key press reaches the
// window, and this handler decides whether it belongs to an open overlay,
// the editor, the completion list or the list of clips.

import {
  composing,
  editorKeyAction,
  expiryKeyAction,
  invoke,
  menuKeyAction,
  popupKeyAction,
  suggestionKeyAction,
} from "../keys";
import { filterCollections, pickerChoices } from "../shared";
import {
  applyPickerChoice,
  cancelEdit,
  chooseExpiry,
  chooseTabMenuEntry,
  closeActions,
  closeExpiry,
  closePicker,
  closeTabMenu,
  filteredActions,
  hiddenCollections,
  nextEnabled,
  runAction,
  saveEdit,
} from "./actions";
import { applySuggestion, suggestionsFor } from "./complete";
import { focusSearch, queryChanged } from "./load";
import { clampIndex, currentClip, endHold, flow, marked, panel } from "./store";

// Showing the overview by holding Command or Control.
const HOLD_MS = 400;

function commandAlone(e: KeyboardEvent): boolean {
  return (e.key === "Meta" || e.key === "Control") && !e.shiftKey && !e.altKey;
}

// A modifier key pressed on its own, on the way to a shortcut.
const MODIFIERS = new Set(["Meta", "Control", "Shift", "Alt"]);

function overviewTiming(e: KeyboardEvent): void {
  if (commandAlone(e)) {
    if (!e.repeat && !panel.get().holdOverview && flow.holdTimer === null) {
      flow.holdTimer = setTimeout(() => {
        flow.holdTimer = null;
        panel.set({ holdOverview: true });
      }, HOLD_MS);
    }
    return;
  }
  // A key pressed while Command is held runs as usual, without the overview.
  endHold();
}

const isCommand = (e: KeyboardEvent) => e.metaKey || e.ctrlKey;
const isOverviewKey = (e: KeyboardEvent) => isCommand(e) && (e.key === "/" || (e.shiftKey && e.code === "Digit7"));

function consume(e: KeyboardEvent): void {
  e.preventDefault();
}

function hasTextSelection(): boolean {
  return (document.getSelection()?.toString() ?? "") !== "";
}

export function onKeyDown(e: KeyboardEvent): void {
  // 0. An input method is composing: the key is its own, in the field.
  if (composing(e)) return;

  const s = panel.get();

  // 1. An update is required: only Escape works, and it hides the panel.
  if (s.updateNotice.stage === "required") {
    consume(e);
    if (e.key === "Escape") void invoke("hide").catch(() => {});
    return;
  }

  // 2. The overview.
  overviewTiming(e);
  // Modifiers on their own leave it: Command-Shift-7 must reach the 7 to
  // switch it off.
  if (s.toggledOverview && !MODIFIERS.has(e.key)) {
    panel.set({ toggledOverview: false });
    if (e.key === "Escape" || isOverviewKey(e)) {
      consume(e);
      return;
    }
  }

  // 3. The actions menu; other keys type into its field.
  if (s.actionsOpen) {
    const entries = filteredActions(s, s.actionsFilter);
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      consume(e);
      if (entries.length > 0) panel.set({ actionIndex: nextEnabled(entries, s.actionIndex, e.key === "ArrowDown" ? 1 : -1) });
    } else if (e.key === "Enter") {
      consume(e);
      const entry = entries[s.actionIndex];
      if (entry && !entry.disabled) {
        closeActions();
        runAction(entry.action);
      }
    } else if (e.key === "Escape" || e.key === "Tab" || (isCommand(e) && e.key === "k")) {
      consume(e);
      closeActions();
    }
    return;
  }

  // 4. The overflow menu of the view tabs.
  if (s.tabMenuOpen) {
    if (e.key === "Tab") {
      consume(e);
      closeTabMenu();
      return;
    }
    const matches = filterCollections(hiddenCollections(s), s.tabMenuFilter);
    const count = matches.length + 1;
    const act = menuKeyAction(e, s.tabMenuIndex, count);
    if (act.type !== "none") consume(e);
    if (act.type === "choose") chooseTabMenuEntry(matches[clampIndex(s.tabMenuIndex, count)] ?? null);
    else if (act.type === "select") panel.set({ tabMenuIndex: act.index });
    else if (act.type === "close") closeTabMenu();
    return;
  }

  // 5. The collection picker.
  if (s.pickerOpen) {
    const choices = pickerChoices(s.collections, s.pickerFilter, currentClip(s)?.collection ?? null);
    const act = menuKeyAction(e, s.pickerIndex, choices.length);
    if (act.type !== "none") consume(e);
    if (act.type === "choose") {
      const choice = choices[clampIndex(s.pickerIndex, choices.length)];
      if (choice) void applyPickerChoice(choice);
    } else if (act.type === "select") panel.set({ pickerIndex: act.index });
    else if (act.type === "close") closePicker();
    return;
  }

  // 6. The editor; other keys go to its text.
  if (s.editing !== null) {
    const act = editorKeyAction(e);
    if (act !== "none") consume(e);
    if (act === "save") void saveEdit();
    else if (act === "cancel") cancelEdit();
    return;
  }

  // 7. A held Enter does not confirm a held-back paste.
  if (e.key === "Enter" && s.pendingWarning && e.repeat) {
    consume(e);
    return;
  }

  // 8. Any other key (modifiers alone included) forgets the warning.
  const enter = e.key === "Enter";
  flow.lastKeyWasEnter = enter;
  panel.set(enter ? { status: "" } : { status: "", pendingWarning: null });

  // 9. The expiry menu takes every key.
  if (s.expiryOpen) {
    consume(e);
    const act = expiryKeyAction(e, s.expiryIndex);
    if (act.type === "choose") void chooseExpiry(act.index);
    else if (act.type === "select") panel.set({ expiryIndex: act.index });
    else if (act.type === "close") closeExpiry();
    return;
  }

  // 10. The completion list.
  const suggestions = suggestionsFor(s.query, s.collections, s.rows);
  const suggestion = suggestionKeyAction(e, clampIndex(s.suggestionIndex, suggestions.length), suggestions.length);
  if (suggestion.type !== "none") {
    consume(e);
    if (suggestion.type === "select") panel.set({ suggestionIndex: suggestion.index });
    else {
      const chosen = suggestions[suggestion.index];
      if (chosen) {
        queryChanged(applySuggestion(s.query, chosen));
        focusSearch();
      }
    }
    return;
  }

  // 11. The list of clips.
  const clip = currentClip(s);
  const action = popupKeyAction(e, {
    hasQuery: s.query !== "",
    hasTextSelection: hasTextSelection(),
    marking: marked(s).length > 0,
    image: clip?.image != null,
    viewing: s.viewing,
  });
  if (runAction(action)) consume(e);
}

export function onKeyUp(e: KeyboardEvent): void {
  if ((e.key === "Meta" || e.key === "Control") && !e.shiftKey) endHold();
}

export function onBlur(): void {
  endHold();
}

// Listens on the window; answers the function that stops listening.
export function listenToKeys(): () => void {
  window.addEventListener("keydown", onKeyDown);
  window.addEventListener("keyup", onKeyUp);
  window.addEventListener("blur", onBlur);
  return () => {
    window.removeEventListener("keydown", onKeyDown);
    window.removeEventListener("keyup", onKeyUp);
    window.removeEventListener("blur", onBlur);
    endHold();
  };
}
