#pragma once
// The update policy the maker's service publishes, as read from its answer
// and from the stored "update-policy.json": the lowest supported version,
// when an update to it becomes required, and a reason to show.
// Pure functions apart from `save_policy`, which writes one file.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/state/io_error.h"
#include "desktop/state/update_policy.h"

namespace tavo {

inline constexpr std::string_view kPolicyFileName = "update-policy.json";

// One JSON object, optionally surrounded by white space. "min_version" text
// or null, "required_from" a 64-bit integer or null (no fraction, no
// exponent), "reason" text (missing gives ""). Other keys are ignored; a
// repeated key is an error.
std::expected<Policy, std::string> parse_policy(std::string_view bytes);

// The stored form: compact, members in the order min_version, required_from,
// reason, no trailing line break.
std::string serialize_policy(const Policy& policy);

// Writes "update-policy.json" in `data_dir` (a plain create-or-truncate write).
std::expected<void, IoError> save_policy(const std::filesystem::path& data_dir, const Policy& policy);

}  // namespace tavo
