#pragma once
// The navigation rule of every window the program builds: its web view may
// show only the program's own embedded pages, and no page may open a window.
// Pure and thread-safe.

#include <string_view>

#include "desktop/platform/windows.h"

namespace tavo {

// The shell's own page scheme (pages at "tavo://localhost/…") and, where the
// pages are served over HTTP, the host the shell reserves for them.
inline constexpr std::string_view kShellPageScheme = "tavo";
inline constexpr std::string_view kShellPageHost = "tavo.localhost";

// Allowed: the page scheme with host "localhost", or http/https with the page
// host, in both cases without a port. Path, query and fragment are not
// examined. `url` has its scheme and host lower-cased already.
bool is_app_url(const NavigationUrl& url);

// A page's request for a new window: always refused (false).
bool deny_new_window(std::string_view url);

}  // namespace tavo
