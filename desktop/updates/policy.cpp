/*
 * Reads and writes the update policy as JSON. parse_policy runs the strict reader, then checks the
 * type of each of the three known keys and ignores all other keys. serialize_policy writes the
 * fixed stored form that parse_policy reads back, and save_policy writes that text into the data
 * folder.
 */
#include "desktop/updates/policy.h"

#include <cerrno>
#include <cstdio>
#include <limits>

#include "desktop/platform/strict_json.h"

namespace tavo {

std::expected<Policy, std::string> parse_policy(std::string_view bytes) {
  // Per the tests, the strict reader refuses repeated keys, text after the value and empty input.
  auto parsed = parse_strict_json(bytes);
  if (!parsed) return std::unexpected(parsed.error());
  const nlohmann::ordered_json& value = *parsed;
  if (!value.is_object()) return std::unexpected("the policy is not an object");

  Policy policy;
  // A missing or null min_version leaves it unset. Any other type that is not a string is an error
  // and is not skipped.
  if (const auto it = value.find("min_version"); it != value.end() && !it->is_null()) {
    if (!it->is_string()) return std::unexpected("min_version is not a text");
    policy.min_version = it->get<std::string>();
  }
  if (const auto it = value.find("required_from"); it != value.end() && !it->is_null()) {
    // nlohmann stores non-negative integers as unsigned, so this branch takes only negative
    // values. Non-negative values are checked against INT64_MAX below: 9223372036854775807 passes
    // and 9223372036854775808 is refused. Values with a fraction or exponent, such as 1.5 or 1e3,
    // match neither branch and are refused.
    if (it->is_number_integer() && !it->is_number_unsigned()) {
      policy.required_from = it->get<std::int64_t>();
    } else if (it->is_number_unsigned() &&
               it->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      policy.required_from = static_cast<std::int64_t>(it->get<std::uint64_t>());
    } else {
      return std::unexpected("required_from is not a 64-bit integer");
    }
  }
  // Unlike the other two keys, a null reason is an error, and a missing reason leaves it empty.
  if (const auto it = value.find("reason"); it != value.end()) {
    if (!it->is_string()) return std::unexpected("reason is not a text");
    policy.reason = it->get<std::string>();
  }
  return policy;
}

std::string serialize_policy(const Policy& policy) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // Unset values are written as null, so the stored form always has all three keys.
  out["min_version"] = policy.min_version ? nlohmann::ordered_json(*policy.min_version) : nullptr;
  out["required_from"] = policy.required_from ? nlohmann::ordered_json(*policy.required_from) : nullptr;
  out["reason"] = policy.reason;
  // The replace handler writes invalid UTF-8 as the replacement character instead of throwing.
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::expected<void, IoError> save_policy(const std::filesystem::path& data_dir, const Policy& policy) {
  const std::string text = serialize_policy(policy);
  const std::filesystem::path path = data_dir / kPolicyFileName;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return std::unexpected(IoError::from_errno(errno));
  const std::size_t written = std::fwrite(text.data(), 1, text.size(), f);
  // errno is saved right after fwrite because fclose may change it. A close failure is reported
  // before a short write.
  const int write_errno = errno;
  if (std::fclose(f) != 0) return std::unexpected(IoError::from_errno(errno));
  if (written != text.size()) return std::unexpected(IoError::from_errno(write_errno));
  return {};
}

}  // namespace tavo
