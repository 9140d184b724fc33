/*
 * Tests Pattern::parse on its own: how operators and escapes set an atom's needle, kind and
 * negation; which atoms are dropped; when diacritic folding stays on; and what threshold and
 * has_positive come to. Each table case parses one string and checks the result field by field.
 */
#include "core/search/pattern.h"

#include <gtest/gtest.h>

namespace tavo::search {
namespace {

struct AtomCase {
  const char* words;
  std::u32string needle;
  AtomKind kind;
  bool negated;
};

TEST(Pattern, ReadsOperatorsAndEscapes) {
  // In "^foo\\$" the escaped dollar only loses its backslash, so the kind set by the caret stays
  // prefix.
  const AtomCase cases[] = {
      {"foo", U"foo", AtomKind::kFuzzy, false},
      {"^foo", U"foo", AtomKind::kPrefix, false},
      {"'foo", U"foo", AtomKind::kSubstring, false},
      {"foo$", U"foo", AtomKind::kSuffix, false},
      {"^foo$", U"foo", AtomKind::kExact, false},
      {"'foo$", U"foo", AtomKind::kExact, false},
      {"!foo", U"foo", AtomKind::kSubstring, true},  // a negated fuzzy atom reads as substring
      {"!^foo", U"foo", AtomKind::kPrefix, true},
      {"!foo$", U"foo", AtomKind::kSuffix, true},
      {"\\!foo", U"!foo", AtomKind::kFuzzy, false},
      {"\\^foo", U"^foo", AtomKind::kFuzzy, false},
      {"\\'foo", U"'foo", AtomKind::kFuzzy, false},
      {"foo\\$", U"foo$", AtomKind::kFuzzy, false},
      {"^foo\\$", U"foo$", AtomKind::kPrefix, false},
      {"foo\\ bar", U"foo bar", AtomKind::kFuzzy, false},  // an escaped blank does not split
      {"a\\b", U"a\\b", AtomKind::kFuzzy, false},          // other backslashes are literal
      {"FooBAR", U"foobar", AtomKind::kFuzzy, false},
      {"ÄRGER", U"ärger", AtomKind::kFuzzy, false},
  };
  for (const auto& c : cases) {
    const Pattern p = Pattern::parse(c.words);
    // The assertion ends the case before atoms[0] is read when the parse leaves no atom.
    ASSERT_EQ(p.atoms.size(), 1u) << c.words;
    EXPECT_EQ(p.atoms[0].needle(), c.needle) << c.words;
    EXPECT_EQ(p.atoms[0].kind(), c.kind) << c.words;
    EXPECT_EQ(p.atoms[0].negated(), c.negated) << c.words;
  }
}

TEST(Pattern, DropsEmptyAtoms) {
  // Once their operators are stripped, each of these leaves an empty needle, which parse skips;
  // "!'$" becomes a negated exact atom with nothing in it.
  for (const char* words : {"!", "^", "'", "$", "^$", "!^", "!'$"}) {
    EXPECT_TRUE(Pattern::parse(words).atoms.empty()) << words;
  }
  EXPECT_EQ(Pattern::parse("foo ! bar").atoms.size(), 2u);
}

TEST(Pattern, DiacriticFoldingIsSmart) {
  EXPECT_TRUE(Pattern::parse("cafe").atoms[0].normalize());
  // Folding is off because strip_diacritic changes 'é'; "CAFÉ" is lower-cased first, so it holds
  // the same 'é'.
  EXPECT_FALSE(Pattern::parse("café").atoms[0].normalize());
  EXPECT_FALSE(Pattern::parse("CAFÉ").atoms[0].normalize());
  EXPECT_TRUE(Pattern::parse("東京").atoms[0].normalize());
  EXPECT_TRUE(Pattern::parse("foo").atoms[0].ignore_case());
}

struct ThresholdCase {
  const char* words;
  std::uint32_t threshold;
  bool has_positive;
};

TEST(Pattern, ThresholdCountsOnlyAtomsThatCanScore) {
  const ThresholdCase cases[] = {
      {"foo", 48, true},
      {"foo bar", 96, true},
      {"^foo$", 80, true},            // operators count
      {"foo\\ bar", 112, true},       // the backslash counts, the blank does not
      {"docker !compose", 96, true},  // a negated atom adds nothing, so it asks for nothing
      {"!old", 0, false},             // negated atoms alone match nothing
      {"!", 0, false},
      {"foo ^", 64, true},
      {"#tag", 64, true},
      {"é", 16, true},
      {"", 0, false},
  };
  for (const auto& c : cases) {
    const Pattern p = Pattern::parse(c.words);
    EXPECT_EQ(p.threshold, c.threshold) << c.words;
    EXPECT_EQ(p.has_positive, c.has_positive) << c.words;
  }
}

}  // namespace
}  // namespace tavo::search
