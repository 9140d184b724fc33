// What the whole settings page does: the tab from the location or an event,
// the start sequence, the listeners, saving the configuration and taking
// over what the native side changed by itself.

import { app, currentWindow, invoke, listen, translate } from "../keys";
import type { AppView, Config, Permissions } from "../types";
import { loadCollections } from "./collections";
import { deriveSeparators } from "./history";
import { loadPasteSources } from "./privacy";
import { onRecordKey, stopRecording } from "./recorder";
import { settings, slotAccess, TAB_IDS, withAppNames, type TabId } from "./store";
import { startUpdates, updateListeners } from "./updates_state";

// --- Tabs -------------------------------------------------------------------

let scrollPending = false;

// Scrolls the updates heading into view once it is drawn; before the page
// has drawn it (the configuration has not arrived) the scroll waits for the
// start sequence.
function scrollToUpdates(): void {
  const heading = document.getElementById("updates");
  if (!heading) return;
  scrollPending = false;
  heading.scrollIntoView({ block: "start" });
}

// A redraw that comes before the General tab's (another part of the page
// answering) leaves the scroll waiting for the next one.
function scheduleScroll(): void {
  scrollPending = true;
  const attempt = () => {
    if (!scrollPending) return;
    if (document.getElementById("updates")) scrollToUpdates();
    else settings.afterRedraw(attempt);
  };
  settings.afterRedraw(attempt);
}

// The tab a fragment or an event names: "update" is the General tab
// scrolled to its updates heading; anything else unknown is none.
export function resolveTab(value: unknown): TabId | null {
  if (value === "update") {
    scheduleScroll();
    return "general";
  }
  return typeof value === "string" && (TAB_IDS as readonly string[]).includes(value) ? (value as TabId) : null;
}

export function showTab(tab: TabId): void {
  // Another tab chosen meanwhile drops a scroll still waiting.
  if (tab !== "general") scrollPending = false;
  settings.set({ tab });
}

// --- Saving -----------------------------------------------------------------

let saves = 0;

// A plain copy of the page's configuration.
function snapshot(config: Config): Config {
  return JSON.parse(JSON.stringify(config)) as Config;
}

// Sends the whole copy. A refused save says so next to the control that
// made it (`control`, a name of the page's choosing) and takes the stored
// record back, so that the page never shows a setting that is not in force.
export function saveConfig(control = ""): void {
  const config = settings.get().config;
  if (!config) return;
  const run = ++saves;
  if (settings.get().saveError) settings.set({ saveError: null });
  invoke("set_config", { config: snapshot(config) }).catch(async () => {
    if (run !== saves) return;
    settings.set({ saveError: { control, text: translate("stats.error.unknown") } });
    const stored = await invoke<Config>("get_config").catch(() => null);
    if (run !== saves || !stored) return;
    takeConfig(stored);
  });
}

// Writes a change into the page's copy and saves it.
export function editConfig(control: string, change: (config: Config) => void): void {
  const config = settings.get().config;
  if (!config) return;
  const next = snapshot(config);
  change(next);
  settings.set({ config: next });
  saveConfig(control);
}

// Makes `config` the page's copy, with what the History tab derives from it.
function takeConfig(config: Config): void {
  settings.set({ config });
  slotAccess("history").set(deriveSeparators(config));
}

// The native side changes three settings by itself (password managers it
// found, the answer to the usage question); every other field stays as the
// page has it.
export function onConfigEvent(payload: unknown): void {
  const config = settings.get().config;
  if (!config || payload === null || typeof payload !== "object") return;
  const event = payload as Partial<Config>;
  const capture = event.capture;
  const next = snapshot(config);
  if (capture && Array.isArray(capture.ignored_apps)) next.capture.ignored_apps = [...capture.ignored_apps];
  if (capture && (capture.offered_apps === null || Array.isArray(capture.offered_apps))) {
    next.capture.offered_apps = capture.offered_apps === null ? null : [...capture.offered_apps];
  }
  if (typeof event.send_usage_weekly === "boolean") next.send_usage_weekly = event.send_usage_weekly;
  settings.set({ config: next });
  invoke<Config>("default_config")
    .then((defaults) => settings.set({ defaults }))
    .catch(() => {});
  if (capture && Array.isArray(capture.ignored_apps)) describeApps(capture.ignored_apps);
}

function describeApps(bundles: readonly string[]): Promise<void> {
  return invoke<AppView[]>("describe_apps", { bundles: [...bundles] })
    .then((apps) => settings.set((s) => ({ appNames: withAppNames(s.appNames, apps) })))
    .catch(() => {});
}

