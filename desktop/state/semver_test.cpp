/*
 * Tests check strict parsing against lists of accepted and rejected strings. They then walk a
 * chain in which each version must rank strictly below the next, in both directions. The last test
 * covers build identifiers whose leading zeros must not change their numeric order.
 */
#include "desktop/state/semver.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

TEST(SemVer, ParsesOnlyStrictVersions) {
  for (const char* good : {"1.3.2", "0.0.0", "1.4.0-rc.1", "1.0.0-alpha+001", "1.0.0+20130313144700", "10.20.30-x-y.7"}) {
    EXPECT_TRUE(parse_semver(good).has_value()) << good;
  }
  for (const char* bad : {"1.4", "v1.4.0", " 1.4.0", "1.4.0 ", "01.4.0", "1.4.0-", "1.4.0-01", "1.4.0+", "1..0",
                          "1.4.0-a..b", "1.4.0-é", "", "1.2.3.4", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_semver(bad).has_value()) << bad;
  }
}

TEST(SemVer, OrdersByPrecedenceThenBuild) {
  // Each version ranks strictly below the next.
  const char* kChain[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                          "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.0+a", "1.0.0+b", "1.3.2", "1.4.0-rc.1",
                          "1.4.0", "1.10.0", "2.0.0"};
  // Each adjacent pair is checked both ways, so an ordering that is not antisymmetric would fail.
  for (std::size_t i = 0; i + 1 < std::size(kChain); ++i) {
    const auto a = parse_semver(kChain[i]);
    const auto b = parse_semver(kChain[i + 1]);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(compare_semver(*a, *b), std::strong_ordering::less) << kChain[i] << " < " << kChain[i + 1];
    EXPECT_EQ(compare_semver(*b, *a), std::strong_ordering::greater);
  }
  // Equal texts must compare equal, not merely not-less.
  EXPECT_EQ(compare_semver(*parse_semver("1.4.0"), *parse_semver("1.4.0")), std::strong_ordering::equal);
}

TEST(SemVer, NumericBuildIdentifiersCompareByValueWhateverTheirLeadingZeros) {
  struct Case {
    const char* a;
    const char* b;
    std::strong_ordering want;
  };
  // The long case still compares by value: once the zeros are stripped, 20 nines face 21 digits,
  // so it is less even though it has more characters.
  const Case cases[] = {
      {"1.0.0+01", "1.0.0+2", std::strong_ordering::less},
      {"1.0.0+009", "1.0.0+10", std::strong_ordering::less},
      {"1.0.0+0010", "1.0.0+9", std::strong_ordering::greater},
      {"1.0.0+001", "1.0.0+1", std::strong_ordering::equal},
      {"1.0.0+0", "1.0.0+000", std::strong_ordering::equal},
      {"1.0.0+01.b", "1.0.0+1.a", std::strong_ordering::greater},  // equal values: the next identifier decides
      {"1.0.0+0099999999999999999999", "1.0.0+100000000000000000000", std::strong_ordering::less},
  };
  for (const Case& c : cases) {
    const auto a = parse_semver(c.a);
    const auto b = parse_semver(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(compare_semver(*a, *b), c.want) << c.a << " vs " << c.b;
    // 0 <=> want reverses the expected ordering for the swapped call.
    EXPECT_EQ(compare_semver(*b, *a), 0 <=> c.want) << c.b << " vs " << c.a;
  }
}

}  // namespace
}  // namespace tavo
