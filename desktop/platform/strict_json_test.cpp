#include "desktop/platform/strict_json.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace tavo
