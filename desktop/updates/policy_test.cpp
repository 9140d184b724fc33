/*
 * Checks parse_policy against a table of accepted and refused texts. It also checks that
 * serialize_policy's exact output, written by save_policy, parses back to the same policy.
 */
#include "desktop/updates/policy.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "desktop/state/temp_dir_for_tests.h"

namespace tavo {
namespace {

TEST(Policy, ReaderRules) {
  struct Case {
    const char* text;
    bool ok;
    Policy expected;
  };
  // INT64_MAX is accepted and one more is refused, as are 1.5 and 1e3. A null reason is refused
  // while a null min_version or required_from is accepted. Repeated keys, a second object, an
  // array and empty text are all refused.
  const Case kCases[] = {
      {R"( {"min_version":"1.4.0","required_from":1700000000000,"reason":"fix"} )", true, {"1.4.0", 1700000000000, "fix"}},
      {R"({})", true, {}},
      {R"({"min_version":null,"required_from":null})", true, {}},
      {R"({"min_version":"1.4.0","extra":{"deep":[1,2]},"other":null})", true, {"1.4.0", std::nullopt, ""}},
      {R"({"required_from":-5})", true, {std::nullopt, -5, ""}},
      {R"({"required_from":9223372036854775807})", true, {std::nullopt, INT64_MAX, ""}},
      {R"({"required_from":9223372036854775808})", false, {}},
      {R"({"required_from":1.5})", false, {}},
      {R"({"required_from":1e3})", false, {}},
      {R"({"required_from":"1"})", false, {}},
      {R"({"reason":null})", false, {}},
      {R"({"reason":5})", false, {}},
      {R"({"min_version":5})", false, {}},
      {R"({"reason":"a","reason":"b"})", false, {}},
      {R"({"x":1,"x":2})", false, {}},
      {R"({} {})", false, {}},
      {R"([])", false, {}},
      {R"()", false, {}},
  };
  for (const Case& c : kCases) {
    const auto got = parse_policy(c.text);
    // ASSERT stops at the first mismatch in success, so a refused parse is never dereferenced as a
    // policy.
    ASSERT_EQ(got.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(*got, c.expected) << c.text;
    }
  }
}

TEST(Policy, StoredFormRoundTrips) {
  const Policy p{"1.4.0", 17, "needed"};
  EXPECT_EQ(serialize_policy(p), R"({"min_version":"1.4.0","required_from":17,"reason":"needed"})");
  EXPECT_EQ(serialize_policy(Policy{}), R"({"min_version":null,"required_from":null,"reason":""})");

  test_support::TempDir dir;
  ASSERT_TRUE(save_policy(dir.path(), p).has_value());
  std::ifstream in(dir.path() / "update-policy.json");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(parse_policy(text.str()), p);
  // The directory does not exist, so opening the file fails and an error comes back.
  EXPECT_FALSE(save_policy(dir.path() / "missing", p).has_value());
}

}  // namespace
}  // namespace tavo
