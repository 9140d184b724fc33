// Page start, shared by the four pages: configuration, language, context
// menu, appearance and the reload on a changed language, in that order.

import { h, render, type ComponentType } from "preact";
import type { AppearanceEnv, Config } from "../types";
import { invoke, listen } from "./channel";
import { currentLocale, localeCodes, negotiateLocale, setLocale } from "./locale";

// Sets the root attributes from the system's appearance: the material the
// window draws behind the page and whether transparency is reduced.
export async function applyAppearance(): Promise<void> {
  const env = await invoke<AppearanceEnv>("appearance_env");
  const root = document.documentElement;
  root.dataset["material"] = env?.glass === true ? "glass" : "vibrancy";
  root.dataset["transparency"] = env?.reduce_transparency === true ? "reduced" : "normal";
}

const EDITABLE = 'input, textarea, [contenteditable="true"]';

// The system's context menu shows only where text is edited.
function suppressContextMenu(event: Event): void {
  const target = event.target;
  const element = target instanceof Element ? target : target instanceof Node ? target.parentElement : null;
  if (element?.closest(EDITABLE)) return;
  event.preventDefault();
}

// Runs before a page mounts. A failed `get_config` or `appearance_env`
// rejects, and the page does not mount.
export async function initPage(): Promise<void> {
  const config = await invoke<Config>("get_config");
  const language = typeof config?.language === "string" ? config.language : "system";
  const preferred = language === "system" ? [...navigator.languages] : [language];
  setLocale(negotiateLocale(preferred, localeCodes()));
  document.documentElement.lang = currentLocale();
  document.addEventListener("contextmenu", suppressContextMenu);
  await applyAppearance();
  // A new language takes effect by loading the page again.
  await listen<Partial<Config> | null>("tavo://config", (e) => {
    const next = e.payload?.language;
    if (typeof next === "string" && next !== language) location.reload();
  });
}

// Starts the page and mounts `root` into the element "app".
export async function startPage(root: ComponentType): Promise<void> {
  await initPage();
  const app = document.getElementById("app");
  if (!app) throw new Error("missing #app element");
  render(h(root, {}), app);
}
