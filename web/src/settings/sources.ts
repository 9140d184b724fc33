// The source applications of the paste warning as the Privacy tab edits
// them: the user's changes to the catalogue, the applications offered to
// add, the list grouped by kind and its one-line summary. Pure functions.

import type { MessageKey } from "../keys";
import type { AppView, SourceChoices } from "../types";

export type SourceKind = "browser" | "mail" | "chat" | "document";

// A row of `paste_sources`: a catalogue application present on this
// computer (with its kind), or one the user added (kind null). Ids are
// lower-case.
export interface PasteSourceView {
  id: string;
  name: string;
  kind: SourceKind | null;
}

const KIND_ORDER: readonly (SourceKind | null)[] = ["browser", "mail", "chat", "document", null];

export function sourceKindKey(kind: SourceKind | null): MessageKey {
  return kind === null ? "privacy.sourceKind.added" : `privacy.sourceKind.${kind}`;
}

// Applications declare their ids with capitals ("com.Example.App") while
// the catalogue and the user's choices hold them lower-cased: ids are
// compared lower-cased, so a listed application is not offered again.
function sameId(a: string, b: string): boolean {
  return a.toLowerCase() === b.toLowerCase();
}

export function offeredSources(running: readonly AppView[], rows: readonly PasteSourceView[]): AppView[] {
  return running.filter((app) => !rows.some((row) => sameId(row.id, app.bundle)));
}

export function offeredForIgnoring(running: readonly AppView[], ignored: readonly string[]): AppView[] {
  return running.filter((app) => !ignored.includes(app.bundle));
}

// Removing a row: an added one leaves `added`, a catalogue one joins
// `removed`.
export function removeSource(choices: SourceChoices, row: PasteSourceView): SourceChoices {
  if (row.kind === null) return { added: choices.added.filter((id) => !sameId(id, row.id)), removed: [...choices.removed] };
  const removed = choices.removed.some((id) => sameId(id, row.id)) ? [...choices.removed] : [...choices.removed, row.id];
  return { added: [...choices.added], removed };
}

// Adding an application: a removed catalogue application comes back,
// anything else is added, lower-cased, once.
export function addSource(choices: SourceChoices, bundle: string): SourceChoices {
  const id = bundle.toLowerCase();
  if (choices.removed.some((r) => sameId(r, id))) {
    return { added: [...choices.added], removed: choices.removed.filter((r) => !sameId(r, id)) };
  }
  const added = choices.added.some((a) => sameId(a, id)) ? [...choices.added] : [...choices.added, id];
  return { added, removed: [...choices.removed] };
}

export function sourceGroups(
  rows: readonly PasteSourceView[],
): { kind: SourceKind | null; rows: PasteSourceView[] }[] {
  return KIND_ORDER.map((kind) => ({ kind, rows: rows.filter((r) => (r.kind ?? null) === kind) })).filter(
    (g) => g.rows.length > 0,
  );
}

// The names of the first three rows and, beyond three, how many more.
export function sourcesSummary(rows: readonly PasteSourceView[]): { names: string; more: number } {
  return { names: rows.slice(0, 3).map((r) => r.name).join(", "), more: Math.max(0, rows.length - 3) };
}

// A stored `paste_sources` record read defensively: lists of texts only.
export function sourceChoicesOf(value: unknown): SourceChoices {
  const v = (value !== null && typeof value === "object" ? value : {}) as { added?: unknown; removed?: unknown };
  const texts = (list: unknown) => (Array.isArray(list) ? list.filter((x): x is string => typeof x === "string") : []);
  return { added: texts(v.added), removed: texts(v.removed) };
}
