#pragma once
// The search query language: free words mixed with filter tokens
// ("app:", "in:", "s:", "p:", "u:", "i:", "f:" and their long forms, and
// "#tag"), the search scope, and the per-clip filter.
//
// Pure functions over plain values; thread-safe.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.h"

namespace tavo::search {

// The view the panel has open.
struct Scope {
  enum class Kind : std::uint8_t { kAll, kPinned, kCollection };
  Kind kind = Kind::kAll;
  std::int64_t collection_id = 0;  // only for kCollection

  static Scope all() { return {}; }
  static Scope pinned() { return {Kind::kPinned, 0}; }
  static Scope collection(std::int64_t id) { return {Kind::kCollection, id}; }
  bool operator==(const Scope&) const = default;
};

// The parsed query; lives for one search.
struct SearchQuery {
  std::string words;                            // the free words joined by single blanks
  std::optional<std::string> app;               // normalised application needle
  std::optional<std::string> collection_name;   // normalised "in:" needle
  std::optional<std::string> tag;               // the last "#tag", with its "#"
  bool want_secret = false;
  bool want_pinned = false;
  bool want_link = false;
  bool want_picture = false;
  bool want_files = false;
  std::optional<std::int64_t> collection_id;
  bool collection_missing = false;
  bool operator==(const SearchQuery&) const = default;
};

// Splits the query at white space and sorts its tokens into filters and
// words (tokenising and joining the words; collections are not resolved yet).
SearchQuery parse_query(std::string_view query);

// Every white-space character removed, every other character replaced by its
// full lower-case mapping.
std::string normalize_for_match(std::string_view text);

// Resolves the "in:" name, or else the tag, against the collections in
// their stored order: the first whose normalised name begins with the
// needle. An unresolved "in:" sets collection_missing; an unresolved tag
// becomes a word.
void resolve_collection_filter(SearchQuery& query, const std::vector<Collection>& collections);

// Narrows the query to the scope.
void apply_scope(SearchQuery& query, const Scope& scope);

// Whether the normalised application name contains the (non-empty) needle.
bool app_matches(std::string_view needle, std::string_view source_app);

// Whether a clip passes every filter of the query at `now`.
bool matches_filters(const Clip& clip, const SearchQuery& query, std::int64_t now);

}  // namespace tavo::search
