// The Collections tab: creating, renaming, recolouring and deleting
// collections. The commands act at once; every one of them reloads the
// list, so a refused change shows the stored name and colour again.
//
// The frame passes in `TabProps<"collections">` (store.ts): the shared page
// state with the loaded `config`, this tab's slot `CollectionsSlot` (it
// lives as long as the page; `access` reads and sets it after an answer),
// `saveConfig`, `editConfig`, `setPermissions`, `addAppNames`. The frame
// calls `loadCollections` in start step 6 and on every "tavo://changed".

import { composing, invoke, translate, useId, useRef, useState } from "../keys";
import { nextCollectionColor } from "../shared";
import type { Collection } from "../types";
import { ErrorLine } from "./controls";
import type { SlotAccess, TabProps } from "./store";

// Reloads the collection list; a refused answer keeps the list shown.
export async function loadCollections(access: SlotAccess<"collections">): Promise<void> {
  const list = await invoke<Collection[]>("list_collections").catch(() => null);
  if (Array.isArray(list)) access.set({ collections: list });
}

// Names are at most 40 characters; the fields stop typing there.
const NAME_LIMIT = 40;

export function CollectionsTab({ slot, access }: TabProps<"collections">) {
  const { collections, newName, confirming, error } = slot;
  const list = useRef<HTMLUListElement>(null);
  const hintId = useId();
  const setConfirming = (id: number | null) => access.set({ confirming: id });

  // Runs one collection command; answers whether it was accepted. Any
  // refusal reads the same: the name is taken or too long.
  const run = async (command: string, args: object): Promise<boolean> => {
    access.set({ error: "" });
    let accepted = true;
    try {
      await invoke(command, args);
    } catch {
      accepted = false;
      access.set({ error: translate("collections.invalidName") });
    }
    await loadCollections(access);
    return accepted;
  };

  const create = async () => {
    const name = access.get().newName;
    if (name.trim() === "") return;
    const created = await run("create_collection", { name, color: nextCollectionColor(access.get().collections) });
    if (!created) return;
    access.set({ newName: "" });
    requestAnimationFrame(() => {
      const element = list.current;
      if (element) element.scrollTop = element.scrollHeight;
    });
  };

  return (
    <>
      <h2>{translate("collections.title")}</h2>
      <p class="hint tab-hint" id={hintId}>
        {translate("collections.hint")}
      </p>
      <div class="buttons add-collection">
        <input
          type="text"
          class="name"
          maxLength={NAME_LIMIT}
          aria-label={translate("collections.newName")}
          aria-describedby={hintId}
          placeholder={translate("collections.newName")}
          value={newName}
          onInput={(e) => access.set({ newName: (e.currentTarget as HTMLInputElement).value })}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !composing(e)) {
              e.preventDefault();
              void create();
            }
          }}
        />
        <button type="button" class="primary" disabled={newName.trim() === ""} onClick={() => void create()}>
          {translate("collections.add")}
        </button>
      </div>
      <ul class="apps collections" ref={list}>
        {collections.length === 0 && <li class="none">{translate("collections.none")}</li>}
        {collections.map((c) => (
          <CollectionItem
            key={c.id}
            collection={c}
            confirming={confirming === c.id}
            onConfirm={() => setConfirming(c.id)}
            onCancel={() => setConfirming(null)}
            onDelete={() => {
              setConfirming(null);
              void run("delete_collection", { id: c.id });
            }}
            onRecolor={(color) => void run("recolor_collection", { id: c.id, color })}
            onRename={(name) => run("rename_collection", { id: c.id, name })}
          />
        ))}
      </ul>
      <ErrorLine text={error} />
    </>
  );
}

interface CollectionItemProps {
  collection: Collection;
  confirming: boolean;
  onConfirm: () => void;
  onCancel: () => void;
  onDelete: () => void;
  onRecolor: (color: string) => void;
  onRename: (name: string) => Promise<unknown>;
}

// The name field shows what is typed until it is committed, then the stored
// name again: after a refused rename that is the old one.
function CollectionItem(p: CollectionItemProps) {
  const c = p.collection;
  const [draft, setDraft] = useState<string | null>(null);
  const confirmId = useId();
  return (
    <li class={p.confirming ? "confirming" : undefined}>
      <div class="collection-row">
        <input
          type="color"
          aria-label={translate("collections.color")}
          value={c.color}
          onChange={(e) => p.onRecolor((e.currentTarget as HTMLInputElement).value)}
        />
        <input
          type="text"
          class="name"
          maxLength={NAME_LIMIT}
          aria-label={translate("collections.name")}
          value={draft ?? c.name}
          onInput={(e) => setDraft((e.currentTarget as HTMLInputElement).value)}
          onChange={(e) => {
            const name = (e.currentTarget as HTMLInputElement).value;
            void p.onRename(name).then(() => setDraft((d) => (d === name ? null : d)));
          }}
        />
        {p.confirming ? (
          <>
            <button type="button" class="danger" aria-describedby={confirmId} onClick={p.onDelete}>
              {translate("collections.delete")}
            </button>
            <button type="button" onClick={p.onCancel}>
              {translate("general.cancel")}
            </button>
          </>
        ) : (
          <button type="button" onClick={p.onConfirm}>
            {translate("collections.delete")}
          </button>
        )}
      </div>
      {p.confirming && (
        <p class="hint confirm" id={confirmId}>
          {translate("collections.deleteConfirm", { name: c.name })}
        </p>
      )}
    </li>
  );
}
