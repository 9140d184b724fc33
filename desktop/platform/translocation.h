#pragma once
// Where the system runs a downloaded application from. An application that
// still carries the download's quarantine mark and is opened where it was
// downloaded runs from a randomised, read-only location (translocation); the
// system can tell whether a bundle runs so and which original path it
// stands for.
//
// Thread safety: every method may be called from any thread.

#include <expected>
#include <filesystem>
#include <optional>

#include "desktop/platform/error.h"

namespace tavo {

class Translocation {
 public:
  virtual ~Translocation() = default;

  // Whether the bundle at `bundle` runs translocated. An error: the system
  // could not be asked (the path gives no file URL, the query failed).
  virtual std::expected<bool, PlatformError> is_translocated(const std::filesystem::path& bundle) = 0;

  // For a translocated bundle, the path it was opened from, when the system
  // reports one.
  virtual std::optional<std::filesystem::path> original_path(const std::filesystem::path& bundle) = 0;
};

}  // namespace tavo
