// What the panel's keys, menus and buttons do: the actions with the commands
// they send, the paste flow with its warning, several marked clips, editing,
// and choosing in the overlays.

import { invoke, translate, type MessageKey, type PanelAction } from "../keys";
import { warningKey } from "../paste";
import {
  beginRange,
  cyclicIndex,
  emptySelection,
  indexOfClip,
  markedClips,
  nextCollectionColor,
  settleRange,
  toggleClickMark,
  toggleCursorMark,
  type PickerChoice,
} from "../shared";
import type { ClipView, Collection, PasteWarning } from "../types";
import { chooseTab, focusSearch, loadCollections, loadRows, moveCursor, queryChanged, reloadRows } from "./load";
import { currentClip, flow, marked, panel, tabsOf, type PanelState } from "./store";

const isObject = (c: ClipView) => c.image != null || c.files.length > 0;

const quietly = (cmd: string, args: object = {}) => void invoke(cmd, args).catch(() => {});

// The native texts for a picture or files that no longer exist.
function missingError(error: unknown): boolean {
  const text = typeof error === "string" ? error : error instanceof Error ? error.message : "";
  return text.includes("missing") || text.includes("gone");
}

// Sends `paste` or `paste_many`. A held-back paste is confirmed only by
// Enter pressed again on the same clips, with no other key in between.
export async function pasteWithWarning(command: string, ids: readonly number[], args: object): Promise<void> {
  const key = warningKey(command, ids);
  const confirmed = flow.lastKeyWasEnter && panel.get().pendingWarning?.key === key;
  panel.set({ pendingWarning: null });
  const answer = await invoke<PasteWarning | null>(command, { ...args, confirmed });
  if (answer !== null && typeof answer === "object") panel.set({ pendingWarning: { key, warning: answer } });
}

// One clip's command. A picture or files gone since the copy say so in the
// footer; other failures are not shown.
export async function runClipCommand(
  command: string,
  clip: ClipView | null,
  reload: boolean,
  opposite = false,
): Promise<void> {
  if (!clip) return;
  const args: Record<string, unknown> = { id: clip.id };
  if (opposite) args["opposite"] = true;
  try {
    if (command === "paste") await pasteWithWarning("paste", [clip.id], args);
    else await invoke(command, args);
  } catch (e) {
    if (missingError(e)) panel.set({ status: "paste.missing" });
    return;
  }
  if (reload) reloadRows();
}

// Several clips are joined as text: none may be a secret, a picture or files.
function refuseJoin(clips: readonly ClipView[]): boolean {
  if (clips.some((c) => c.secret)) {
    panel.set({ status: "merge.secret" });
    return true;
  }
  if (clips.some(isObject)) {
    panel.set({ status: "merge.object" });
    return true;
  }
  return false;
}

export async function runMany(command: "paste_many" | "copy_many"): Promise<void> {
  const s = panel.get();
  const ids = marked(s);
  if (refuseJoin(markedClips(s.rows, ids))) return;
  try {
    if (command === "paste_many") await pasteWithWarning("paste_many", ids, { ids });
    else await invoke("copy_many", { ids });
  } catch {
    panel.set({ status: "merge.failed" });
  }
}

export async function saveMerged(): Promise<void> {
  const s = panel.get();
  const ids = marked(s);
  if (ids.length < 2) {
    panel.set({ status: "merge.hint" });
    return;
  }
  if (refuseJoin(markedClips(s.rows, ids))) return;
  let id: unknown;
  try {
    id = await invoke<number>("save_combined", { ids });
  } catch {
    panel.set({ status: "merge.failed" });
    return;
  }
  panel.set({ selection: emptySelection });
  await loadRows().catch(() => {});
  const now = panel.get();
  if (typeof id === "number") moveCursor(indexOfClip(now.rows, id, now.cursor));
  panel.set({ status: "merge.saved" });
}

// Editing.

export const EDITOR_ID = "editor";

