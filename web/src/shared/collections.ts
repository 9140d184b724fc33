// Collection colours, filtering and the choices of the collection picker.

import type { Collection } from "../types";

export const collectionPalette = ["#2D55E0", "#F5B83D", "#1F8A57", "#C2410C", "#8E44AD", "#0E7490"] as const;

// The first palette colour no collection uses; with all in use, the palette
// goes round by the number of collections.
export function nextCollectionColor(collections: readonly Pick<Collection, "color">[]): string {
  const used = new Set(collections.map((c) => c.color.toUpperCase()));
  return (
    collectionPalette.find((color) => !used.has(color)) ??
    (collectionPalette[collections.length % collectionPalette.length] as string)
  );
}

export function filterCollections<C extends Pick<Collection, "name">>(collections: readonly C[], filter: string): C[] {
  const g = filter.trim().toLowerCase();
  return collections.filter((c) => c.name.toLowerCase().includes(g));
}

export type PickerChoice =
  | { type: "assign"; collection: Collection }
  | { type: "create"; name: string }
  | { type: "remove"; collection: Collection };

export function pickerChoices(
  collections: readonly Collection[],
  filter: string,
  current: number | null | undefined,
): PickerChoice[] {
  const f = filter.trim();
  const g = f.toLowerCase();
  const choices: PickerChoice[] = collections
    .filter((c) => c.id !== current && c.name.toLowerCase().includes(g))
    .map((collection) => ({ type: "assign", collection }));
  if (f !== "" && !collections.some((c) => c.name.toLowerCase() === g)) choices.push({ type: "create", name: f });
  const own = current === null || current === undefined ? undefined : collections.find((c) => c.id === current);
  if (own) choices.push({ type: "remove", collection: own });
  return choices;
}
