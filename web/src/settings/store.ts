// The settings page's state, kept for the page's whole life in one place.
// Components read it through `useSettings()`; the start sequence, the
// listeners and the controls change it through `settings.set`, so that an
// answer arriving late still works on the newest state.

import { useEffect, useState } from "preact/hooks";
import type { AppView, Config, FoundUpdate, Permissions, UpdateNotice } from "../types";
import { initialSlots, type TabSlots } from "./slots";

export type { TabSlots } from "./slots";

export type TabId = "general" | "history" | "collections" | "privacy" | "statistics";
export const TAB_IDS: readonly TabId[] = ["general", "history", "collections", "privacy", "statistics"];

export type ShortcutField = "hotkey" | "skip_hotkey";

export type UpdateState =
  | { kind: "idle" }
  | { kind: "checking" }
  | { kind: "upToDate" }
  | { kind: "available"; update: FoundUpdate }
  | { kind: "downloading"; update: FoundUpdate; percent: number | null }
  | { kind: "failed" };

// A refused save, shown next to the control that made it.
export interface SaveError {
  control: string;
  text: string;
}

export interface SettingsState {
  // The page's copy of the configuration; nothing renders until it is there.
  config: Config | null;
  defaults: Config | null;
  tab: TabId;
  autostart: boolean;
  historySaved: boolean;
  permissions: Permissions;
  appNames: Readonly<Record<string, string>>;
  saveError: SaveError | null;

  // The shortcut recorder.
  recording: ShortcutField | null;
  pendingKeys: string;
  hotkeyError: string;
  hotkeyErrorField: ShortcutField;

  copied: boolean;
  appName: string;
  appVersion: string;

  // The updates section.
  update: UpdateState;
  notice: UpdateNotice;
  allNotes: boolean;

  slots: TabSlots;
}

export const initialState: SettingsState = {
  config: null,
  defaults: null,
  tab: "general",
  autostart: false,
  historySaved: true,
  permissions: { paste: true, keys: true },
  appNames: {},
  saveError: null,
  recording: null,
  pendingKeys: "",
  hotkeyError: "",
  hotkeyErrorField: "hotkey",
  copied: false,
  appName: "",
  appVersion: "",
  update: { kind: "idle" },
  notice: { stage: "none" },
  allNotes: false,
  slots: initialSlots,
};

type Patch = Partial<SettingsState> | ((s: SettingsState) => Partial<SettingsState>);

let state: SettingsState = initialState;
const subscribers = new Set<() => void>();
const afterRender: (() => void)[] = [];

export const settings = {
  get: (): SettingsState => state,
  set(patch: Patch): void {
    const change = typeof patch === "function" ? patch(state) : patch;
    state = { ...state, ...change };
    for (const notify of [...subscribers]) notify();
  },
  // Runs `fn` once the page has drawn what is set now.
  afterRedraw(fn: () => void): void {
    afterRender.push(fn);
    for (const notify of [...subscribers]) notify();
  },
};

// Access to one tab's slot, for the functions of that tab.
export interface SlotAccess<K extends keyof TabSlots> {
  get(): TabSlots[K];
  set(patch: Partial<TabSlots[K]> | ((slot: TabSlots[K]) => Partial<TabSlots[K]>)): void;
}

export function slotAccess<K extends keyof TabSlots>(key: K): SlotAccess<K> {
  return {
    get: () => state.slots[key],
    set: (patch) =>
      settings.set((s) => {
        const slot = s.slots[key];
        const change = typeof patch === "function" ? patch(slot) : patch;
        return { slots: { ...s.slots, [key]: { ...slot, ...change } } };
      }),
  };
}

// The state, redrawing the component on every change; callbacks queued with
// `afterRedraw` run after the redraw.
export function useSettings(): SettingsState {
  const [current, setCurrent] = useState(state);
  useEffect(() => {
    const notify = () => setCurrent(state);
    subscribers.add(notify);
    notify();
    return () => void subscribers.delete(notify);
  }, []);
  useEffect(() => {
    for (const fn of afterRender.splice(0)) fn();
  });
  return current;
}

// Only for tests of the page functions: back to the state of a new page.
export function resetSettings(): void {
  state = initialState;
}

// The application names known so far, with those of `apps` added.
export function withAppNames(names: Readonly<Record<string, string>>, apps: unknown): Record<string, string> {
  const next: Record<string, string> = { ...names };
  if (!Array.isArray(apps)) return next;
  for (const app of apps as Partial<AppView>[]) {
    if (app && typeof app.bundle === "string" && typeof app.name === "string") next[app.bundle] = app.name;
  }
  return next;
}

// What the frame hands every tab but General: the shared page state with the
// loaded copy of the configuration, the tab's own slot (kept while other
// tabs are shown) with access to it after an answer arrives, and the page's
// editing functions.
export interface TabProps<K extends keyof TabSlots> {
  state: SettingsState;
  config: Config;
  slot: TabSlots[K];
  access: SlotAccess<K>;
  // Sends the whole copy; `control` names the control whose refused save
  // is shown next to it (see `saveErrorFor`).
  saveConfig(control?: string): void;
  // Writes a change into a new copy, makes it the page's copy and saves it.
  editConfig(control: string, change: (config: Config) => void): void;
  // Takes a `permissions` or `request_permission` answer as the page's record.
  setPermissions(answer: unknown): void;
  // Adds {bundle, name} answers to `appNames`.
  addAppNames(apps: readonly AppView[]): void;
}

// The error line of a refused save made by `control`, or "".
export function saveErrorFor(state: SettingsState, control: string): string {
  return state.saveError?.control === control ? state.saveError.text : "";
}
