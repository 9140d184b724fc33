/*
 * Checks the query functions with table-driven cases: normalisation, how parse_query sorts tokens,
 * collection resolution against a fixed pair of collections, scope narrowing, application matching
 * and the per-clip filters. Each table is walked in a loop that streams the query or case name
 * into the failure message, so a failing row names itself. The filter test calls parse_query and
 * resolve_collection_filter before matches_filters, the order that function depends on.
 */
#include "core/search/query.h"

#include <gtest/gtest.h>

namespace tavo::search {
namespace {

// Tab, no-break space and ideographic space all count as white space. The full mapping may
// lengthen the text.
TEST(NormalizeForMatch, RemovesWhiteSpaceAndLowerCasesFully) {
  EXPECT_EQ(normalize_for_match("Google Chrome"), "googlechrome");
  EXPECT_EQ(normalize_for_match(" A\tB\u00A0C\u3000D "), "abcd");
  EXPECT_EQ(normalize_for_match("İx"), "i\u0307x");  // full mapping: two characters
  EXPECT_EQ(normalize_for_match("ÉCOLE"), "école");
  EXPECT_EQ(normalize_for_match(""), "");
}

struct TokenCase {
  const char* query;
  SearchQuery expected;
};

// Builds an expected query that holds only free words, with every filter at its default.
SearchQuery words(std::string w) {
  SearchQuery q;
  q.words = std::move(w);
  return q;
}

// Takes q by value, lets f set the expected filters on that copy, and returns it, so each row
// reads as words plus changes.
template <typename F>
SearchQuery with(SearchQuery q, F f) {
  f(q);
  return q;
}

TEST(ParseQuery, SortsTokensIntoFiltersAndWords) {
  // Rows whose filter value is empty ("a:", "in:", "#") expect nothing at all, not even a word. An
  // unknown key keeps the whole token as a word.
  const TokenCase cases[] = {
      {"", words("")},
      {" \t\u3000 ", words("")},
      {"  foo   bar ", words("foo bar")},
      {"#", words("")},
      {"a:", words("")},
      {"app:", words("")},
      {"in:", words("")},
      {"app:Google foo", with(words("foo"), [](auto& q) { q.app = "google"; })},
      {"a:X app:Safari", with(words(""), [](auto& q) { q.app = "safari"; })},  // the last one counts
      {"in:Work", with(words(""), [](auto& q) { q.collection_name = "work"; })},
      {"S:token", with(words("token"), [](auto& q) { q.want_secret = true; })},
      {"secret:token", with(words("token"), [](auto& q) { q.want_secret = true; })},
      {"p: pinned:x", with(words("x"), [](auto& q) { q.want_pinned = true; })},
      {"u: url: link:", with(words(""), [](auto& q) { q.want_link = true; })},
      {"i: img: image:", with(words(""), [](auto& q) { q.want_picture = true; })},
      {"f: file: files:", with(words(""), [](auto& q) { q.want_files = true; })},
      {"key:value", words("key:value")},     // not a filter key: searched whole
      {":x", words(":x")},
      {"http://a.b", words("http://a.b")},
      {"u:http://a.b", with(words("http://a.b"), [](auto& q) { q.want_link = true; })},
      {"#one x #two", with(words("x"), [](auto& q) { q.tag = "#two"; })},  // only the later tag
      {"#a:b", with(words(""), [](auto& q) { q.tag = "#a:b"; })},          // a tag before the colon test
      {"\"quoted\" words", words("\"quoted\" words")},
      {"Straße", words("Straße")},  // words stay as typed
  };
  // Compares whole queries with the defaulted operator==, so any stray field the parser sets fails
  // the row.
  for (const auto& c : cases) EXPECT_EQ(parse_query(c.query), c.expected) << c.query;
}

std::vector<Collection> two_collections() {
  // Both names begin with "work". Id 7 comes first in the vector, and that order decides ties.
  return {Collection{7, "Work Notes", "#f00", 0}, Collection{3, "Work Archive", "#0f0", 1}};
}

TEST(ResolveCollectionFilter, FirstCollectionWhoseNameBeginsWithTheNeedle) {
  struct Case {
    const char* query;
    std::optional<std::int64_t> id;
    bool missing;
    const char* words;
  };
  // Each row gives the expected id, collection_missing and words after parsing and resolving.
  const Case cases[] = {
      {"in:work", 7, false, ""},         // both begin with it: the first in stored order
      {"in:workarch", 3, false, ""},     // white space is ignored in names
      {"in:WORKNOTES x", 7, false, "x"},
      {"in:nothing", std::nullopt, true, ""},
      {"#work", 7, false, ""},
      {"#workar", 3, false, ""},
      {"#nothing foo", std::nullopt, false, "foo #nothing"},  // an unresolved tag is a word
      {"in:workarch #worknotes", 3, false, ""},               // "in:" decides alone
      {"in:none #work", std::nullopt, true, ""},
  };
  for (const auto& c : cases) {
    SearchQuery q = parse_query(c.query);
    resolve_collection_filter(q, two_collections());
    EXPECT_EQ(q.collection_id, c.id) << c.query;
    EXPECT_EQ(q.collection_missing, c.missing) << c.query;
    EXPECT_EQ(q.words, c.words) << c.query;
  }
  // With no collections at all, any "in:" needle is missing.
  SearchQuery q = parse_query("in:x");
  resolve_collection_filter(q, {});
  EXPECT_TRUE(q.collection_missing);
}

TEST(ApplyScope, NarrowsTheQuery) {
  // "in:worka" resolves to 3 ("Work Archive") before the scope replaces it with 7.
  SearchQuery q = parse_query("in:worka");
  resolve_collection_filter(q, two_collections());
  apply_scope(q, Scope::collection(7));
  EXPECT_EQ(q.collection_id, 7);  // the scope's collection replaces the resolved one
  // The scope sets an id but does not clear collection_missing.
  SearchQuery missing = parse_query("in:none");
  resolve_collection_filter(missing, two_collections());
  apply_scope(missing, Scope::collection(7));
  EXPECT_TRUE(missing.collection_missing);
  SearchQuery pinned;
  apply_scope(pinned, Scope::pinned());
  EXPECT_TRUE(pinned.want_pinned);
}

TEST(AppMatches, IsASubstringOfTheNormalisedName) {
  EXPECT_TRUE(app_matches("chrome", "Google Chrome"));
  EXPECT_TRUE(app_matches("googlechrome", "Google Chrome"));
  EXPECT_FALSE(app_matches("chromium", "Google Chrome"));
}

TEST(MatchesFilters, AppliesEveryFilter) {
  // The expiry cases sit at now - 1, now and now + 1 to pin the boundary on both sides.
  constexpr std::int64_t now = 1'000'000;
  Clip text;
  text.id = 1;
  text.text = "hello";
  text.source_app = "Google Chrome";
  Clip link = text;
  // Blanks around a URL still leave the clip a link, as the "link filter" row expects.
  link.text = "  https://example.com/x ";
  Clip secret_link = link;
  // The same link marked as a secret, which the link filter must reject.
  secret_link.secret = static_cast<std::uint8_t>(SecretKind::Jwt);
  Clip picture = text;
  picture.image = ImageMeta{};
  // The picture has no source application, so it also covers the app filter on a missing app.
  picture.source_app.reset();
  Clip files = text;
  files.files = {"/tmp/a"};
  Clip pinned_expired = text;
  pinned_expired.pinned = true;
  // This clip has already expired, yet the pinned and filed cases below expect it to pass.
  pinned_expired.expires_at = now - 1;
  Clip filed_expired = text;
  filed_expired.collection_id = 7;
  filed_expired.expires_at = now - 1;
  Clip expires_now = text;
  expires_now.expires_at = now;
  Clip expires_later = text;
  expires_later.expires_at = now + 1;

  struct Case {
    const char* name;
    // Holds references to the clips above, which outlive the table.
    const Clip& clip;
    const char* query;
    bool pass;
  };
  const Case cases[] = {
      {"plain", text, "", true},
      {"expiry equal to now is gone", expires_now, "", false},
      {"expiry later", expires_later, "", true},
      {"pinned outlives expiry", pinned_expired, "", true},
      {"filed outlives expiry", filed_expired, "", true},
      {"link filter", link, "u:", true},
      {"link filter on text", text, "u:", false},
      {"link filter never a secret", secret_link, "u:", false},
      {"secret filter", secret_link, "s:", true},
      {"secret filter on text", text, "s:", false},
      {"pinned filter", pinned_expired, "p:", true},
      {"pinned filter on text", text, "p:", false},
      {"picture filter", picture, "i:", true},
      {"picture filter on text", text, "i:", false},
      {"files filter", files, "f:", true},
      {"files filter on text", text, "f:", false},
      {"app filter", text, "app:CHROME", true},
      {"app filter other", text, "app:safari", false},
      {"app filter without app", picture, "app:chrome", false},
      {"collection id", filed_expired, "in:work", true},
      {"collection id other", text, "in:work", false},
      {"collection missing", filed_expired, "in:none", false},
  };
  for (const auto& c : cases) {
    SearchQuery q = parse_query(c.query);
    // Resolves against the same two collections, so "in:work" maps to id 7 and "in:none" sets
    // collection_missing.
    resolve_collection_filter(q, two_collections());
    EXPECT_EQ(matches_filters(c.clip, q, now), c.pass) << c.name;
  }
}

}  // namespace
}  // namespace tavo::search
