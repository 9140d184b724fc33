/*
 * Pins the shape of the pattern tables and checks a PatternTable built from the command rows. It
 * checks the per-category row counts and table sizes, and that every pattern compiles alone. It
 * checks that the disguise pattern equals its alternatives joined with "|". Finally, it checks
 * that the set path and the row-by-row path agree on many seeded pseudo-random texts stitched from
 * pattern fragments.
 */
#include "core/guard/pattern_table.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "core/guard/match_text.h"
#include "core/guard/patterns.h"
#include "core/guard/verdict.h"

namespace tavo {
namespace {

TEST(PatternTables, HaveTheirRowsAndCategories) {
  std::array<int, 8> per_category{};
  for (const PatternRow& row : kCommandPatterns) {
    // Asserting first stops the test before an out-of-range category could index per_category.
    ASSERT_LT(row.category, 8);
    ++per_category[row.category];
  }
  // Counts for categories 0 through 7; they sum to 83, the size of kCommandPatterns.
  EXPECT_EQ(per_category, (std::array<int, 8>{10, 12, 13, 23, 11, 5, 6, 3}));
  EXPECT_EQ(kWeakPatterns.size(), 15u);
  EXPECT_EQ(kSecondPatterns.size(), 4u);
  // kJointPattern is a string_view, so this is its length in characters, not a row count.
  EXPECT_EQ(kJointPattern.size(), 16u);
}

TEST(PatternTables, EveryPatternCompilesAlone) {
  const auto compiles = [](std::string_view pattern) {
    RE2 re(pattern, RE2::Quiet);
    EXPECT_TRUE(re.ok()) << pattern << ": " << re.error();
  };
  for (const PatternRow& row : kCommandPatterns) compiles("(?i)" + std::string(row.pattern));
  for (const std::string_view pattern : kWeakPatterns) compiles("(?i)" + std::string(pattern));
  for (const PatternRow& row : kSecondPatterns) compiles("(?i)" + std::string(row.pattern));
  // The disguise pattern already starts with (?i) and the joint pattern is used as is, so neither
  // gets the prefix added above.
  compiles(kDisguisePattern);
  compiles(kJointPattern);
}

TEST(PatternTables, DisguisePatternIsItsAlternativesFlattened) {
  const std::array<std::string_view, 8> alternatives = {
      R"([a-z]\^[a-z]\^[a-z])", R"([!%][a-z_]\w*:~-?\d+)", R"(\[char\]\s*\(?\s*\d)", R"(-join\b)",
      R"(-bxor\b)", R"((\\x[0-9a-f]{2}){4,})", R"((\\[0-7]{3}){4,})", R"(\S[\ \t]{40,}\S)",
  };
  std::string flattened = "(?i)";
  for (std::size_t i = 0; i < alternatives.size(); ++i) {
    if (i > 0) flattened += '|';
    flattened += alternatives[i];
  }
  EXPECT_EQ(kDisguisePattern, flattened);
}

// Texts stitched from fragments of the patterns, so that rows match, almost
// match and overlap in many ways.
std::vector<std::string> fragment_soup(std::size_t count, std::size_t length) {
  static const std::vector<std::string> fragments = {
      "rm", " -rf", " /", " ~/", "*", "xattr", " -c", " -r", "r", "App.app", "|", "sh", "bash", "curl", "wget",
      " -o ", ";", "&", "&&", "\\\\", "\\", "a.b", ":", "c.exe", "\n", "\u00e9", "\u00a0", "\u0661", "\u017f",
      " ", "  ", "dd", "of=/dev/", "iex", "(", "'", "\"", "+", "powershell", " -enc", " -nop", "cmd", " /c",
      "net", " use", "smb://", "file://", "history", " -d", "disown", "robot", "not a", "I'm", "$(",
      "<(", "sudo", "python3", "http://", "1.2.3.4", "/tmp/", ".ps1", "eval", "base64", "-join", "^",
      "%x:~1", "[char]", "\\x41", "\\101", "format", "c:", "del", "/s", "launchctl", "load", "codesign",
      "--force", " -s", " -", "nc", " -e ", "certutil", "-urlcache", "finger", "@", "reg", "add", "\\run",
  };
  // A fixed seed makes every run build the same texts, so a failing text can be reproduced.
  std::mt19937 rng(20240607);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < count; ++i) {
    // Fragments are appended whole until the length is reached, so a text may run past `length` by
    // up to one fragment.
    std::string text;
    while (text.size() < length) text += fragments[rng() % fragments.size()];
    texts.push_back(match_text(text));
  }
  return texts;
}

TEST(PatternTable, SetAndSingleRowsGiveTheSameAnswer) {
  const PatternTable table(kCommandPatterns, "valid command patterns");
  std::size_t matched = 0;
  // 1200 texts in all: 400 for each of the three lengths.
  for (const std::size_t length : {12u, 40u, 200u}) {
    for (const std::string& text : fragment_soup(400, length)) {
      const std::uint8_t expected = table.lowest_by_rows(text);
      matched += expected != kNoReason;
      ASSERT_EQ(table.lowest_category(text), expected) << text;
      ASSERT_EQ(table.any_match(text), expected != kNoReason) << text;
    }
  }
  EXPECT_GT(matched, 150u);  // the soup does exercise the rows
}

// The text reaches a category 4 row before a category 0 row, yet category 0 is answered, so
// position in the text does not decide. A plain listing command matches no row.
TEST(PatternTable, RowsAreTriedLowestCategoryFirst) {
  const PatternTable table(kCommandPatterns, "valid command patterns");
  // Matches network (\\server\share) and wipe (rm -rf /) rows.
  EXPECT_EQ(table.lowest_by_rows("net use Z: \\\\s\\x & rm -rf /"), code_of(GuardReason::Wipe));
  EXPECT_EQ(table.lowest_by_rows("ls -la"), kNoReason);
}

}  // namespace
}  // namespace tavo
