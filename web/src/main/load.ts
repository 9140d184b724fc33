// What the panel loads and when: rows and collections, the showing
// sequence, the page's start, the events it listens to, and the two
// follow-ups of the current clip (its missing files and the viewer).

import { applyAppearance, invoke, listen, translate } from "../keys";
import { emptySelection } from "../shared";
import type { ClipView, Collection } from "../types";
import { scrollRowIntoView } from "./geometry";
import {
  activeTab,
  clampIndex,
  currentClip,
  endHold,
  flow,
  initialState,
  marked,
  panel,
  type FoundUpdate,
  type UpdateNotice,
} from "./store";

// Loads the rows for the query and the active tab. Only the answer of the
// latest call is applied. With `keepClip` the cursor stays on the clip it is
// on when the answer arrives, as long as that clip is still listed: the
// history changes under the panel (expired clips go every second), and the
// clip the user chose must stay the one that Enter pastes.
export async function loadRows(keepClip = false): Promise<void> {
  const ticket = ++flow.searchCount;
  const state = panel.get();
  const rows = await invoke<ClipView[]>("search", { query: state.query, scope: activeTab(state).scope });
  if (ticket !== flow.searchCount) return;
  panel.set((s) => {
    const list = Array.isArray(rows) ? rows : [];
    const was = keepClip ? currentClip(s) : null;
    const kept = was ? list.findIndex((r) => r.id === was.id) : -1;
    return { rows: list, cursor: kept >= 0 ? kept : clampIndex(s.cursor, list.length) };
  });
}

export async function loadCollections(): Promise<void> {
  const collections = await invoke<Collection[]>("list_collections");
  panel.set((s) => {
    const list = Array.isArray(collections) ? collections : [];
    return { collections: list, tabIndex: clampIndex(s.tabIndex, list.length + 2) };
  });
}

// Loads the rows and ignores a failure: the previous rows stay.
export function reloadRows(keepClip = false): void {
  loadRows(keepClip).catch(() => {});
}

// A new search text, tab or filter: back to the first row, no marks.
export function queryChanged(query: string): void {
  panel.set({ query, cursor: 0, suggestionIndex: 0, selection: emptySelection });
  reloadRows();
}

export function chooseTab(index: number): void {
  panel.set({ tabIndex: index, cursor: 0, selection: emptySelection });
  reloadRows();
}

// The focus belongs in the search field.
export function focusSearch(): void {
  document.getElementById("q")?.focus();
}

// Moves the cursor and, once drawn, scrolls its row into view.
export function moveCursor(index: number): void {
  panel.set((s) => ({ cursor: clampIndex(index, s.rows.length) }));
  panel.afterRedraw(() => scrollRowIntoView(panel.get().cursor, panel.get().query));
}

const NO_OVERLAYS = {
  actionsOpen: false,
  actionsFilter: "",
  actionIndex: 0,
  tabMenuOpen: false,
  tabMenuFilter: "",
  tabMenuIndex: 0,
  pickerOpen: false,
  pickerFilter: "",
  pickerIndex: 0,
  expiryOpen: false,
} as const;

// Every showing starts from a clean page with fresh data. A failing call
// stops the sequence there: what loaded before it stays, the rest keeps its
// old value.
export async function resetAndLoad(): Promise<void> {
  const run = ++flow.showing;
  panel.set({
    viewing: false,
    query: "",
    cursor: 0,
    tabIndex: 0,
    ...NO_OVERLAYS,
    status: "",
    pendingWarning: null,
    selection: emptySelection,
    suggestionIndex: 0,
    editing: null,
    editText: "",
    editBase: "",
    holdOverview: false,
  });
  endHold();
  try {
    await loadCollections();
    await loadRows();
    await applyAppearance();
    panel.set({ notPasted: null });
    const permissions = await invoke<{ paste?: unknown }>("permissions");
    panel.set({ pastePermission: permissions?.paste !== false });
    const saved = await invoke<unknown>("history_saved");
    panel.set({ historySaved: saved !== false });
    const notice = await invoke<UpdateNotice>("update_notice");
    panel.set({ updateNotice: readNotice(notice) });
    const ask = await invoke<unknown>("usage_prompt").catch(() => false);
    panel.set({ usageAsk: ask === true });
    takeConfig(await invoke<unknown>("get_config"));
  } catch {
    // Nothing is shown for a failed call.
  } finally {
    // The field takes the keys even when a call failed; only the latest
    // showing decides.
    if (run === flow.showing) panel.afterRedraw(focusSearch);
  }
}

function readNotice(notice: unknown): UpdateNotice {
  const n = notice as Partial<UpdateNotice> | null;
  if (n?.stage === "recommended" || n?.stage === "required") {
    return { stage: n.stage, version: String(n.version ?? ""), reason: String(n.reason ?? "") };
  }
  return { stage: "none" };
}

// The four settings the panel follows.
function takeConfig(config: unknown): void {
  if (config === null || typeof config !== "object") return;
  const c = config as Record<string, unknown>;
  const capture = (c["capture"] ?? {}) as Record<string, unknown>;
  const patch: Partial<typeof initialState> = {};
  if (typeof c["paste_on_enter"] === "boolean") patch.pasteOnEnter = c["paste_on_enter"];
  if (typeof c["strip_formatting"] === "boolean") patch.stripFormatting = c["strip_formatting"];
  if (typeof c["hotkey"] === "string") patch.hotkey = c["hotkey"];
  if (typeof capture["combine_separator"] === "string") patch.combineSeparator = capture["combine_separator"];
  panel.set(patch);
}