export async function startEdit(): Promise<void> {
  const s = panel.get();
  const clip = currentClip(s);
  if (!clip || marked(s).length > 0) return;
  if (clip.secret) {
    panel.set({ status: "editor.secret" });
    return;
  }
  if (isObject(clip)) {
    panel.set({ status: "editor.object" });
    return;
  }
  let text: unknown;
  try {
    text = await invoke<string>("clip_text", { id: clip.id });
  } catch {
    return;
  }
  if (typeof text !== "string") return;
  panel.set({ editing: clip.id, editText: text, editBase: text });
  panel.afterRedraw(() => document.getElementById(EDITOR_ID)?.focus());
}

export async function saveEdit(): Promise<void> {
  const s = panel.get();
  if (s.editing === null) return;
  let id: unknown;
  try {
    id = await invoke<number>("edit_clip", { id: s.editing, original: s.editBase, text: s.editText });
  } catch {
    panel.set({ status: "editor.invalid" });
    return;
  }
  panel.set({ editing: null, editText: "", editBase: "" });
  await loadRows().catch(() => {});
  const now = panel.get();
  if (typeof id === "number") moveCursor(indexOfClip(now.rows, id, now.cursor));
  panel.afterRedraw(focusSearch);
}

export function cancelEdit(): void {
  panel.set({ editing: null, editText: "", editBase: "" });
  panel.afterRedraw(focusSearch);
}

// The overlays.

export const ACTIONS_FIELD_ID = "actions-filter";
export const PICKER_FIELD_ID = "picker-filter";
export const TAB_MENU_FIELD_ID = "tab-menu-filter";

export function openActions(): void {
  panel.set({ actionsOpen: true, actionsFilter: "" });
  panel.set((s) => ({ actionIndex: firstEnabled(filteredActions(s, "")) }));
  panel.afterRedraw(() => document.getElementById(ACTIONS_FIELD_ID)?.focus());
}

export function closeActions(): void {
  panel.set({ actionsOpen: false, actionsFilter: "", actionIndex: 0 });
  panel.afterRedraw(focusSearch);
}

export function openPicker(): void {
  panel.set({ pickerOpen: true, pickerFilter: "", pickerIndex: 0 });
  panel.afterRedraw(() => document.getElementById(PICKER_FIELD_ID)?.focus());
}

export function closePicker(): void {
  panel.set({ pickerOpen: false, pickerFilter: "", pickerIndex: 0 });
  panel.afterRedraw(focusSearch);
}

export async function applyPickerChoice(choice: PickerChoice): Promise<void> {
  closePicker();
  const s = panel.get();
  const clip = currentClip(s);
  if (!clip) return;
  try {
    let collection: number | null;
    if (choice.type === "assign") collection = choice.collection.id;
    else if (choice.type === "remove") collection = null;
    else {
      const made = await invoke<number>("create_collection", {
        name: choice.name,
        color: nextCollectionColor(s.collections),
      });
      if (typeof made !== "number") return;
      collection = made;
    }
    await invoke("set_collection", { id: clip.id, collection });
    await loadCollections();
    await loadRows();
  } catch {
    return;
  }
  panel.afterRedraw(focusSearch);
}

export function openTabMenu(place: { top: number; right: number }): void {
  panel.set({ tabMenuOpen: true, tabMenuPlace: place, tabMenuFilter: "", tabMenuIndex: 0 });
  panel.afterRedraw(() => document.getElementById(TAB_MENU_FIELD_ID)?.focus());
}

export function closeTabMenu(): void {
  panel.set({ tabMenuOpen: false, tabMenuFilter: "", tabMenuIndex: 0 });
  panel.afterRedraw(focusSearch);
}

// The overflow menu hangs under its button, right-aligned with it.
export function toggleTabMenu(): void {
  if (panel.get().tabMenuOpen) {
    closeTabMenu();
    return;
  }
  const button = document.querySelector(".tab-more")?.getBoundingClientRect();
  const box = document.querySelector(".panel")?.getBoundingClientRect();
  if (!button || !box) return;
  openTabMenu({ top: button.bottom - box.top + 6, right: box.right - button.right });
}