export function addAppNames(apps: readonly AppView[]): void {
  settings.set((s) => ({ appNames: withAppNames(s.appNames, apps) }));
}

export function setPermissions(answer: unknown): void {
  const p = answer as Partial<Permissions> | null;
  if (!p || typeof p !== "object") return;
  settings.set({ permissions: { paste: p.paste === true, keys: p.keys === true } });
}

// --- Diagnostics ------------------------------------------------------------

let copiedTimer: ReturnType<typeof setTimeout> | undefined;

export function copyDiagnostics(): void {
  invoke("copy_diagnostics").catch(() => {});
  settings.set({ copied: true });
  clearTimeout(copiedTimer);
  copiedTimer = setTimeout(() => settings.set({ copied: false }), 2000);
}

// --- Start ------------------------------------------------------------------

// Launch at login as the system answers it. Each read and each choice of
// the user takes a turn, and an answer counts only while its turn is the
// latest: the start's read, answered before a choice was made, does not
// undo it.
let autostartTurn = 0;

export function chooseAutostart(enabled: boolean): void {
  const turn = ++autostartTurn;
  settings.set({ autostart: enabled });
  // A refusal leaves the user's choice showing.
  invoke("set_autostart", { enabled })
    .then(() => invoke<boolean>("get_autostart"))
    .then((on) => turn === autostartTurn && settings.set({ autostart: on === true }))
    .catch(() => {});
}

// The start sequence, each step after the answer of the one before. Only
// the configuration is needed to draw the page: any other step that fails
// leaves its part as it was and the sequence goes on.
export async function startSettings(): Promise<void> {
  const quietly = <T>(step: Promise<T>): Promise<T | null> => step.catch(() => null);

  const name = await quietly(app.name());
  if (name !== null) {
    settings.set({ appName: name });
    void currentWindow.setTitle(`${name} \u2013 ${translate("settings.title")}`).catch(() => {});
  }
  const version = await quietly(app.version());
  if (version !== null) settings.set({ appVersion: version });

  await quietly(startUpdates());

  takeConfig(await invoke<Config>("get_config"));

  const defaults = await quietly(invoke<Config>("default_config"));
  if (defaults) settings.set({ defaults });
  if (scrollPending) settings.afterRedraw(scrollToUpdates);

  const turn = ++autostartTurn;
  const autostart = await quietly(invoke<boolean>("get_autostart"));
  if (autostart !== null && turn === autostartTurn) settings.set({ autostart: autostart === true });
  const saved = await quietly(invoke<boolean>("history_saved"));
  if (saved !== null) settings.set({ historySaved: saved !== false });
  setPermissions(await quietly(invoke<Permissions>("permissions")));

  await quietly(loadCollections(slotAccess("collections")));

  void quietly(loadPasteSources(slotAccess("privacy")));

  const s = settings.get();
  await describeApps([...(s.config?.capture.ignored_apps ?? []), ...(s.defaults?.capture.ignored_apps ?? [])]);
}

// The page's listeners; the answer removes them all.
export function startListeners(): () => void {
  const undo: (() => void)[] = [];
  const onBlur = () => {
    if (settings.get().recording) stopRecording();
  };
  window.addEventListener("blur", onBlur);
  window.addEventListener("keydown", onRecordKey);
  undo.push(() => window.removeEventListener("blur", onBlur));
  undo.push(() => window.removeEventListener("keydown", onRecordKey));

  let gone = false;
  const keep = (unlisten: Promise<() => unknown>) =>
    unlisten.then((fn) => (gone ? void fn() : undo.push(() => void fn()))).catch(() => {});

  keep(
    listen<unknown>("tavo://settings-tab", (e) => {
      const tab = resolveTab(e.payload);
      if (tab) showTab(tab);
    }),
  );
  keep(
    currentWindow.onFocusChanged((focused) => {
      if (focused) invoke<Permissions>("permissions").then(setPermissions).catch(() => {});
    }),
  );
  keep(listen("tavo://changed", () => void loadCollections(slotAccess("collections")).catch(() => {})));
  keep(listen<unknown>("tavo://config", (e) => onConfigEvent(e.payload)));
  for (const [event, handler] of updateListeners) keep(listen<unknown>(event, (e) => handler(e.payload)));

  return () => {
    gone = true;
    for (const fn of undo.splice(0)) fn();
  };
}
