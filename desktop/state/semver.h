#pragma once
// Semantic versions (MAJOR.MINOR.PATCH[-pre.release][+build.meta]) as the
// update code and the start-up compare them: strict parsing (no "v", no
// blanks, no missing component, no leading zeros), SemVer 2.0.0 precedence,
// and build metadata as the last tie-breaker (none ranks lowest). Numeric
// identifiers compare by value; build identifiers may carry leading zeros,
// so "+01" ranks below "+2" and the same as "+1".

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavo {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers, empty for none
  std::vector<std::string> build;  // build metadata identifiers, empty for none

  bool operator==(const SemVer&) const = default;
};

std::optional<SemVer> parse_semver(std::string_view text);

std::strong_ordering compare_semver(const SemVer& a, const SemVer& b);

}  // namespace tavo
