/*
 * Checks that the two text openers agree with open_sealed plus a UTF-8 test across many lengths,
 * tampering, wrong keys and wrong kinds. A buffer is reused between calls, including after
 * failures. Separately, text::is_valid_utf8 is compared with a reference built on text::next_char,
 * over hand-picked sequences and seeded random noise.
 */
#include "core/vault.h"

#include <gtest/gtest.h>

#include <random>

#include "core/text.h"

namespace tavo {
namespace {

// Reference: decode character by character; an ill-formed sequence decodes
// to U+FFFD while advancing fewer than the three bytes of a real U+FFFD.
bool decodes_cleanly(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t before = pos;
    // A genuine U+FFFD in the input spans three bytes, so a decoding error is told apart from it
    // by how far pos moved.
    if (text::next_char(s, pos) == 0xFFFD && pos - before != 3) return false;
  }
  return true;
}

TEST(OpenSealedText, AgreesWithOpenSealed) {
  const VaultKeys keys = fresh_keys();
  const VaultKeys other = fresh_keys();
  // 5000 ASCII bytes followed by multi-byte characters, so the opened string is long and not plain
  // ASCII.
  const std::string long_text = std::string(5000, 'a') + "東京🙂é" + std::string(3, 'z');
  std::vector<std::string> plains = {std::string(), std::string("x"), std::string("hello world"), long_text};
  for (std::size_t n = 14; n <= 40; ++n) plains.push_back(std::string(n, 'm'));  // around the short-string size
  std::string buffer = "left over";  // reused from value to value, longer and shorter
  for (const std::string& plain : plains) {
    const Bytes sealed = seal(keys, FieldKind::ClipText, std::string_view(plain));
    auto text = open_sealed_text(keys, FieldKind::ClipText, sealed);
    ASSERT_TRUE(text.has_value()) << plain.size();
    EXPECT_EQ(*text, plain);
    ASSERT_TRUE(open_sealed_text_into(keys, FieldKind::ClipText, sealed, buffer)) << plain.size();
    EXPECT_EQ(buffer, plain);
    // A failed open leaves buffer unspecified, yet the next value must still open correctly into
    // the same buffer.
    EXPECT_FALSE(open_sealed_text_into(keys, FieldKind::ClipSourceApp, sealed, buffer));
    EXPECT_FALSE(open_sealed_text(other, FieldKind::ClipText, sealed).has_value());
    EXPECT_FALSE(open_sealed_text(keys, FieldKind::ClipSourceApp, sealed).has_value());
    // Every seventh byte is flipped, starting at the format byte: a changed format byte fails
    // well_formed, and any other change fails the tag check.
    for (std::size_t i = 0; i < sealed.size(); i += 7) {
      Bytes flipped = sealed;
      flipped[i] ^= 0x01;
      EXPECT_FALSE(open_sealed_text(keys, FieldKind::ClipText, flipped).has_value()) << i;
    }
  }
  // 40 bytes are one short of the overhead and are refused before decryption.
  EXPECT_FALSE(open_sealed_text(keys, FieldKind::ClipText, Bytes(40, 1)).has_value());
  EXPECT_FALSE(open_sealed_text(keys, FieldKind::ClipText, Bytes{}).has_value());
  // Bytes that are not valid UTF-8 seal and open as bytes, but both text openers refuse them.
  const Bytes not_utf8 = seal(keys, FieldKind::ClipText, as_bytes("ok \xc0\xaf"));
  EXPECT_TRUE(open_sealed(keys, FieldKind::ClipText, not_utf8).has_value());
  EXPECT_FALSE(open_sealed_text(keys, FieldKind::ClipText, not_utf8).has_value());
  EXPECT_FALSE(open_sealed_text_into(keys, FieldKind::ClipText, not_utf8, buffer));
  EXPECT_FALSE(open_sealed_text_into(keys, FieldKind::ClipText, Bytes(40, 1), buffer));
}

TEST(Utf8Check, MatchesADecodingCheckOnEdgeCasesAndNoise) {
  // Hand-picked sequences near the edges of well-formed UTF-8, plus strings cut off mid-character
  // after ASCII runs of several lengths.
  const char* cases[] = {
      "", "plain ascii text", "\xc3\xa9", "\xe6\x9d\xb1", "\xf0\x9f\x99\x82", "\xef\xbf\xbd",
      "\xc0\xaf", "\xc1\xbf", "\xe0\x80\xaf", "\xe0\x9f\xbf", "\xed\xa0\x80", "\xed\x9f\xbf",
      "\xf0\x8f\xbf\xbf", "\xf4\x90\x80\x80", "\xf4\x8f\xbf\xbf", "\xf5\x80\x80\x80", "\xff",
      "\x80", "abc\xc3", "abcdefgh\xe6\x9d", "abcdefghijklmnop\xf0\x9f\x99", "12345678\xc3\xa9" "12345678",
  };
  for (const char* c : cases) EXPECT_EQ(text::is_valid_utf8(c), decodes_cleanly(c)) << ::testing::PrintToString(c);

  // The fixed seed 5 makes the noise identical on every run.
  std::mt19937 rng(5);
  for (int i = 0; i < 20000; ++i) {
    // Random lengths from 0 to 23.
    std::string s(rng() % 24, '\0');
    for (char& ch : s) {
      const unsigned r = rng();
      // Mostly ASCII with lead and continuation bytes mixed in.
      ch = static_cast<char>(r % 4 == 0 ? 0x80 + (r >> 8) % 0x80 : r % 4 == 1 ? 0xC0 + (r >> 8) % 0x40 : 'a' + (r >> 8) % 26);
    }
    ASSERT_EQ(text::is_valid_utf8(s), decodes_cleanly(s)) << ::testing::PrintToString(s);
  }
}

}  // namespace
}  // namespace tavo
