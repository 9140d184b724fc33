/*
 * Checks counting and cutting by characters, Unicode white space, case mappings, UTF-8 validation
 * over long ASCII runs, and saturating time arithmetic.
 */
#include "core/text.h"

#include <gtest/gtest.h>

#include "core/time.h"

namespace tavo {
namespace {

TEST(Text, CountsAndCutsByCharacters) {
  // One, two and four bytes: seven bytes in all, three characters.
  EXPECT_EQ(text::char_count("h\u00e9\U0001F600"), 3u);
  EXPECT_EQ(text::take_chars("h\u00e9llo", 2), "h\u00e9");
  EXPECT_EQ(text::cut_with_ellipsis("h\u00e9llo", 5), "h\u00e9llo");
  EXPECT_EQ(text::cut_with_ellipsis("h\u00e9llo", 2), "h\u00e9\u2026");
  // Zero characters of an empty string: end equals size, so no ellipsis is added.
  EXPECT_EQ(text::cut_with_ellipsis("", 0), "");
}

TEST(Text, TrimsUnicodeWhiteSpace) {
  // No-break, em and ideographic spaces are trimmed along with ASCII tab and line feed.
  EXPECT_EQ(text::trim("\u00a0\t a b\u2003\u3000\n"), "a b");
  EXPECT_EQ(text::trim_end("  x  "), "  x");
  EXPECT_EQ(text::trim_start("  x  "), "x  ");
  EXPECT_TRUE(text::is_blank("\u2028 \u0085"));
  EXPECT_FALSE(text::is_blank("\u200b"));  // zero width space is not White_Space
}

TEST(Text, CaseMappings) {
  EXPECT_EQ(text::ascii_lower("\u00c4BC"), "\u00c4bc");
  EXPECT_EQ(text::full_lower("\u00c4BC"), "\u00e4bc");
  EXPECT_EQ(text::full_lower("\u0130"), "i\u0307");  // full mapping grows
  EXPECT_EQ(text::simple_lower(U'\u0130'), U'i');
}

TEST(Text, Utf8Validation) {
  EXPECT_TRUE(text::is_valid_utf8("ok \u00e9 \uFFFD"));
  EXPECT_FALSE(text::is_valid_utf8("\xC3"));
  EXPECT_FALSE(text::is_valid_utf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(text::is_valid_utf8("\xC0\xAF"));      // overlong
}

// Over 70 bytes, a fault lands in a 32-byte block, in an 8-byte word or in the last six bytes,
// which are checked one at a time.
TEST(Text, Utf8ValidationFindsAFaultAnywhereInALongAsciiRun) {
  // Long runs are skipped in blocks and words: a stray byte or a cut
  // character at any offset, including the last, must still be seen.
  for (std::size_t at = 0; at < 70; ++at) {
    std::string s(70, 'a');
    s[at] = '\x80';
    EXPECT_FALSE(text::is_valid_utf8(s)) << "stray continuation byte at " << at;
    // C3 followed by 'a' is a lead byte without its continuation; at the last offset the end cuts
    // it.
    s[at] = '\xC3';
    EXPECT_FALSE(text::is_valid_utf8(s)) << "cut character at " << at;
    if (at + 1 < s.size()) {
      // C3 A9 completes é, so the string is valid again; s is rebuilt at each offset.
      s[at + 1] = '\xA9';
      EXPECT_TRUE(text::is_valid_utf8(s)) << "whole character at " << at;
    }
  }
}

TEST(Time, ArithmeticSaturates) {
  EXPECT_EQ(sat_add(kMaxMillis, 1), kMaxMillis);
  EXPECT_EQ(sat_sub(kMinMillis, 1), kMinMillis);
  EXPECT_EQ(add_secs(1000, UINT64_MAX), kMaxMillis);
  EXPECT_EQ(add_secs(kMaxMillis - 10, 1), kMaxMillis);
  EXPECT_EQ(add_secs(1000, 2), 3000);
  EXPECT_EQ(millis_from(-1, 0), 0);
  // Nanoseconds are truncated: 2 * 1000 + 999 = 2999.
  EXPECT_EQ(millis_from(2, 999'999'999), 2999);
  EXPECT_EQ(millis_from(INT64_MAX, 0), kMaxMillis);
  // later before earlier gives 0, not a wrapped unsigned value.
  EXPECT_EQ(elapsed_millis(5, 10), 0u);
}

}  // namespace
}  // namespace tavo
