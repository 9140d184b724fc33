/*
 * Covers escapes in either case, a lone or short '%', invalid hex, a two-byte character, a stray
 * byte and a cut-off sequence.
 */
#include "desktop/app/percent_decode.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

TEST(PercentDecode, EscapesBecomeBytesAndBrokenTextIsReplaced) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"com%2Eapple%2efinder", "com.apple.finder"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz%41", "%zzA"},
      {"%C3%A9", "\u00e9"},
      {"a%FFb", "a\uFFFDb"},
      {"%E2%82", "\uFFFD\uFFFD"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode_lossy(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tavo
