#pragma once
// The update policy in force, as the application state keeps it: the lowest
// supported version, when an update to it becomes required, and a reason to
// show. Reading and storing it is the updates service's (desktop/updates/policy.h).

#include <cstdint>
#include <optional>
#include <string>

namespace tavo {

struct Policy {
  std::optional<std::string> min_version;
  std::optional<std::int64_t> required_from;  // ms since the epoch
  std::string reason;
  bool operator==(const Policy&) const = default;
};

}  // namespace tavo
