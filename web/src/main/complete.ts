// Completion of the search field's last word: "#" and a collection, or
// "a:" / "app:" and the name of an application among the listed clips.

import { sourceName } from "../options";
import type { ClipView, Collection } from "../types";

export const MAX_SUGGESTIONS = 8;

export interface Suggestion {
  label: string;
  value: string;
  color?: string;
  bundle?: string | null;
}

interface Token {
  start: number; // where the token begins in the query
  marker: string;
  prefix: string;
  kind: "collection" | "app";
}

// The text after the last blank of the query, when it can be completed.
function tokenOf(query: string): Token | null {
  const start = query.search(/\S*$/);
  const token = query.slice(start);
  if (token.startsWith("#")) return { start, marker: "#", prefix: token.slice(1), kind: "collection" };
  const lower = token.toLowerCase();
  for (const marker of ["app:", "a:"]) {
    if (lower.startsWith(marker)) {
      return { start, marker: token.slice(0, marker.length), prefix: token.slice(marker.length), kind: "app" };
    }
  }
  return null;
}

const squash = (text: string): string => text.replace(/\s+/g, "").toLowerCase();

function candidates(token: Token, collections: readonly Collection[], rows: readonly ClipView[]): Suggestion[] {
  if (token.kind === "collection") {
    return collections.map((c) => ({ label: c.name, value: squash(c.name), color: c.color }));
  }
  const seen = new Set<string>();
  const out: Suggestion[] = [];
  for (const row of rows) {
    const name = row.source_app;
    if (!name || seen.has(name)) continue;
    seen.add(name);
    out.push({ label: sourceName(row), value: squash(name), bundle: row.source_bundle ?? null });
  }
  return out;
}

export function suggestionsFor(
  query: string,
  collections: readonly Collection[],
  rows: readonly ClipView[],
): Suggestion[] {
  const token = tokenOf(query);
  if (!token) return [];
  const prefix = squash(token.prefix);
  const found = candidates(token, collections, rows).filter((c) => c.value.startsWith(prefix));
  if (found.length === 1 && found[0]?.value === prefix) return [];
  return found.slice(0, MAX_SUGGESTIONS);
}

// The query with its last word replaced by the suggestion and a blank.
export function applySuggestion(query: string, suggestion: Suggestion): string {
  const token = tokenOf(query);
  if (!token) return query;
  return `${query.slice(0, token.start)}${token.marker}${suggestion.value} `;
}
