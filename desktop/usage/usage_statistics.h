#pragma once
// The usage statistics as the settings page and the panel use them, and
// the report sent to the maker's service: the hourly counters with the time
// of the last upload, the daily report an upload would send now, whether to
// ask the user once about weekly reports and the recording of the answer,
// the upload itself, the weekly upload with its gates, and the deletion of
// what the service holds.
//
// The weekly upload runs at most once a week after a success and at most
// once an hour after any attempt; both intervals are plain milliseconds, so
// a daylight-saving change or the local time zone moves nothing. An absent
// account token is sent as the empty text; the weekly upload and the
// question wait for a token.
//
// Thread safety: every function may run on any thread, several at once.
// Each takes one part's lock at a time (configuration, account token,
// history engine, last attempt) and holds none while a request is on its
// way to the service. Two uploads at once are not prevented; each records
// its own success.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/usage.h"
#include "desktop/platform/clock.h"
#include "desktop/state/app_state.h"
#include "desktop/state/config.h"
#include "desktop/usage/service_seam.h"

namespace tavo {

inline constexpr std::string_view kUsagePath = "/v1/usage";
inline constexpr std::string_view kUsageDeletePath = "/v1/usage/delete";
inline constexpr std::int64_t kWeeklyUsageMs = 604'800'000;   // seven days
inline constexpr std::int64_t kUsageRetryMs = 3'600'000;      // one hour

// What the uploads work with. `log` takes the line to log; unset, the
// program's log (standard error and the log file).
struct UsageApp {
  std::shared_ptr<AppState> state;
  std::shared_ptr<Clock> clock;
  PostJson post_json;
  std::function<void(std::string_view line)> log;
};

// {"hours": [{"hour", "copied", "used", "pasted", "older", "other_app",
// "kept", "merged"}…] in hour order, "sent_at": the last upload's time or
// null}. The error is the history's message.
std::expected<nlohmann::ordered_json, std::string> usage_stats(AppState& state);

// The report an upload would send at `now`: [{"day", "copied", "used",
// "pasted", "older", "other_app", "kept", "merged"}…], oldest day first.
std::expected<nlohmann::ordered_json, std::string> usage_preview(AppState& state, std::int64_t now);

// Whether the panel should ask about weekly reports now: never asked, a
// token, weekly sending off and the first counted hour at least fourteen
// days before `now`.
std::expected<bool, std::string> usage_prompt(AppState& state, std::int64_t now);

// Records that the user answered at `now`. When `share`, also turns weekly
// sending on and saves the configuration; answers the saved configuration,
// which the caller announces before it starts the weekly upload. When the
// save fails the setting goes back to what it was and the write's error is
// answered: the consent is not kept in memory while the user is told it
// failed.
std::expected<std::optional<Config>, std::string> answer_usage_prompt(AppState& state, std::int64_t now,
                                                                      bool share);

// Uploads the report now, whatever the weekly gates say, and records the
// time of success. Answers the number of days the service holds.
std::expected<std::uint64_t, UsageServiceError> upload_usage(const UsageApp& app);

// The weekly upload: quietly nothing while weekly sending is off, without a
// token, within a week of the last success or an hour of the last attempt
// (a stamp in the future counts as recent); otherwise records the attempt
// and uploads, logging a failure.
void send_weekly_usage(const UsageApp& app);

// Asks the service to delete what it holds and forgets the time of the
// last upload. Answers the number of days deleted.
std::expected<std::uint64_t, UsageServiceError> delete_sent_usage(const UsageApp& app);

// The upload's body: {"days": [{"copied", "day", "kept", "merged", "older",
// "other_app", "pasted", "used"}…], "token": token}, keys in ascending order.
nlohmann::ordered_json usage_upload_body(const std::vector<UsageDay>& days, const std::string& token);

}  // namespace tavo
