#include "core/search/matcher.h"

#include <gtest/gtest.h>

#include <random>

#include "core/search/pattern.h"

namespace tavo::search {
namespace {

Atom atom_of(std::string_view words) {
  Pattern p = Pattern::parse(words);
  EXPECT_EQ(p.atoms.size(), 1u) << words;
  return p.atoms.at(0);
}

std::optional<std::uint16_t> score(Matcher& m, std::string_view words, std::string_view head,
                                   std::string_view tail = "", std::uint32_t min_score = 0) {
  const Atom a = atom_of(words);
  m.set_ignore_case(a.ignore_case());
  m.set_normalize(a.normalize());
  return m.match(Haystack{head, tail}, a, min_score);
}

struct ScoreCase {
  const char* words;
  const char* haystack;
  std::optional<int> expected;
};

TEST(Matcher, ScoresFollowTheFixedScale) {
  // 16 per character; first-character bonus counts twice; runs keep their
  // first bonus; a gap costs 3, then 1 per further character.
  const ScoreCase cases[] = {
      {"foo", "foo", 16 * 3 + 2 * 10 + 10 + 10},         // the start counts as after white space
      {"bar", "foo bar", 16 * 3 + 2 * 10 + 10 + 10},
      {"bar", "foo/bar", 16 * 3 + 2 * 9 + 9 + 9},        // after a delimiter
      {"bar", "foo-bar", 16 * 3 + 2 * 8 + 8 + 8},        // after other punctuation
      {"bar", "fooBar", 16 * 3 + 2 * 5 + 5 + 5},         // camel case
      {"bar", "xbar", 16 * 3 + 0 + 4 + 4},               // inside a word: run bonus only
      {"fb", "foo bar", (16 + 20) + (16 + 10) - (3 + 2)}, // gap over "oo "
      {"ab", "a_b ab", 16 * 2 + 20 + 10},                // the better of two alignments
      {"ab", "aéb", (16 + 20) + (16 + 0) - 3},           // a skipped non-ASCII char is one char
      // "B" is reached as well directly after the inner "a" (its run's
      // first bonus 0) as over a gap from the first (the camel-case bonus
      // 5): the step wins the tie, and "c" continues its run.
      {"abc", "azzzzzzzzzzzzzzzzzaBc", (16 + 0) + (16 + 5) + (16 + 4)},
      {"xyz", "foo bar", std::nullopt},
      {"ba", "ab", std::nullopt},                          // order matters
  };
  Matcher m;
  for (const auto& c : cases) {
    const auto got = score(m, c.words, c.haystack);
    if (c.expected) {
      ASSERT_TRUE(got.has_value()) << c.words << " in " << c.haystack;
      EXPECT_EQ(*got, *c.expected) << c.words << " in " << c.haystack;
    } else {
      EXPECT_FALSE(got.has_value()) << c.words << " in " << c.haystack;
    }
  }
}

TEST(Matcher, FoldsCaseAndDiacriticsSmartly) {
  Matcher m;
  EXPECT_TRUE(score(m, "cafe", "Café au lait"));      // plain needle: accents folded
  EXPECT_TRUE(score(m, "CAFE", "café"));
  EXPECT_TRUE(score(m, "café", "CAFÉ"));              // accented needle: case still folded
  EXPECT_FALSE(score(m, "café", "cafe"));             // but accents must match
  EXPECT_TRUE(score(m, "strasse", "STRASSE"));
  EXPECT_TRUE(score(m, "uber", "Über"));
  EXPECT_TRUE(score(m, "über", "ÜBER"));
}

TEST(Matcher, KindsAnchorWhereTheyShould) {
  const ScoreCase cases[] = {
      {"^foo", "  foo bar", 16 * 3 + 20 + 10 + 10},  // leading white space is skipped
      {"^foo", "a foo", std::nullopt},
      {"^foo", "fo", std::nullopt},
      {"bar$", "foo bar\n", 16 * 3 + 20 + 10 + 10},  // trailing white space is skipped
      {"bar$", "bar foo", std::nullopt},
      {"ar$", "bar", 16 * 2 + 0 + 4},
      {"^foo$", " foo ", 16 * 3 + 20 + 10 + 10},
      {"^foo$", "foo bar", std::nullopt},
      {"'foo$", "foo", 16 * 3 + 20 + 10 + 10},
      {"'oba", "foo bar", std::nullopt},          // a substring must be contiguous
      {"'f\\ b", "foo bar", std::nullopt},
      {"'f\\ b", "of bar", 16 * 3 + 0 + 10 + 10},
      {"'bar", "xbar bar", 16 * 3 + 20 + 10 + 10},  // the best occurrence counts
      {"x\\$", "a x$", 16 * 2 + 20 + 10},  // a literal "$", still fuzzy
      {"\\$x$", "a \\$x", 16 * 3 + 2 * 8 + 8 + 8},  // only a trailing "$" is an operator
  };
  Matcher m;
  for (const auto& c : cases) {
    const auto got = score(m, c.words, c.haystack);
    EXPECT_EQ(got ? std::optional<int>(*got) : std::nullopt, c.expected) << c.words << " in " << c.haystack;
  }
}

TEST(Matcher, TreatsBothPartsAsOneText) {
  Matcher m;
  EXPECT_TRUE(score(m, "safari$", "some text", " Safari"));
  EXPECT_FALSE(score(m, "text$", "some text", " Safari"));  // the end is the application's name
  EXPECT_TRUE(score(m, "text$", "some text", ""));
  EXPECT_TRUE(score(m, "xts", "tex", "t s"));                // a fuzzy match across the join
  EXPECT_TRUE(score(m, "^xy", "", "xyz"));
  EXPECT_FALSE(score(m, "^xy", "a", "xyz"));
  const auto across = score(m, "'t\\ s", "some text", " Safari");
  ASSERT_TRUE(across);
  EXPECT_EQ(*across, 16 * 3 + 0 + 10 + 10);  // run from "t" mid-word; " " and "s" get white-space bonuses
  // A boundary before the tail is seen from the head's last character.
  EXPECT_EQ(score(m, "ab", "x-", "ab"), score(m, "ab", "x-ab"));
}

TEST(Matcher, ContainsAnswersExistence) {
  Matcher m;
  const Atom sub = atom_of("'needle");
  EXPECT_TRUE(m.contains(Haystack{"hay needle hay", ""}, sub));
  EXPECT_FALSE(m.contains(Haystack{"hay n e e d l e", ""}, sub));
  EXPECT_TRUE(m.contains(Haystack{"hay n e e d l e", ""}, atom_of("needle")));
}

// A minimum score must only ever turn a lower score into no match; and a
// contiguous occurrence always earns at least 16 per character.
TEST(Matcher, PruningNeverChangesAScoreItKeeps) {
  std::mt19937 rng(7);
  const std::string alphabet = "abcab -/_Xé";
  auto random_text = [&](std::size_t n) {
    std::string s;
    std::uniform_int_distribution<std::size_t> pick(0, 10);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t k = pick(rng);
      s += k == 10 ? std::string("é") : std::string(1, alphabet[k]);
    }
    return s;
  };
  Matcher m;
  std::uniform_int_distribution<std::size_t> len(1, 4);
  for (int round = 0; round < 4000; ++round) {
    // Now and then a longer text and needle, where the alignment's rows
    // fall out of use and come back into it many times over.
    const bool longer = round % 4 == 0;
    const std::string hay = random_text(longer ? 300 : 40);
    std::string needle;
    for (std::size_t i = len(rng) + (longer ? rng() % 5 : 0); i > 0; --i) needle += "abc"[rng() % 3];
    const auto full = score(m, needle, hay);
    // The same text split in two parts at a character boundary.
    std::size_t cut = rng() % (hay.size() + 1);
    while (cut < hay.size() && (static_cast<unsigned char>(hay[cut]) & 0xC0) == 0x80) ++cut;
    const std::string head = hay.substr(0, cut);
    const std::string tail = hay.substr(cut);
    ASSERT_EQ(score(m, needle, head, tail), full) << needle << " in " << head << "|" << tail;
    for (const std::uint32_t min : {1u, 40u, 60u, 80u, 100u, 130u, 160u}) {
      const auto expected = full && *full >= min ? full : std::nullopt;
      ASSERT_EQ(score(m, needle, hay, "", min), expected) << needle << " in " << hay << " min " << min;
      ASSERT_EQ(score(m, needle, head, tail, min), expected) << needle << " in " << head << "|" << tail << " min " << min;
    }
    if (hay.find(needle) != std::string::npos) {
      ASSERT_TRUE(full);
      ASSERT_GE(*full, 16 * needle.size()) << needle << " in " << hay;
    }
  }
}

TEST(Matcher, MaxScoreIsReachable) {
  Matcher m;
  const Atom a = atom_of("foo");
  EXPECT_EQ(m.max_score(a), 16u * 3 + 20 + 10 + 10);
  EXPECT_EQ(*m.match(Haystack{"x foo", ""}, a), m.max_score(a));
}

TEST(Matcher, LongNeedlesGrowTheWorkingMemory) {
  Matcher m;
  const std::string needle(600, 'a');
  const std::string hay = "x " + std::string(700, 'a');
  const auto got = score(m, needle, hay);
  ASSERT_TRUE(got);
  EXPECT_GE(*got, 16u * 600);
}

}  // namespace
}  // namespace tavo::search
