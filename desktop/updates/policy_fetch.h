#pragma once
// Reading the update policy from the maker's service: at start (at once
// when the stored policy already calls for a notice, else after 30 s) and
// every six hours after each fetch ended. A fetched policy is stored in
// "update-policy.json" and in the state; when it calls for a notice and no
// update is pending, an update check follows at once (whatever the
// check_updates setting says); every successful fetch ends with
// "tavo://update-notice".
//
// Thread safety: any thread; fetches run as tasks on the task runtime.

#include <cstdint>
#include <stop_token>

#include "desktop/updates/updates_app.h"

namespace tavo {

inline constexpr std::string_view kPolicyPath = "/v1/update-policy?platform=macos";

// One fetch; failures are logged as "update policy not read: {code}".
void fetch_update_policy(const UpdatesApp& app);

// The update-policy thread's body until `stop`: waits `first_delay_ms`,
// then fetches (on the task runtime, waiting for it) and sleeps the period.
void run_update_policy(UpdatesApp app, std::int64_t first_delay_ms, std::stop_token stop);

// The first delay: none when the stored policy already yields a notice.
std::int64_t policy_first_delay_ms(const UpdatesApp& app);

}  // namespace tavo
