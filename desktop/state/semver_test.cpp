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
  for (std::size_t i = 0; i + 1 < std::size(kChain); ++i) {
    const auto a = parse_semver(kChain[i]);
    const auto b = parse_semver(kChain[i + 1]);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(compare_semver(*a, *b), std::strong_ordering::less) << kChain[i] << " < " << kChain[i + 1];
    EXPECT_EQ(compare_semver(*b, *a), std::strong_ordering::greater);
  }
  EXPECT_EQ(compare_semver(*parse_semver("1.4.0"), *parse_semver("1.4.0")), std::strong_ordering::equal);
}

}  // namespace
}  // namespace tavo
