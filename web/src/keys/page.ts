// Page start, shared by the four pages: the reload on a changed language,
// configuration, language, context menu and appearance, in that order; and
// the following of a state the program announces.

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

// Runs before a page mounts. The page listens for a changed configuration
// before it reads the configuration, so that a language chosen while it
// starts is heard; one heard before the configuration's answer is newer
// than that answer and is the page's language. A failed `get_config`,
// `appearance_env` or listening rejects, and the page does not mount.
export async function initPage(): Promise<void> {
  // Null until the configuration is read; meanwhile `heard` keeps the
  // language last announced.
  let language: string | null = null;
  let heard: string | null = null;
  // A new language takes effect by loading the page again.
  await listen<Partial<Config> | null>("tavo://config", (e) => {
    const next = e.payload?.language;
    if (typeof next !== "string") return;
    if (language === null) heard = next;
    else if (next !== language) location.reload();
  });
  const config = await invoke<Config>("get_config");
  language = heard ?? (typeof config?.language === "string" ? config.language : "system");
  const preferred = language === "system" ? [...navigator.languages] : [language];
  setLocale(negotiateLocale(preferred, localeCodes()));
  document.documentElement.lang = currentLocale();
  document.addEventListener("contextmenu", suppressContextMenu);
  await applyAppearance();
}

// Follows a state the program announces by `event`: listens first and reads
// the state with `read` once the shell listens, so that a change made while
// the page starts is announced rather than lost. An announcement heard
// before the answer is newer than it, and the answer is then dropped. A
// failed listening does not keep the state from being read. Answers the
// function that stops following.
export function follow<T>(event: string, read: () => Promise<T>, apply: (value: T) => void): () => void {
  let gone = false;
  let heard = false;
  let unlisten: (() => Promise<void>) | null = null;
  const listening = listen<T>(event, (e) => {
    heard = true;
    apply(e.payload);
  }).then(
    (off) => (gone ? void off() : (unlisten = off)),
    (e: unknown) => console.error(`${event}:`, e),
  );
  void listening
    .then(async () => {
      if (gone) return;
      const value = await read();
      if (!gone && !heard) apply(value);
    })
    .catch((e: unknown) => console.error(`${event}:`, e));
  return () => {
    gone = true;
    void unlisten?.();
  };
}

// Starts the page and mounts `root` into the element "app".
export async function startPage(root: ComponentType): Promise<void> {
  await initPage();
  const app = document.getElementById("app");
  if (!app) throw new Error("missing #app element");
  render(h(root, {}), app);
}
