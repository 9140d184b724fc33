#pragma once
// Renewing launch at login at start: when the program is registered to
// start at login, it registers again, so the registration follows the
// program after it was moved or updated. A question that fails, or launch
// at login being off, changes nothing; a failed renewal is logged as
// "could not renew starting at login: {}".
//
// Thread safety: any thread; setup calls it on the main thread.

#include "desktop/platform/platform.h"

namespace tavo {

void renew_launch_at_login(const Platform& platform);

}  // namespace tavo