// The collections of the overflow menu: those whose tabs did not fit.
export function hiddenCollections(s: PanelState): Collection[] {
  return s.hiddenTabs.flatMap((i) => (s.collections[i] ? [s.collections[i] as Collection] : []));
}

// Choosing in the overflow menu: a collection's view, or the last entry.
export function chooseTabMenuEntry(collection: Collection | null): void {
  closeTabMenu();
  if (!collection) {
    quietly("open_settings", { tab: "collections" });
    return;
  }
  const at = panel.get().collections.findIndex((c) => c.id === collection.id);
  if (at >= 0) chooseTab(2 + at);
}

export const EXPIRY_LIST_ID = "expiry-list";
export const expiryEntryId = (key: string) => `expiry-${key}`;

export function openExpiry(): void {
  panel.set({ expiryOpen: true, expiryIndex: 2 });
  panel.afterRedraw(() => document.getElementById(EXPIRY_LIST_ID)?.focus());
}

export function closeExpiry(): void {
  panel.set({ expiryOpen: false, expiryIndex: 2 });
  panel.afterRedraw(focusSearch);
}

export type ExpiryArg = { kind: "after"; secs: number } | { kind: "after_paste" } | { kind: "never" };

// In the order of the expiry menu's keys (EXPIRY_CHOICE_KEYS of keys).
export const expiryChoices: readonly { key: string; label: MessageKey; expiry: ExpiryArg }[] = [
  { key: "1", label: "expiry.30s", expiry: { kind: "after", secs: 30 } },
  { key: "2", label: "expiry.1m", expiry: { kind: "after", secs: 60 } },
  { key: "3", label: "expiry.5m", expiry: { kind: "after", secs: 300 } },
  { key: "4", label: "expiry.1h", expiry: { kind: "after", secs: 3600 } },
  { key: "5", label: "expiry.1d", expiry: { kind: "after", secs: 86400 } },
  { key: "b", label: "expiry.afterPaste", expiry: { kind: "after_paste" } },
  { key: "n", label: "expiry.never", expiry: { kind: "never" } },
];

export async function chooseExpiry(index: number): Promise<void> {
  closeExpiry();
  const choice = expiryChoices[index];
  const clip = currentClip(panel.get());
  if (!choice || !clip) return;
  try {
    await invoke("set_expiry", { id: clip.id, expiry: choice.expiry });
  } catch {
    return;
  }
  reloadRows();
}

// The label of pasting or copying in the other format than Enter does.
export function oppositeFormatKey(stripFormatting: boolean, pasteOnEnter: boolean): MessageKey {
  if (stripFormatting) return pasteOnEnter ? "actions.pasteFormatted" : "actions.copyFormatted";
  return pasteOnEnter ? "actions.pastePlain" : "actions.copyPlain";
}

// The entries of the actions menu.

export type ActionGlyph =
  | "paste"
  | "copy"
  | "open"
  | "edit"
  | "expiry"
  | "pin"
  | "save"
  | "select"
  | "mark"
  | "merge"
  | "clear"
  | "delete"
  | "collections"
  | "settings";

export interface ActionEntry {
  id: string;
  label: MessageKey;
  keys: string;
  group: number;
  glyph: ActionGlyph;
  action: PanelAction;
  danger?: boolean;
  disabled?: MessageKey;
}

