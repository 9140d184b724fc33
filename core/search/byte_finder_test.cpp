#include "core/search/byte_finder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/search/utf8_fast.h"
#include "core/text.h"

namespace tavo::search {
namespace {

bool alnum(unsigned char b) { return (b >= '0' && b <= '9') || ((b | 0x20) >= 'a' && (b | 0x20) <= 'z'); }
bool before_ok(unsigned char b, ByteFinder::Before before) {
  if (b >= 0x80) return true;
  return before == ByteFinder::Before::kWhite ? (b == ' ' || (b >= 9 && b <= 13)) : !alnum(b);
}

// Random texts of ASCII letters, blanks, punctuation and multi-byte
// characters, scanned from every start against a byte-by-byte reference.
TEST(ByteFinder, AgreesWithAByteByByteScan) {
  std::mt19937 rng(11);
  const std::string fragments[] = {"a", "B", "z", " ", "\t", "-", "_", "é", "東", "😀", "x", "A", "9"};
  for (int round = 0; round < 300; ++round) {
    ByteFinder f;
    f.add('a', true);
    f.add('9', false);
    if (round % 2 == 0) f.add_range(0xC3, 0xC5);
    std::string text;
    const std::size_t n = rng() % 200;
    for (std::size_t i = 0; i < n; ++i) text += fragments[rng() % std::size(fragments)];
    // A copy at the very end of its own allocation exercises the tail reads.
    const std::string copy = text;
    for (std::size_t from = 0; from <= copy.size(); ++from) {
      std::size_t expected = copy.size();
      for (std::size_t i = from; i < copy.size(); ++i) {
        if (f.wanted(static_cast<unsigned char>(copy[i]))) {
          expected = i;
          break;
        }
      }
      bool high = false;
      ASSERT_EQ(f.next(copy.data(), from, copy.size(), &high), expected) << copy << " from " << from;
      bool skipped_high = false;
      for (std::size_t i = from; i < expected; ++i) skipped_high |= static_cast<unsigned char>(copy[i]) >= 0x80;
      if (skipped_high) {
        ASSERT_TRUE(high);
      }

      for (const auto before : {ByteFinder::Before::kWhite, ByteFinder::Before::kNonAlnum}) {
        for (const bool start_counts : {false, true}) {
          std::size_t want = copy.size();
          for (std::size_t i = from; i < copy.size(); ++i) {
            const bool ok = i == 0 ? start_counts : before_ok(static_cast<unsigned char>(copy[i - 1]), before);
            if (f.wanted(static_cast<unsigned char>(copy[i])) && ok) {
              want = i;
              break;
            }
          }
          ASSERT_EQ(f.next_after(copy.data(), from, copy.size(), before, start_counts, &high), want)
              << copy << " from " << from;
        }
      }
    }
    for (std::size_t at = 0; at < copy.size(); at += 7) {
      std::uint32_t cont = 0;
      const std::uint32_t m = f.mask16(copy.data() + at, copy.size() - at, &cont);
      for (std::size_t k = 0; k < 16; ++k) {
        const bool in = at + k < copy.size();
        const auto b = in ? static_cast<unsigned char>(copy[at + k]) : 0;
        ASSERT_EQ((m >> k) & 1, in && f.wanted(b) ? 1u : 0u);
        ASSERT_EQ((cont >> k) & 1, in && (b & 0xC0) == 0x80 ? 1u : 0u);
      }
    }
    ASSERT_EQ(ByteFinder::continuation_bytes(copy.data(), copy.size()), copy.size() - text::char_count(copy));
  }
}

TEST(Utf8Fast, CountsCutsAndTrimsByCharacters) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += (i % 3 == 0) ? "é" : (i % 3 == 1 ? "x" : "東");
  EXPECT_EQ(fast_char_count(text), 40u);
  for (std::size_t n = 0; n <= 41; ++n) {
    EXPECT_EQ(fast_prefix_bytes(text, n), text::byte_offset_of_char(text, n)) << n;
    EXPECT_EQ(fast_cut_with_ellipsis(text, n), text::cut_with_ellipsis(text, n)) << n;
  }
  EXPECT_EQ(fast_trim(" \u3000\n a b \u00A0\t"), "a b");
  EXPECT_EQ(fast_trim("\u2003"), "");
  EXPECT_EQ(fast_trim(""), "");
  EXPECT_EQ(fast_trim("é "), "é");
  EXPECT_TRUE(has_white_space("a\u00A0b"));
  EXPECT_FALSE(has_white_space("aéb"));
}

}  // namespace
}  // namespace tavo::search
