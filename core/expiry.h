#pragma once
// The lifetime a user gives a clip: go `secs` seconds from now, go after one
// paste, or never go. One record for the command argument that the pages
// send and for the history operation that applies it.
//
// A plain value; thread-safe to copy.

#include <cstdint>

namespace tavo {

struct ExpiryArg {
  enum class Kind : std::uint8_t { After, AfterPaste, Never };
  Kind kind = Kind::Never;
  std::uint64_t secs = 0;  // for After; as the page sends it, unchecked

  static ExpiryArg after(std::uint64_t secs) { return {Kind::After, secs}; }
  static ExpiryArg after_paste() { return {Kind::AfterPaste, 0}; }
  static ExpiryArg never() { return {Kind::Never, 0}; }
  bool operator==(const ExpiryArg&) const = default;
};

}  // namespace tavo
