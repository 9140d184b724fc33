#include "desktop/platform/strict_json.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

namespace tavo {
namespace {

std::string wide_object(std::size_t keys, std::string_view last_key) {
  std::string out = "{";
  for (std::size_t i = 0; i < keys; ++i) out += "\"key" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  return out + "\"" + std::string(last_key) + "\":true}";
}

// 200,000 keys (2.6 MB): a reader that searched the object for each new key
// would compare keys some twenty billion times and take minutes here; read
// in linear time it takes well under a second. Its speed is measured by the
// strict-JSON benchmark; here only the result counts.
TEST(StrictJson, AnObjectOfManyKeysIsReadWithItsOrderAndItsDuplicateFound) {
  constexpr std::size_t kKeys = 200'000;
  const auto wide = parse_strict_json(wide_object(kKeys, "last"));
  const auto repeated = parse_strict_json(wide_object(kKeys, "key123456"));

  ASSERT_TRUE(wide) << wide.error();
  ASSERT_EQ(wide->size(), kKeys + 1);
  EXPECT_EQ(wide->begin().key(), "key0");
  EXPECT_EQ((*wide)["key199999"], 199999);
  EXPECT_EQ(std::prev(wide->end()).key(), "last");
  ASSERT_FALSE(repeated);
  EXPECT_EQ(repeated.error(), "duplicate key \"key123456\"");
}

// nlohmann's lexer ends its input at a NUL byte; whatever follows one must
// still count.
TEST(StrictJson, ANulByteAnywhereMakesTheTextInvalid) {
  const struct {
    std::string text;
    std::size_t at;
  } cases[] = {
      {"123\0"s, 3},
      {"[1]\0]]]"s, 3},
      {"{\"cmd\":\"x\"}\0\0\0"s, 11},
      {"\0"s, 0},
      {" \0{}"s, 1},
      {"[\"a\0b\"]"s, 3},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_strict_json(c.text);
    ASSERT_FALSE(parsed) << c.at;
    EXPECT_EQ(parsed.error(), "invalid JSON at byte " + std::to_string(c.at) + ": a NUL byte");
  }
  const auto escaped = parse_strict_json(R"(["a\u0000b"])");  // escaped, it is an ordinary character
  ASSERT_TRUE(escaped) << escaped.error();
  EXPECT_EQ((*escaped)[0].get<std::string>(), "a\0b"s);
}

}  // namespace
}  // namespace tavo
