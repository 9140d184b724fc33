#pragma once
// The update notice: what the panel and the settings page show about the
// update policy. Worked out afresh each time from the stored policy, the
// snooze, the newest known version (the pending update's, else the found
// one), the running version and the clock; announced as
// "tavo://update-notice" after a policy fetch, an update check and a snooze.
//
//   none         the running version is supported (or nothing can be said)
//   recommended  below min_version; the panel's banner can be put off a day
//   required     below min_version, an update reaching it is known and
//                required_from has come: the snooze no longer counts
//
// Thread safety: any thread. evaluate_notice takes the notice, pending
// update and found version locks one at a time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "desktop/state/update_policy.h"
#include "desktop/updates/updates_app.h"

namespace tavo {

inline constexpr std::string_view kUpdateNoticeEvent = "tavo://update-notice";
inline constexpr std::int64_t kSnoozeMs = 86'400'000;
inline constexpr std::size_t kMaxMinVersionBytes = 40;
inline constexpr std::size_t kNoticeReasonChars = 300;

enum class NoticeStage { kNone, kRecommended, kRequired };

struct UpdateNotice {
  NoticeStage stage = NoticeStage::kNone;
  std::string version;  // min_version as the service wrote it
  std::string reason;   // at most 300 characters
  bool operator==(const UpdateNotice&) const = default;
};

// {"stage":"none"} or {"stage":…,"version":…,"reason":…}.
nlohmann::ordered_json notice_json(const UpdateNotice& notice);

// The rule itself, on copies of its inputs.
UpdateNotice notice_for(const Policy& policy, std::optional<std::int64_t> snoozed_at,
                        const std::optional<std::string>& newest_known, std::string_view running_version,
                        std::int64_t now_ms);

// The rule on the application's state and clock.
UpdateNotice evaluate_notice(const UpdatesApp& app);

// Sends "tavo://update-notice" with the notice to every window.
void emit_update_notice(const UpdatesApp& app, const UpdateNotice& notice);

// Puts the notice off for a day from now, then evaluates and announces it.
UpdateNotice snooze_update_notice(const UpdatesApp& app);

}  // namespace tavo
