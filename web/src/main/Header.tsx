// The header: the search field with its filter hints, and the completion
// list under it.

import { translate, type MessageKey } from "../keys";
import { AppIcon } from "../shared";
import { applySuggestion, type Suggestion } from "./complete";
import { Magnifier } from "./icons";
import { focusSearch, queryChanged } from "./load";
import { clampIndex } from "./store";

export const FILTER_HINTS: readonly { token: string; label: MessageKey; title: MessageKey }[] = [
  { token: "a:", label: "hint.app", title: "filters.app" },
  { token: "u:", label: "hint.link", title: "filters.links" },
  { token: "s:", label: "hint.secret", title: "filters.secrets" },
  { token: "i:", label: "hint.image", title: "filters.images" },
  { token: "f:", label: "hint.file", title: "filters.files" },
  { token: "p:", label: "hint.pinned", title: "filters.pinned" },
  { token: "#", label: "hint.collection", title: "filters.collection" },
];

export const SUGGESTIONS_ID = "suggestions";
export const suggestionId = (index: number) => `suggestion-${index}`;

// What the search field points at: the list its arrows move in (the
// completion list while it shows, else the clips) and the current entry.
export interface SearchTarget {
  list: string;
  active: string | undefined;
}

function setQuery(query: string): void {
  queryChanged(query);
  focusSearch();
}

export function Header({ query, target }: { query: string; target: SearchTarget | null }) {
  return (
    <header class="header">
      <Magnifier size={19} class="search-glyph" />
      <label class="visually-hidden" for="q">
        {translate("search.label")}
      </label>
      <input
        id="q"
        class="search-field"
        type="text"
        value={query}
        placeholder={translate("search.placeholder")}
        autocomplete="off"
        autocorrect="off"
        autocapitalize="off"
        spellcheck={false}
        role="combobox"
        aria-autocomplete="list"
        aria-expanded={target !== null ? "true" : "false"}
        aria-controls={target?.list}
        aria-activedescendant={target?.active}
        onInput={(e) => queryChanged(e.currentTarget.value)}
      />
      {query === "" && (
        <div class="filter-hints">
          {FILTER_HINTS.map((hint) => (
            <button
              key={hint.token}
              type="button"
              class="filter-hint"
              title={translate(hint.title)}
              tabIndex={-1}
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => setQuery(hint.token)}
            >
              <kbd>{hint.token}</kbd>
              <span>{translate(hint.label)}</span>
            </button>
          ))}
        </div>
      )}
    </header>
  );
}

export function SuggestionList({
  query,
  suggestions,
  suggestionIndex,
}: {
  query: string;
  suggestions: readonly Suggestion[];
  suggestionIndex: number;
}) {
  if (suggestions.length === 0) return null;
  const highlighted = clampIndex(suggestionIndex, suggestions.length);
  return (
    <div id={SUGGESTIONS_ID} class="suggestions" role="listbox" aria-label={translate("complete.label")}>
      {suggestions.map((s, i) => (
        <div
          key={`${s.value}\u0000${s.label}`}
          id={suggestionId(i)}
          class={i === highlighted ? "suggestion highlighted" : "suggestion"}
          role="option"
          aria-selected={i === highlighted}
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => setQuery(applySuggestion(query, s))}
        >
          {s.color !== undefined ? (
            <span class="dot" style={{ backgroundColor: s.color }} />
          ) : (
            <AppIcon bundle={s.bundle ?? null} size={14} />
          )}
          <span class="suggestion-label">{s.label}</span>
          {i === highlighted && <kbd>⇥</kbd>}
        </div>
      ))}
    </div>
  );
}
