#pragma once
// What setup reads of the update code's files in the data folder; neither
// file is written here, and nothing is logged for a missing or unusable one.
//
// Thread safety: plain file reads; any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/updates/policy.h"

namespace tavo {

inline constexpr std::string_view kFoundVersionFileName = "update-available.json";
inline constexpr std::size_t kMaxFoundVersionBytes = 40;

// "update-policy.json" parsed, or the empty policy.
Policy read_stored_policy(const std::filesystem::path& data_dir);

// "update-available.json": its one JSON string (white space around it
// allowed), when it is at most 40 bytes, a semantic version, and newer than
// `running_version`; nothing otherwise.
std::optional<std::string> read_found_version(const std::filesystem::path& data_dir,
                                              std::string_view running_version);

}  // namespace tavo
