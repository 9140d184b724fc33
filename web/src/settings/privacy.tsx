// The Privacy tab: ignored applications, passwords, secrets, the paste
// warning and its source applications.
//
// The frame passes in `TabProps<"privacy">` (store.ts): the shared page
// state with the loaded `config`, `defaults`, `appNames` and `permissions`,
// this tab's slot `PrivacySlot` (it lives as long as the page; `access`
// reads and sets it after an answer), `saveConfig`, `editConfig`,
// `setPermissions`, `addAppNames` (for `running_apps` answers). The frame
// calls `loadPasteSources` in start step 7, without waiting for it.
// Import only types from ./store: it imports this file.

import { invoke, translate } from "../keys";
import type { AppView } from "../types";
import type { SlotAccess, TabProps } from "./store";

export interface PasteSourceView {
  id: string;
  name: string;
  kind: "browser" | "mail" | "chat" | "document" | null;
}

export interface PrivacySlot {
  running: AppView[];
  pickingIgnored: boolean;
  pickingSources: boolean;
  sources: PasteSourceView[] | null;
  sourcesExpanded: boolean;
}

export const initialPrivacySlot: PrivacySlot = {
  running: [],
  pickingIgnored: false,
  pickingSources: false,
  sources: null,
  sourcesExpanded: false,
};

// Asks for the effective source list; a refused answer keeps the one shown.
export async function loadPasteSources(access: SlotAccess<"privacy">): Promise<void> {
  const list = await invoke<PasteSourceView[]>("paste_sources").catch(() => null);
  if (Array.isArray(list)) access.set({ sources: list });
}

export function PrivacyTab(_props: TabProps<"privacy">) {
  return <h2>{translate("privacy.title")}</h2>;
}
