// The panel's state, kept in one place. Components read it through
// `usePanel()`; loading, events, keys and actions change it through
// `panel.set`, so that each of them can live in a file of its own and still
// read the newest state when an answer arrives.

import { useEffect, useLayoutEffect, useState } from "preact/hooks";
import type { MessageKey } from "../keys";
import { markedIds, viewTabs, emptySelection, type Selection, type ViewTab } from "../shared";
import type { ClipView, Collection, PasteWarning } from "../types";

export type NoticeStage = "none" | "recommended" | "required";

export interface UpdateNotice {
  stage: NoticeStage;
  version?: string;
  reason?: string;
}

export interface FoundUpdate {
  version: string;
  notes: string | null;
}

export interface PendingWarning {
  key: string;
  warning: PasteWarning;
}

export interface PanelState {
  query: string;
  rows: ClipView[];
  cursor: number;
  collections: Collection[];
  tabIndex: number;
  selection: Selection;
  viewing: boolean;
  missingFiles: boolean[];
  now: number;
  updateNotice: UpdateNotice;
  foundUpdate: FoundUpdate | null;
  pastePermission: boolean;
  notPasted: { reason: string } | null;
  historySaved: boolean;
  usageAsk: boolean;
  pasteOnEnter: boolean;
  stripFormatting: boolean;
  hotkey: string;
  combineSeparator: string;
  suggestionIndex: number;

  // Driven by the keyboard, the actions and the overlays.
  pendingWarning: PendingWarning | null;
  status: MessageKey | ""; // the footer's message, empty for none
  editing: number | null;
  editText: string;
  editBase: string;
  actionsOpen: boolean;
  actionsFilter: string;
  actionIndex: number;
  tabMenuOpen: boolean;
  tabMenuFilter: string;
  tabMenuIndex: number;
  tabMenuPlace: { top: number; right: number };
  pickerOpen: boolean;
  pickerFilter: string;
  pickerIndex: number;
  expiryOpen: boolean;
  expiryIndex: number;
  holdOverview: boolean;
  toggledOverview: boolean;

  // Collection tabs moved into the overflow menu (indexes among the
  // collection tabs), as the last fitting of the tab bar left them.
  hiddenTabs: number[];
}

export const initialState: PanelState = {
  query: "",
  rows: [],
  cursor: 0,
  collections: [],
  tabIndex: 0,
  selection: emptySelection,
  viewing: false,
  missingFiles: [],
  now: Date.now(),
  updateNotice: { stage: "none" },
  foundUpdate: null,
  pastePermission: true,
  notPasted: null,
  historySaved: true,
  usageAsk: false,
  pasteOnEnter: true,
  stripFormatting: true,
  hotkey: "",
  combineSeparator: "\n",
  suggestionIndex: 0,
  pendingWarning: null,
  status: "",
  editing: null,
  editText: "",
  editBase: "",
  actionsOpen: false,
  actionsFilter: "",
  actionIndex: 0,
  tabMenuOpen: false,
  tabMenuFilter: "",
  tabMenuIndex: 0,
  tabMenuPlace: { top: 0, right: 0 },
  pickerOpen: false,
  pickerFilter: "",
  pickerIndex: 0,
  expiryOpen: false,
  expiryIndex: 2,
  holdOverview: false,
  toggledOverview: false,
  hiddenTabs: [],
};

type Patch = Partial<PanelState> | ((state: PanelState) => Partial<PanelState>);

class PanelStore {
  private current: PanelState = initialState;
  private readonly listeners = new Set<() => void>();
  private readonly redrawn: (() => void)[] = [];

  get(): PanelState {
    return this.current;
  }

  set(patch: Patch): void {
    const change = typeof patch === "function" ? patch(this.current) : patch;
    let changed = false;
    for (const key of Object.keys(change) as (keyof PanelState)[]) {
      if (!Object.is(change[key], this.current[key])) changed = true;
    }
    if (!changed) return;
    this.current = { ...this.current, ...change };
    for (const listener of [...this.listeners]) listener();
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  // Runs `fn` once the page has drawn the state as it is now.
  afterRedraw(fn: () => void): void {
    this.redrawn.push(fn);
    for (const listener of [...this.listeners]) listener();
  }

  // Called by the root component after each drawing.
  flushRedrawn(): void {
    for (const fn of this.redrawn.splice(0)) fn();
  }
}

export const panel = new PanelStore();

// The flow of keys and loads, which nothing draws: kept beside the state so
// that loading, keys and actions share it without importing each other.
export const flow = {
  // Whether the key press being handled is Enter. Only a paste sent while
  // it is can confirm a held-back paste.
  lastKeyWasEnter: false,
  // Counts searches and showings: only the latest one's answer counts.
  searchCount: 0,
  showing: 0,
  // Waits to show the overview while Command or Control is held alone.
  holdTimer: null as ReturnType<typeof setTimeout> | null,
};

// Ends holding Command for the overview: the wait, or the overview shown.
export function endHold(): void {
  if (flow.holdTimer !== null) clearTimeout(flow.holdTimer);
  flow.holdTimer = null;
  if (panel.get().holdOverview) panel.set({ holdOverview: false });
}

// The state for a component, drawn again on every change.
export function usePanel(): PanelState {
  const [, redraw] = useState(0);
  useEffect(() => panel.subscribe(() => redraw((n) => n + 1)), []);
  return panel.get();
}

// For the root component: runs what waits for the next drawing.
export function useRedrawnQueue(): void {
  useLayoutEffect(() => panel.flushRedrawn());
}

// Derived values.

export function tabsOf(state: PanelState): ViewTab[] {
  return viewTabs(state.collections);
}

export function activeTab(state: PanelState): ViewTab {
  const tabs = tabsOf(state);
  return tabs[state.tabIndex] ?? (tabs[0] as ViewTab);
}

export function currentClip(state: PanelState): ClipView | null {
  return state.rows[state.cursor] ?? null;
}

export function marked(state: PanelState): number[] {
  return markedIds(state.rows, state.selection, state.cursor);
}

export { clampIndex } from "../keys";
