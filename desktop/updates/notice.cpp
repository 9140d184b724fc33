/*
 * Works out which update notice to show and sends it to the windows as JSON. notice_for holds the
 * rule on plain values, with no shared state. evaluate_notice copies the stored policy, the
 * snooze, the newest known version and the running version out of the application, then passes
 * them to notice_for with the clock's time. snooze_update_notice writes the snooze time first and
 * then evaluates, so the notice it returns and sends already takes that snooze into account.
 */
#include "desktop/updates/notice.h"

#include "core/text.h"
#include "desktop/state/semver.h"

namespace tavo {

// kNone returns early, so its object holds only "stage". The other stages add version and reason
// after stage, and ordered_json keeps that order when the object is dumped.
nlohmann::ordered_json notice_json(const UpdateNotice& notice) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  switch (notice.stage) {
    case NoticeStage::kNone:
      out["stage"] = "none";
      return out;
    case NoticeStage::kRecommended:
      out["stage"] = "recommended";
      break;
    case NoticeStage::kRequired:
      out["stage"] = "required";
      break;
  }
  out["version"] = notice.version;
  out["reason"] = notice.reason;
  return out;
}

UpdateNotice notice_for(const Policy& policy, std::optional<std::int64_t> snoozed_at,
                        const std::optional<std::string>& newest_known, std::string_view running_version,
                        std::int64_t now_ms) {
  // The length is checked before parsing. "1.4.0-" plus 34 letters is 40 bytes and is parsed; one
  // letter more gives a 41-byte value and no notice.
  if (!policy.min_version || policy.min_version->size() > kMaxMinVersionBytes) return {};
  const auto minimum = parse_semver(*policy.min_version);
  const auto running = parse_semver(running_version);
  // A minimum or running version that does not parse gives no notice at all, not a recommendation.
  // The tests show "1.4" and "v1.4.0" as minimums that do not parse.
  if (!minimum || !running) return {};
  // Only a running version strictly below the minimum goes on. An equal version counts as
  // supported.
  if (compare_semver(*running, *minimum) != std::strong_ordering::less) return {};

  UpdateNotice notice;
  notice.version = *policy.min_version;
  // The cut counts characters, not bytes: 299 letters followed by "éx" keeps the "é" and drops the
  // "x".
  notice.reason = std::string(text::take_chars(policy.reason, kNoticeReasonChars));

  // Required only once an update that reaches the minimum is known: until
  // then there is nothing the user could install.
  const auto newest = newest_known ? parse_semver(*newest_known) : std::nullopt;
  // All of these must hold: the newest version parses, it is not below the minimum, and
  // required_from is set and not after now. A required_from equal to now_ms counts as come.
  if (newest && compare_semver(*newest, *minimum) != std::strong_ordering::less && policy.required_from &&
      *policy.required_from <= now_ms) {
    notice.stage = NoticeStage::kRequired;
    return notice;
  }
  // Unsigned, so a snooze "in the future" (the clock went back) counts as
  // long past.
  if (snoozed_at && static_cast<std::uint64_t>(now_ms) - static_cast<std::uint64_t>(*snoozed_at) <
                        static_cast<std::uint64_t>(kSnoozeMs)) {
    // Example: a snooze 86,399,999 ms ago gives 86,399,999 < 86,400,000, so no notice. A snooze
    // exactly 86,400,000 ms ago no longer hides the recommendation.
    return {};
  }
  notice.stage = NoticeStage::kRecommended;
  return notice;
}

// Each piece of state is copied on its own, so no two locks are held together.
UpdateNotice evaluate_notice(const UpdatesApp& app) {
  AppState& state = *app.state;
  const NoticeState stored = state.notice_state.copy();
  std::optional<std::string> newest;
  // A pending update's version is used even when it is below the found version, so it can turn a
  // required notice back into none.
  if (const auto pending = state.pending_update.copy()) newest = pending->version;
  else newest = state.found_version.copy();
  return notice_for(stored.policy, stored.snoozed_at, newest, app.settings->version_text,
                    app.platform.clock->now_ms());
}

void emit_update_notice(const UpdatesApp& app, const UpdateNotice& notice) {
  app.send(kUpdateNoticeEvent, notice_json(notice));
}

UpdateNotice snooze_update_notice(const UpdatesApp& app) {
  const std::int64_t now = app.platform.clock->now_ms();
  // The snooze is stored before evaluate_notice reads the notice state. A required notice ignores
  // the snooze and is still returned and sent as required.
  app.state->notice_state.lock()->snoozed_at = now;
  const UpdateNotice notice = evaluate_notice(app);
  emit_update_notice(app, notice);
  return notice;
}

}  // namespace tavo
