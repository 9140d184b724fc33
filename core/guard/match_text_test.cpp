/*
 * Checks match_char against a table of single characters. It also checks that match_text keeps the
 * character count while an ill-formed byte becomes U+FFFD, and that OffsetWalker turns mapped byte
 * offsets into original ones.
 */
#include "core/guard/match_text.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace tavo {
namespace {

TEST(MatchText, MapsEachCharacterToOneOfItsClass) {
  struct Case {
    char32_t in;
    char32_t out;
  };
  // The last row holds characters that are neither White_Space, decimal digits, letters, marks nor
  // connector punctuation: a curly apostrophe, a zero-width space, a superscript two and an emoji,
  // all kept unchanged.
  const Case cases[] = {
      {U'a', U'a'},          {U'Z', U'Z'},          {U'5', U'5'},          {U' ', U' '},
      {U'\t', U'\t'},        {U'\v', U'\f'},        {U'\x85', U'\f'},      {U'\u00a0', U'\f'},
      {U'\u2028', U'\f'},    {U'\u3000', U'\f'},    {U'\u0663', U'0'},     {U'\uff19', U'0'},
      {U'\u017f', U's'},     {U'\u212a', U'k'},     {U'\u00e9', U'_'},     {U'\u0430', U'_'},
      {U'\u0301', U'_'},     {U'\u2163', U'_'},     {U'\u203f', U'_'},     {U'\u4e2d', U'_'},
      {U'\u2019', U'\u2019'}, {U'\u200b', U'\u200b'}, {U'\u00b2', U'\u00b2'}, {U'\U0001f600', U'\U0001f600'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(match_char(c.in), c.out) << std::hex << static_cast<std::uint32_t>(c.in);
  }
}

TEST(MatchText, KeepsTheCharacterCount) {
  const std::string text = "caf\u00e9\u00a0\u0661 I\u2019m\xff ok";
  const std::string mapped = match_text(text);
  EXPECT_EQ(mapped, "caf_\f0 I\u2019m\ufffd ok");
  EXPECT_EQ(text::char_count(mapped), text::char_count(text));
}

TEST(MatchText, WalkerTurnsMappedOffsetsIntoOriginalOnes) {
  const std::string text = "\u00e9a\u3000b\xffz";
  const std::string mapped = match_text(text);  // "_a\fb\ufffdz"
  OffsetWalker walker(text, mapped);
  EXPECT_EQ(walker.original_offset(0), 0u);
  EXPECT_EQ(walker.original_offset(1), 2u);  // after "é"
  // Mapped "_a\f" is 3 bytes; the original "é", "a" and U+3000 take 2+1+3 = 6.
  EXPECT_EQ(walker.original_offset(3), 6u);  // after the ideographic space
  // The bad byte is 1 byte in the original but 3 as U+FFFD: mapped 4+3 = 7, original 7+1 = 8.
  EXPECT_EQ(walker.original_offset(7), 8u);  // after the ill-formed byte
  EXPECT_EQ(walker.original_offset(mapped.size()), text.size());
}

}  // namespace
}  // namespace tavo