export function actionList(s: PanelState): ActionEntry[] {
  const list: ActionEntry[] = [];
  const clip = currentClip(s);
  const paste = { type: "paste", index: null, opposite: false } as const;
  if (marked(s).length > 0) {
    list.push(
      { id: "pasteAll", label: s.pasteOnEnter ? "footer.pasteAll" : "footer.copyAll", keys: "↩", group: 0, glyph: "paste", action: paste },
      { id: "copyAll", label: "footer.copyAll", keys: "⌘C", group: 0, glyph: "copy", action: { type: "copy" } },
      { id: "saveMerged", label: "footer.merge", keys: "⌘M", group: 0, glyph: "merge", action: { type: "merge" } },
      { id: "mark", label: "footer.mark", keys: "⇧␣", group: 1, glyph: "mark", action: { type: "toggleMark" } },
      { id: "clearMarks", label: "footer.clearMarks", keys: "esc", group: 1, glyph: "clear", action: { type: "clearMarks" } },
    );
  } else if (clip) {
    const notFor: MessageKey | undefined = clip.secret ? "actions.notForSecrets" : undefined;
    const notForObjects: MessageKey | undefined = notFor ?? (isObject(clip) ? "actions.notForObjects" : undefined);
    const entries: (ActionEntry | false)[] = [
      { id: "paste", label: s.pasteOnEnter ? "footer.paste" : "footer.copy", keys: "↩", group: 0, glyph: "paste", action: paste },
      { id: "copy", label: "footer.copy", keys: "⌘C", group: 0, glyph: "copy", action: { type: "copy" } },
      clip.formatted && {
        id: "pasteOpposite",
        label: oppositeFormatKey(s.stripFormatting, s.pasteOnEnter),
        keys: "⇧↩",
        group: 0,
        glyph: "paste",
        action: { type: "paste", index: null, opposite: true },
      },
      clip.image != null && {
        id: "viewImage",
        label: "actions.viewImage",
        keys: "⌘Y",
        group: 0,
        glyph: "open",
        action: { type: "toggleViewer" },
      },
      { id: "edit", label: "footer.edit", keys: "⌘E", group: 0, glyph: "edit", action: { type: "edit" }, ...disabled(notForObjects) },
      { id: "expiry", label: "expiry.title", keys: "⌘T", group: 1, glyph: "expiry", action: { type: "openExpiry" } },
      { id: "pin", label: "footer.pin", keys: "⌘P", group: 1, glyph: "pin", action: { type: "pin" }, ...disabled(notFor) },
      { id: "save", label: "picker.title", keys: "⌘S", group: 1, glyph: "save", action: { type: "openCollections" }, ...disabled(notFor) },
      { id: "mark", label: "footer.mark", keys: "⇧␣", group: 2, glyph: "mark", action: { type: "toggleMark" } },
      { id: "select", label: "actions.select", keys: "⇧↓", group: 2, glyph: "select", action: { type: "extend", by: 1 } },
      { id: "merge", label: "actions.merge", keys: "⌘M", group: 2, glyph: "merge", action: { type: "merge" }, ...disabled(notForObjects) },
      { id: "delete", label: "footer.delete", keys: "⌘⌫", group: 3, glyph: "delete", action: { type: "delete" }, danger: true },
    ];
    for (const e of entries) if (e) list.push(e);
  }
  list.push(
    { id: "manageCollections", label: "actions.manageCollections", keys: "", group: 9, glyph: "collections", action: { type: "manageCollections" } },
    { id: "settings", label: "footer.settings", keys: "⌘,", group: 9, glyph: "settings", action: { type: "openSettings" } },
  );
  return list;
}

function disabled(reason: MessageKey | undefined): { disabled?: MessageKey } {
  return reason ? { disabled: reason } : {};
}

// Letters without their accents, lower-cased.
export function foldText(text: string): string {
  return text.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();
}

// Whether `filter`, white space removed, is a subsequence of `label`.
export function matchesFilter(label: string, filter: string): boolean {
  const wanted = [...foldText(filter.replace(/\s+/gu, ""))];
  const text = foldText(label);
  let at = 0;
  for (const ch of wanted) {
    at = text.indexOf(ch, at);
    if (at < 0) return false;
    at += ch.length;
  }
  return true;
}

export function filteredActions(s: PanelState, filter: string): ActionEntry[] {
  return actionList(s).filter((e) => matchesFilter(translate(e.label), filter));
}

