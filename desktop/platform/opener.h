#pragma once
// Hands things to the system's default handlers: an address (a web page,
// a System Settings pane such as
// "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"),
// a file opened with its default application, or a file shown selected in
// a Finder window. The error is the system's own text, which callers may
// answer as it stands.
//
// Thread safety: every method may be called from any thread.

#include <expected>
#include <filesystem>
#include <string_view>

#include "desktop/platform/error.h"

namespace tavo {

class Opener {
 public:
  virtual ~Opener() = default;

  // Opens `address` with the handler of its scheme.
  virtual std::expected<void, PlatformError> open_url(std::string_view address) = 0;
  // Opens the file at `path` with its default application.
  virtual std::expected<void, PlatformError> open_path(const std::filesystem::path& path) = 0;
  // Shows the item at `path` selected in a Finder window.
  virtual std::expected<void, PlatformError> reveal_path(const std::filesystem::path& path) = 0;
};

}  // namespace tavo
