/*
 * Parses version text into SemVer and orders two versions. Parsing splits off build metadata at
 * the first '+', then the pre-release at the first '-' of what remains, then reads exactly three
 * dot-separated numbers, so "1.0.0-alpha+001" gives pre "alpha" and build "001". Both identifier
 * lists go through one validator, which rejects leading zeros only for the pre-release. Comparison
 * takes major, minor and patch by value, then the pre-release by identifier precedence, then the
 * build list by the same rules as a final tie-breaker.
 */
#include "desktop/state/semver.h"

#include <charconv>

namespace tavo {

namespace {

// Empty is not digits, so callers reject an empty component.
bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::optional<std::uint64_t> parse_number(std::string_view s) {
  // "0" is accepted but "01" is not. from_chars reports out of range for values past uint64, so
  // "99999999999999999999" fails.
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// Dot-separated identifiers of [0-9A-Za-z-]; numeric pre-release
// identifiers must not have leading zeros.
std::optional<std::vector<std::string>> parse_identifiers(std::string_view s, bool pre) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    // When no dot follows, npos takes the rest of the string.
    const std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Catches "a..b", a trailing dot and an empty list such as "1.4.0-" or "1.4.0+".
    if (id.empty()) return std::nullopt;
    for (const char c : id) {
      // Only ASCII is allowed; each byte of a multi-byte character such as "é" fails here.
      const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!ok) return std::nullopt;
    }
    // Leading zeros are refused only in the pre-release, so build "001" passes.
    if (pre && is_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

// Two runs of digits by their value, however long: build identifiers may
// carry leading zeros ("01"), which do not change the value.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  const auto significant = [](std::string_view s) {
    const std::size_t first = s.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view() : s.substr(first);
  };
  a = significant(a);
  b = significant(b);
  // With the zeros stripped, the longer run is larger: "0010" vs "9" becomes "10" vs "9", size 2 >
  // 1, so greater. All-zero runs become empty, so "0" equals "000".
  if (a.size() != b.size()) return a.size() <=> b.size();
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const bool an = is_digits(a[i]);
    const bool bn = is_digits(b[i]);
    if (an && bn) {
      if (const auto c = compare_numeric(a[i], b[i]); c != 0) return c;
    } else if (an != bn) {
      // A numeric identifier ranks below an alphanumeric one.
      return an ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (const auto c = a[i].compare(b[i]) <=> 0; c != 0) {
      return c;
    }
  }
  // When all shared identifiers are equal, the longer list ranks higher: "alpha" < "alpha.1". Two
  // empty lists compare equal.
  return a.size() <=> b.size();
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  std::string_view pre;
  std::string_view build;
  bool has_pre = false;
  bool has_build = false;
  // '+' is split first, so a hyphen inside the build stays in the build. In "10.20.30-x-y.7" the
  // first dash starts pre "x-y.7".
  if (const std::size_t plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  if (const std::size_t dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = core.find('.', start);
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    const std::string_view num = core.substr(start, i < 2 ? dot - start : std::string_view::npos);
    const auto n = parse_number(num);
    if (!n) return std::nullopt;
    *parts[i] = *n;
    // After the third component dot is npos, and adding 1 wraps start to 0; it is not read again.
    start = dot + 1;
  }
  if (has_pre) {
    auto ids = parse_identifiers(pre, true);
    if (!ids) return std::nullopt;
    v.pre = std::move(*ids);
  }
  if (has_build) {
    auto ids = parse_identifiers(build, false);
    if (!ids) return std::nullopt;
    v.build = std::move(*ids);
  }
  return v;
}

std::strong_ordering compare_semver(const SemVer& a, const SemVer& b) {
  if (const auto c = a.major <=> b.major; c != 0) return c;
  if (const auto c = a.minor <=> b.minor; c != 0) return c;
  if (const auto c = a.patch <=> b.patch; c != 0) return c;
  // A pre-release ranks below the same version without one.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (const auto c = compare_identifiers(a.pre, b.pre); c != 0) return c;
  // Unlike the pre-release, a missing build ranks lowest: "1.0.0" < "1.0.0+a".
  if (a.build.empty() != b.build.empty()) return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  return compare_identifiers(a.build, b.build);
}

}  // namespace tavo
