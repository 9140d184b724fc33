#pragma once
// The installed application as the updater sees it: where its bundle lies
// (the folder an installed update replaces), the renames that replace it,
// and starting it again once it has been replaced.
//
// Thread safety: every method may be called from any thread.

#include <expected>
#include <filesystem>

#include "desktop/platform/error.h"

namespace tavo {

class AppBundle {
 public:
  virtual ~AppBundle() = default;

  // The application bundle the program runs as, "/Applications/Tavo.app" for
  // an installed program. The folder need not exist yet.
  virtual std::expected<std::filesystem::path, PlatformError> bundle_path() = 0;

  // The two renames of an update's bundle swap, each within the folder of
  // the installed bundle: set_aside moves the installed bundle out of the
  // way; put_in_place moves a bundle (the new one, or the old one back) to
  // where the application is installed. The error is the system's
  // description.
  virtual std::expected<void, PlatformError> set_aside(const std::filesystem::path& installed,
                                                       const std::filesystem::path& aside) = 0;
  virtual std::expected<void, PlatformError> put_in_place(const std::filesystem::path& bundle,
                                                          const std::filesystem::path& installed) = 0;

  // Ends the program and starts the application at `bundle` again. On macOS
  // it does not return. The stand-in records the request, asks the event
  // loop to end with status 0 and returns; its caller then answers nothing.
  virtual void relaunch(const std::filesystem::path& bundle) = 0;
};

}  // namespace tavo
