/*
 * Turns a typed search string into a SearchQuery and tests clips against it. parse_query splits
 * the input at white space and sorts each token into a filter flag, a normalised needle, the last
 * tag or the free words. resolve_collection_filter then maps the "in:" needle, or else the tag, to
 * a collection id, and apply_scope may narrow the query further. matches_filters only reads the
 * finished query, so these steps come first.
 */
#include "core/search/query.h"

#include "core/search/clip_view.h"
#include "core/text.h"

namespace tavo::search {
namespace {

// Decodes one character at a time, so multi-byte white space such as U+3000 splits tokens too.
// Tokens are byte slices of s and are never empty; an empty or all-blank input yields none.
std::vector<std::string_view> split_white(std::string_view s) {
  std::vector<std::string_view> tokens;
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (pos < s.size()) {
    const std::size_t at = pos;
    const char32_t c = text::next_char(s, pos);
    if (text::is_white_space(c)) {
      if (start != std::string_view::npos) tokens.push_back(s.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  // A token that runs to the end of the input has no closing blank, so it is flushed here.
  if (start != std::string_view::npos) tokens.push_back(s.substr(start));
  return tokens;
}

void add_word(std::string& words, std::string_view word) {
  if (!words.empty()) words.push_back(' ');
  words.append(word);
}

}  // namespace

// Copies each non-blank character as its original bytes, then lowercases the whole result once, so
// "Google Chrome" becomes "googlechrome".
std::string normalize_for_match(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    if (!text::is_white_space(text::next_char(text, pos))) kept.append(text.substr(at, pos - at));
  }
  return text::full_lower(kept);
}

SearchQuery parse_query(std::string_view query) {
  SearchQuery q;
  for (const std::string_view token : split_white(query)) {
    // This is tested before the colon, so "#a:b" is a tag. A lone "#" is dropped.
    if (token.front() == '#') {
      if (token.size() > 1) q.tag = std::string(token);  // the later tag replaces the earlier
      continue;
    }
    const std::size_t colon = token.find(':');
    if (colon == std::string_view::npos) {
      add_word(q.words, token);
      continue;
    }
    // Keys ignore case, so "S:" acts as "s:". An empty key, as in ":x", matches no filter, and the
    // token becomes a word.
    const std::string key = text::full_lower(token.substr(0, colon));
    const std::string_view value = token.substr(colon + 1);
    bool* flag = nullptr;
    if (key == "a" || key == "app") {
      // An empty value drops the token altogether. A repeated "app:" keeps the last value.
      if (!value.empty()) q.app = normalize_for_match(value);
      continue;
    }
    if (key == "in") {
      if (!value.empty()) q.collection_name = normalize_for_match(value);
      continue;
    }
    if (key == "s" || key == "secret") flag = &q.want_secret;
    else if (key == "p" || key == "pinned") flag = &q.want_pinned;
    else if (key == "u" || key == "url" || key == "link") flag = &q.want_link;
    else if (key == "i" || key == "img" || key == "image") flag = &q.want_picture;
    else if (key == "f" || key == "file" || key == "files") flag = &q.want_files;
    if (flag == nullptr) {
      add_word(q.words, token);  // not a filter: searched whole
      continue;
    }
    *flag = true;
    // A flag's value is also searched as a word, so "s:token" requires a secret and looks for
    // "token".
    if (!value.empty()) add_word(q.words, value);
  }
  return q;
}

void resolve_collection_filter(SearchQuery& query, const std::vector<Collection>& collections) {
  const auto find = [&](const std::string& needle) -> std::optional<std::int64_t> {
    for (const Collection& c : collections) {
      // The first match in vector order wins, so a prefix that several names share picks the
      // earliest.
      if (normalize_for_match(c.name).starts_with(needle)) return c.id;
    }
    return std::nullopt;
  };
  if (query.collection_name) {
    const auto id = find(*query.collection_name);
    if (id) query.collection_id = id;
    else query.collection_missing = true;
    return;  // an "in:" filter decides alone; the tag is ignored
  }
  if (query.tag) {
    // substr(1) drops the leading "#" before normalising.
    const std::string needle = normalize_for_match(std::string_view(*query.tag).substr(1));
    if (const auto id = find(needle)) {
      query.collection_id = id;
    } else {
      // An unresolved tag is searched as text, appended after the words already there.
      add_word(query.words, *query.tag);
    }
  }
}

void apply_scope(SearchQuery& query, const Scope& scope) {
  switch (scope.kind) {
    case Scope::Kind::kAll:
      break;
    case Scope::Kind::kPinned:
      query.want_pinned = true;
      break;
    case Scope::Kind::kCollection:
      // This replaces any resolved id but leaves collection_missing as it was, so a failed "in:"
      // still rejects every clip.
      query.collection_id = scope.collection_id;
      break;
  }
}

bool app_matches(std::string_view needle, std::string_view source_app) {
  return normalize_for_match(source_app).find(needle) != std::string::npos;
}

bool matches_filters(const Clip& clip, const SearchQuery& query, std::int64_t now) {
  if (!is_alive(clip, now)) return false;
  // A failed "in:" lookup rejects every clip, whatever else the query holds.
  if (query.collection_missing) return false;
  if (query.collection_id && clip.collection_id != query.collection_id) return false;
  const bool secret = clip.secret != kNoSecret;
  if (query.want_secret && !secret) return false;
  if (query.want_pinned && !clip.pinned) return false;
  // A secret never counts as a link, whatever its text.
  if (query.want_link && (secret || !is_link(clip.text))) return false;
  if (query.want_picture && !clip.image) return false;
  if (query.want_files && clip.files.empty()) return false;
  // A clip with no source application fails any app filter.
  if (query.app && !(clip.source_app && app_matches(*query.app, *clip.source_app))) return false;
  return true;
}

}  // namespace tavo::search
