#pragma once
// The user's Trash, as the file manager moves items into it.
//
// Thread safety: every method may be called from any thread.

#include <expected>
#include <filesystem>

#include "desktop/platform/error.h"

namespace tavo {

class Trash {
 public:
  virtual ~Trash() = default;

  // Moves the item at `path` to the Trash and answers where it lies there
  // (its name may have changed to make room). The error is the system's
  // localised description.
  virtual std::expected<std::filesystem::path, PlatformError> move_to_trash(const std::filesystem::path& path) = 0;
};

}  // namespace tavo
