// The Collections tab: creating, renaming, recolouring and deleting
// collections.
//
// The frame passes in `TabProps<"collections">` (store.ts): the shared page
// state with the loaded `config`, this tab's slot `CollectionsSlot` (it
// lives as long as the page; `access` reads and sets it after an answer),
// `saveConfig`, `editConfig`, `setPermissions`, `addAppNames`. The frame
// calls `loadCollections` in start step 6 and on every "tavo://changed".
// Import only types from ./store: it imports this file.

import { invoke, translate } from "../keys";
import type { Collection } from "../types";
import type { SlotAccess, TabProps } from "./store";

export interface CollectionsSlot {
  collections: Collection[];
  newName: string;
  confirming: number | null;
  error: string;
}

export const initialCollectionsSlot: CollectionsSlot = {
  collections: [],
  newName: "",
  confirming: null,
  error: "",
};

// Reloads the collection list; a refused answer keeps the list shown.
export async function loadCollections(access: SlotAccess<"collections">): Promise<void> {
  const list = await invoke<Collection[]>("list_collections").catch(() => null);
  if (Array.isArray(list)) access.set({ collections: list });
}

export function CollectionsTab(_props: TabProps<"collections">) {
  return <h2>{translate("collections.title")}</h2>;
}
