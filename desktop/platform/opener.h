#pragma once
// Opening addresses with the system's default handler: a web page in the
// browser, a System Settings pane ("x-apple.systempreferences:…") in System
// Settings.
//
// Thread safety: open_url may be called from any thread.

#include <expected>
#include <string_view>

#include "desktop/platform/error.h"

namespace tavo {

class Opener {
 public:
  virtual ~Opener() = default;

  // Hands `address` to the handler the system has for its scheme; an error
  // when no handler takes it.
  virtual std::expected<void, PlatformError> open_url(std::string_view address) = 0;
};

}  // namespace tavo
