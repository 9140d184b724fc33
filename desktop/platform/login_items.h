#pragma once
// Launch at login: whether the system starts the program when the user
// logs in, and switching it on or off. On macOS the program is registered
// as a per-user launch agent (a property list in the user's launch-agents
// folder that starts the program's executable, no extra arguments).
// Enabling again while enabled rewrites the registration, which is how the
// program renews it at start after it was moved or updated.
//
// Thread safety: every method may be called from any thread.

#include <expected>

#include "desktop/platform/error.h"

namespace tavo {

class LoginItems {
 public:
  virtual ~LoginItems() = default;

  // Whether the program is registered to start at login.
  virtual std::expected<bool, PlatformError> is_enabled() = 0;
  // Registers the program (again, when it is registered already).
  virtual std::expected<void, PlatformError> enable() = 0;
  // Removes the registration; nothing to remove is no error.
  virtual std::expected<void, PlatformError> disable() = 0;
};

}  // namespace tavo
