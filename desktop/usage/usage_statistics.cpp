/*
 * Serves the usage statistics to the pages and to the service. It reads the history engine's
 * hourly rows, its daily report and its Sent and Asked stamps into JSON, builds the upload body,
 * posts it through the PostJson seam, and writes the Sent stamp only after the service answers
 * with a usable count. The upload paths take the engine lock in short scopes and release it before
 * posting. send_weekly_usage checks the setting, the token, the Sent stamp and last_usage_attempt
 * before calling upload_usage. Local history failures on those paths are logged and become
 * "unknown", while the service's own errors pass through unchanged.
 */
#include "desktop/usage/usage_statistics.h"

#include <utility>

#include "core/time.h"
#include "desktop/state/log.h"

namespace tavo {

namespace {

using Json = nlohmann::ordered_json;

// Uses the app's log function when it is set, and otherwise the program's log.
void log_line(const UsageApp& app, std::string_view line) {
  if (app.log) app.log(line);
  else log_message(line);
}

// Local failures of the upload paths: logged, and reported as "unknown".
UsageServiceError logged_unknown(const UsageApp& app, const HistoryError& error) {
  // The log keeps the history's message, while the caller gets only "unknown".
  log_line(app, "usage statistics: " + error.message());
  return UsageServiceError{std::string(kUnknownCode)};
}

std::int64_t now_of(const UsageApp& app) { return app.clock->now_ms(); }

// usage_report takes an unsigned time, so a negative clock reading is clamped, for example -5
// becomes 0.
std::uint64_t unsigned_now(std::int64_t now) { return now < 0 ? 0 : static_cast<std::uint64_t>(now); }

// This key order is the one the preview shows; the upload body uses alphabetical order instead.
Json day_json(const UsageDay& day) {
  const UsageDelta& c = day.counts;
  return Json{{"day", day.day},         {"copied", c.copied}, {"used", c.used},     {"pasted", c.pasted},
              {"older", c.older},       {"other_app", c.other_app}, {"kept", c.kept}, {"merged", c.merged}};
}

// A non-negative whole number at `key` of an object answer.
std::optional<std::uint64_t> count_at(const Json& answer, std::string_view key) {
  // Worked cases: {"days":12} gives 12, while -1, 1.5, "3", a missing key and a non-object answer
  // all give none.
  if (!answer.is_object()) return std::nullopt;
  const auto it = answer.find(std::string(key));
  if (it == answer.end()) return std::nullopt;
  // nlohmann reports unsigned values as integers too, so they are taken first, and values above
  // the int64 range are kept whole.
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

std::expected<Json, UsageServiceError> post(const UsageApp& app, std::string_view path, const Json& body) {
  // Without a client the request fails as if no answer had arrived.
  if (!app.post_json) return std::unexpected(UsageServiceError{std::string(kNetworkCode)});
  return app.post_json(path, body);
}

// An absent token is sent as the empty string.
std::string token_or_empty(AppState& state) { return state.account_token.copy().value_or(""); }

}  // namespace

Json usage_upload_body(const std::vector<UsageDay>& days, const std::string& token) {
  Json list = Json::array();
  for (const UsageDay& day : days) {
    const UsageDelta& c = day.counts;
    // ordered_json keeps insertion order, so the keys are inserted alphabetically to make the
    // dumped body sorted.
    list.push_back(Json{{"copied", c.copied}, {"day", day.day},       {"kept", c.kept},     {"merged", c.merged},
                        {"older", c.older},   {"other_app", c.other_app}, {"pasted", c.pasted}, {"used", c.used}});
  }
  return Json{{"days", std::move(list)}, {"token", token}};
}

std::expected<Json, std::string> usage_stats(AppState& state) {
  // The lock is held for both reads, so the hours and sent_at come from the same state.
  auto engine = state.history_engine.lock();
  auto rows = usage_rows(engine->database);
  if (!rows) return std::unexpected(rows.error().message());
  auto sent = read_stamp(engine->database, StampKind::Sent);
  if (!sent) return std::unexpected(sent.error().message());
  Json hours = Json::array();
  for (const UsageRow& row : *rows) {
    const UsageDelta& c = row.counts;
    hours.push_back(Json{{"hour", row.hour},     {"copied", c.copied}, {"used", c.used},
                         {"pasted", c.pasted},   {"older", c.older},   {"other_app", c.other_app},
                         {"kept", c.kept},       {"merged", c.merged}});
  }
  // The stamp is optional inside the result: it is null when nothing was ever uploaded or after a
  // deletion.
  return Json{{"hours", std::move(hours)}, {"sent_at", *sent ? Json(**sent) : Json(nullptr)}};
}

std::expected<Json, std::string> usage_preview(AppState& state, std::int64_t now) {
  auto engine = state.history_engine.lock();
  auto report = usage_report(*engine, unsigned_now(now));
  if (!report) return std::unexpected(report.error().message());
  Json days = Json::array();
  for (const UsageDay& day : *report) days.push_back(day_json(day));
  return days;
}

std::expected<bool, std::string> usage_prompt(AppState& state, std::int64_t now) {
  const bool weekly = state.config.lock()->send_usage_weekly;
  // Without a token the answer is false before the engine is locked.
  if (!state.account_token.copy()) return false;
  auto engine = state.history_engine.lock();
  // The remaining conditions are decided by first_usage_hour from the weekly setting and now; its
  // error becomes the history's message.
  auto due = first_usage_hour(*engine, weekly, now);
  if (!due) return std::unexpected(due.error().message());
  return *due;
}

std::expected<std::optional<Config>, std::string> answer_usage_prompt(AppState& state, std::int64_t now,
                                                                      bool share) {
  {
    // The Asked stamp is written, and the engine lock released, before the configuration is
    // locked, so even a declined answer or a failed save is recorded and the question is not asked
    // again.
    auto engine = state.history_engine.lock();
    if (auto stamped = write_stamp(engine->database, StampKind::Asked, now); !stamped) {
      return std::unexpected(stamped.error().message());
    }
  }
  // A declined answer leaves the configuration untouched and answers an empty optional.
  if (!share) return std::optional<Config>{};
  auto config = state.config.lock();
  const bool before = config->send_usage_weekly;
  config->send_usage_weekly = true;
  // The save runs under the configuration lock, so the file and the memory copy are not out of
  // step between the change and a rollback.
  if (auto saved = save_config(*config, state.config_path); !saved) {
    // The user is told the agreement could not be kept: it must not take
    // effect anyway.
    config->send_usage_weekly = before;
    return std::unexpected(saved.error().message);
  }
  return std::optional<Config>{*config};
}

std::expected<std::uint64_t, UsageServiceError> upload_usage(const UsageApp& app) {
  AppState& state = *app.state;
  const std::string token = token_or_empty(state);
  std::vector<UsageDay> days;
  {
    auto engine = state.history_engine.lock();
    // The report is built from the clock's current time.
    auto report = usage_report(*engine, unsigned_now(now_of(app)));
    if (!report) return std::unexpected(logged_unknown(app, report.error()));
    days = std::move(*report);
  }
  // The engine lock has been released by now, so no lock is held while the request travels.
  auto answer = post(app, kUsagePath, usage_upload_body(days, token));
  if (!answer) return std::unexpected(std::move(answer.error()));
  const auto held = count_at(*answer, "days");
  // Only a usable count leads to stamping; for example {"days":"3"} gives "unknown" and the Sent
  // stamp stays as it was.
  if (!held) return std::unexpected(UsageServiceError{std::string(kUnknownCode)});
  {
    auto engine = state.history_engine.lock();
    // The clock is read again, so the stamp records the time the answer arrived.
    if (auto stamped = write_stamp(engine->database, StampKind::Sent, now_of(app)); !stamped) {
      return std::unexpected(logged_unknown(app, stamped.error()));
    }
  }
  return *held;
}

void send_weekly_usage(const UsageApp& app) {
  AppState& state = *app.state;
  if (!state.config.lock()->send_usage_weekly) return;
  if (!state.account_token.copy()) return;
  std::optional<std::int64_t> sent;
  {
    auto engine = state.history_engine.lock();
    auto stamp = read_stamp(engine->database, StampKind::Sent);
    // A read failure is logged and returns before any attempt is recorded, so the next call tries
    // again.
    if (!stamp) {
      log_line(app, "usage statistics: " + stamp.error().message());
      return;
    }
    sent = *stamp;
  }
  const std::int64_t now = now_of(app);
  {
    auto attempt = state.last_usage_attempt.lock();
    // Signed differences: a stamp in the future also counts as recent.
    if (sent && sat_sub(now, *sent) < kWeeklyUsageMs) return;
    // The attempt is recorded under the lock before uploading, so other callers within the hour
    // return even while this upload runs or after it fails.
    if (*attempt && sat_sub(now, **attempt) < kUsageRetryMs) return;
    *attempt = now;
  }
  if (auto uploaded = upload_usage(app); !uploaded) {
    log_line(app, "weekly usage statistics not sent: " + uploaded.error().code);
  }
}

std::expected<std::uint64_t, UsageServiceError> delete_sent_usage(const UsageApp& app) {
  AppState& state = *app.state;
  // The request carries only the token.
  auto answer = post(app, kUsageDeletePath, Json{{"token", token_or_empty(state)}});
  if (!answer) return std::unexpected(std::move(answer.error()));
  const auto deleted = count_at(*answer, "deleted");
  if (!deleted) return std::unexpected(UsageServiceError{std::string(kUnknownCode)});
  {
    auto engine = state.history_engine.lock();
    // Writing nullopt clears the Sent stamp, so usage_stats then shows sent_at as null.
    if (auto cleared = write_stamp(engine->database, StampKind::Sent, std::nullopt); !cleared) {
      return std::unexpected(logged_unknown(app, cleared.error()));
    }
  }
  return *deleted;
}

}  // namespace tavo