function readFoundUpdate(update: unknown): FoundUpdate | null {
  const u = update as Partial<FoundUpdate> | null;
  if (!u || typeof u.version !== "string") return null;
  return { version: u.version, notes: typeof u.notes === "string" ? u.notes : null };
}

function askUpdateStatus(): void {
  invoke<{ update?: unknown }>("update_status")
    .then((status) => panel.set({ foundUpdate: readFoundUpdate(status?.update) }))
    .catch(() => {});
}

// The collections and rows again, in place: query, tab, marks and the
// current clip stay. An open editor keeps its text.
async function historyChanged(): Promise<void> {
  if (panel.get().editing !== null) return;
  await loadCollections();
  await loadRows(true);
}

// The current clip's files that are gone, and the viewer that follows the
// current clip.
function followCurrentClip(): () => void {
  let lastId: number | null = null;
  let lastViewing = panel.get().viewing;
  let shownId: number | null = null;
  return panel.subscribe(() => {
    const s = panel.get();
    const clip = currentClip(s);
    const id = clip?.id ?? null;
    if (id !== lastId) {
      lastId = id;
      if (s.missingFiles.length > 0) panel.set({ missingFiles: [] });
      if (clip && clip.files.length > 0) {
        invoke<unknown>("files_exist", { id: clip.id })
          .then((exists) => {
            if ((currentClip(panel.get())?.id ?? null) !== clip.id || !Array.isArray(exists)) return;
            panel.set({ missingFiles: exists.map((e) => e !== true) });
          })
          .catch(() => {});
      }
    }
    const now = panel.get();
    if (now.viewing) {
      const current = currentClip(now);
      if (!current?.image || marked(now).length > 0) {
        panel.set({ viewing: false });
      } else if (current.id !== shownId) {
        shownId = current.id;
        invoke("show_viewer", { id: current.id }).catch(() => {
          shownId = null;
          panel.set({ viewing: false });
        });
      }
    }
    const viewing = panel.get().viewing;
    if (viewing !== lastViewing) {
      lastViewing = viewing;
      if (!viewing) {
        shownId = null;
        invoke("hide_viewer").catch(() => {});
      }
    }
  });
}

const ONE_SECOND = 1000;

// The page's start, once: listen to the events, then load as on a showing;
// tell the native side the texts it shows itself and keep the clock going.
// What is loaded is asked for only once the shell listens, so that a change
// made after the answer is announced rather than lost. Answers the function
// that undoes it.
export function startPanel(): () => void {
  const undo: (() => void)[] = [];
  undo.push(followCurrentClip());
  invoke("set_tray_labels", {
    labels: {
      open: translate("tray.open"),
      pause: translate("tray.pause"),
      skip_next: translate("tray.skipNext"),
      clear_recent: translate("tray.clearRecent"),
      settings: translate("tray.settings"),
      quit: translate("tray.quit"),
      update: translate("tray.update", { version: "{version}" }),
    },
  }).catch(() => {});
  invoke("offer_move", {
    texts: {
      title: translate("move.title"),
      disk_image: translate("move.diskImage"),
      elsewhere: translate("move.elsewhere"),
      move_button: translate("move.move"),
      keep_button: translate("move.keep"),
      failed_title: translate("move.failedTitle"),
      failed: translate("move.failed"),
      ok_button: translate("move.ok"),
    },
  }).catch(() => {});
  invoke("hide_viewer").catch(() => {});
  const timer = setInterval(() => panel.set({ now: Date.now() }), ONE_SECOND);
  undo.push(() => clearInterval(timer));

  const events: [string, (payload: any) => void][] = [
    [
      "tavo://shown",
      () => {
        void resetAndLoad();
        askUpdateStatus();
      },
    ],
    ["tavo://changed", () => void historyChanged().catch(() => {})],
    ["tavo://config", (config) => takeConfig(config)],
    ["tavo://update", (update) => panel.set({ foundUpdate: readFoundUpdate(update) })],
    ["tavo://update-notice", (notice) => panel.set({ updateNotice: readNotice(notice) })],
    ["tavo://viewer-closed", () => panel.set({ viewing: false })],
    [
      "tavo://not-pasted",
      (payload) =>
        panel.set({
          notPasted: payload && typeof payload === "object" ? payload : { reason: "permission" },
          pastePermission: false,
        }),
    ],
  ];
  let gone = false;
  const listening = events.map(([name, handler]) =>
    listen(name, (e) => handler(e.payload))
      .then((unlisten) => (gone ? void unlisten() : undo.push(() => void unlisten())))
      .catch(() => {}),
  );
  // An event the shell could not listen to does not hold the start up.
  void Promise.all(listening).then(() => {
    if (gone) return;
    void resetAndLoad();
    askUpdateStatus();
  });
  return () => {
    gone = true;
    for (const fn of undo.splice(0)) fn();
  };
}

