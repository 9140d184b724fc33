#pragma once
// What every platform operation that can fail answers: the system's (or the
// shell's) own description of what went wrong. Callers put the text into
// their log lines and alerts as it stands.

#include <cstdint>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace tavo {

// The same aliases as core/vault.h, so bytes pass between the two freely.
using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

struct PlatformError {
  std::string message;
  bool operator==(const PlatformError&) const = default;
};

// The system's description of the error number `code`, worded as the
// system words it: "No such file or directory (os error 2)".
inline PlatformError os_error(int code) {
  return {std::system_category().message(code) + " (os error " + std::to_string(code) + ")"};
}

}  // namespace tavo
