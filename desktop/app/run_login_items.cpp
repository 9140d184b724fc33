/*
 * Asks the platform's login-items service, when there is one, and calls enable again only on a
 * definite yes; a failed renewal's error message goes to the log.
 */
#include "desktop/app/run_login_items.h"

#include "desktop/platform/login_items.h"
#include "desktop/state/log.h"

namespace tavo {

void renew_launch_at_login(const Platform& platform) {
  if (!platform.login_items) return;
  const auto enabled = platform.login_items->is_enabled();
  if (!enabled || !*enabled) return;
  if (auto renewed = platform.login_items->enable(); !renewed) {
    log_message("could not renew starting at login: " + renewed.error().message);
  }
}

}  // namespace tavo
