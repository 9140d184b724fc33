/*
 * Compares the already lower-cased scheme first, then requires an exact host match and no port;
 * every other scheme is refused.
 */
#include "desktop/ui/navigation.h"

namespace tavo {

bool is_app_url(const NavigationUrl& url) {
  if (url.scheme.empty()) return false;
  if (url.scheme == kShellPageScheme) return url.host == "localhost" && !url.port;
  if (url.scheme == "http" || url.scheme == "https") return url.host == kShellPageHost && !url.port;
  return false;
}

bool deny_new_window(std::string_view) { return false; }

}  // namespace tavo
