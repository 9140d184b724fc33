/*
 * Turns a GuardReason code into the name the pages receive.
 */
#include "core/guard/verdict.h"

#include <array>

namespace tavo {

std::optional<std::string_view> serialize_guard_reason(std::uint8_t code) {
  static constexpr std::array<std::string_view, 10> kNames{
      "wipe", "protections", "download", "system_tool", "network",
      "disguised", "tracks", "lure", "lines", "long",
  };
  // kNoReason (255) and codes past Long (9) serialise as null.
  if (code >= kNames.size()) return std::nullopt;
  return kNames[code];
}

}  // namespace tavo