export function firstEnabled(entries: readonly ActionEntry[]): number {
  const at = entries.findIndex((e) => !e.disabled);
  return at >= 0 ? at : 0;
}

// The next enabled entry from `index` in direction `step`, wrapping; the
// index itself when none is enabled.
export function nextEnabled(entries: readonly ActionEntry[], index: number, step: number): number {
  const n = entries.length;
  for (let i = 1; i <= n; i++) {
    const at = (((index + step * i) % n) + n) % n;
    if (!entries[at]?.disabled) return at;
  }
  return index;
}

// Running an action: whether it did something.

export function runAction(action: PanelAction): boolean {
  const s = panel.get();
  const clip = currentClip(s);
  const marking = marked(s).length > 0;
  switch (action.type) {
    case "move":
      panel.set({ selection: settleRange(s.rows, s.selection, s.cursor) });
      moveCursor(s.cursor + action.by);
      return true;
    case "extend":
      panel.set({ selection: beginRange(s.rows, s.selection, s.cursor) });
      moveCursor(s.cursor + action.by);
      return true;
    case "paste": {
      if (marking && action.index === null) {
        void runMany(s.pasteOnEnter ? "paste_many" : "copy_many");
        return true;
      }
      const target = action.index === null ? clip : (s.rows[action.index] ?? null);
      if (action.index !== null && !target) return false;
      void runClipCommand(s.pasteOnEnter ? "paste" : "copy", target, false, action.opposite);
      return true;
    }
    case "copy":
      if (marking) void runMany("copy_many");
      else void runClipCommand("copy", clip, false);
      return true;
    case "delete":
      void runClipCommand("delete", clip, true);
      return true;
    case "pin":
      if (clip && !clip.secret) void runClipCommand("toggle_pin", clip, true);
      return true;
    case "openExpiry":
      if (!clip) return false;
      openExpiry();
      return true;
    case "clearQuery":
      queryChanged("");
      return true;
    case "hide":
      quietly("hide");
      return true;
    case "openSettings":
      quietly("open_settings");
      return true;
    case "manageCollections":
      quietly("open_settings", { tab: "collections" });
      return true;
    case "tab":
      chooseTab(cyclicIndex(s.tabIndex, action.by, tabsOf(s).length));
      panel.afterRedraw(focusSearch);
      return true;
    case "openCollections":
      if (!clip) return false;
      if (clip.secret) panel.set({ status: "picker.secret" });
      else openPicker();
      return true;
    case "edit":
      void startEdit();
      return true;
    case "merge":
      void saveMerged();
      return true;
    case "toggleViewer":
      panel.set({ viewing: !s.viewing && clip?.image != null });
      return true;
    case "closeViewer":
      panel.set({ viewing: false });
      return true;
    case "openImage":
      if (!clip?.image) return false;
      void runClipCommand("open_image", clip, false);
      return true;
    case "clearMarks":
      panel.set({ selection: emptySelection });
      return true;
    case "toggleMark":
      panel.set({ selection: toggleCursorMark(s.rows, s.selection, s.cursor) });
      return true;
    case "openActions":
      openActions();
      return true;
    case "toggleOverview":
      panel.set({ toggledOverview: !s.toggledOverview });
      return true;
    case "none":
      return false;
  }
}

// The mouse on the rows.

export function rowMouseDown(index: number, event: MouseEvent): void {
  // The focus stays in the search field.
  event.preventDefault();
  if (panel.get().editing !== null) cancelEdit();
  const s = panel.get();
  if (event.metaKey || event.ctrlKey) panel.set({ selection: toggleClickMark(s.rows, s.selection, s.cursor, index) });
  else if (event.shiftKey) panel.set({ selection: beginRange(s.rows, s.selection, s.cursor) });
  else panel.set({ selection: emptySelection });
  moveCursor(index);
}

export function rowDoubleClick(index: number): void {
  flow.lastKeyWasEnter = false;
  const s = panel.get();
  void runClipCommand(s.pasteOnEnter ? "paste" : "copy", s.rows[index] ?? null, false);
}
