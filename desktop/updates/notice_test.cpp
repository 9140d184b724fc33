/*
 * Tests the notice rule with a table of inputs at one fixed time, and checks how the reason is cut
 * and how the JSON is laid out. It then runs snooze and evaluation through the updates fixture,
 * which supplies shared state, a fake clock and a record of the events sent.
 */
#include "desktop/updates/notice.h"

#include <gtest/gtest.h>

#include "desktop/updates/testing/updates_fixture.h"

namespace tavo {
namespace {

// Every time in the table is set relative to this fixed "now".
constexpr std::int64_t kNowMs = 1'700'000'000'000;

// Builds a policy with its members in the order min_version, required_from, reason. The reason
// defaults to "Old" because the table only checks stages.
Policy policy(std::optional<std::string> min, std::optional<std::int64_t> required_from, std::string reason = "Old") {
  return Policy{std::move(min), required_from, std::move(reason)};
}

TEST(Notice, StagesFollowThePolicyTheNewestVersionAndTheSnooze) {
  const NoticeStage none = NoticeStage::kNone, rec = NoticeStage::kRecommended, req = NoticeStage::kRequired;
  // The boundary cases are paired. A required_from equal to now counts and one ms later does not.
  // A snooze 86,399,999 ms old still hides the notice and one 86,400,000 ms old does not. A
  // 40-byte minimum is parsed and a 41-byte one gives none.
  const struct {
    const char* name;
    Policy policy;
    std::optional<std::int64_t> snoozed_at;
    std::optional<std::string> newest;
    std::string running;
    NoticeStage stage;
  } cases[] = {
      {"empty policy", Policy{}, {}, {}, "1.3.2", none},
      {"supported", policy("1.3.2", kNowMs - 1), {}, "1.4.0", "1.3.2", none},
      {"below, nothing known", policy("1.4.0", kNowMs - 1), {}, {}, "1.3.2", rec},
      {"below, newer known, required", policy("1.4.0", kNowMs), {}, "1.4.1", "1.3.2", req},
      {"required ignores the snooze", policy("1.4.0", kNowMs), kNowMs, "1.4.1", "1.3.2", req},
      {"required not yet", policy("1.4.0", kNowMs + 1), {}, "1.4.1", "1.3.2", rec},
      {"no required_from", policy("1.4.0", {}), {}, "1.4.1", "1.3.2", rec},
      {"known update below the minimum", policy("1.4.0", kNowMs - 1), {}, "1.3.9", "1.3.2", rec},
      {"known update not a version", policy("1.4.0", kNowMs - 1), {}, "soon", "1.3.2", rec},
      {"snoozed", policy("1.4.0", kNowMs - 1), kNowMs - 86'399'999, {}, "1.3.2", none},
      {"snooze over", policy("1.4.0", kNowMs - 1), kNowMs - 86'400'000, {}, "1.3.2", rec},
      {"snooze in the future", policy("1.4.0", {}), kNowMs + 1, {}, "1.3.2", rec},
      {"two components", policy("1.4", {}), {}, {}, "1.3.2", none},
      {"leading v", policy("v1.4.0", {}), {}, {}, "1.3.2", none},
      {"release above its candidate", policy("1.4.0-rc.1", {}), {}, {}, "1.4.0", none},
      {"candidate below its release", policy("1.4.0", {}), {}, {}, "1.4.0-rc.1", rec},
      {"40 bytes", policy("1.4.0-" + std::string(34, 'a'), {}), {}, {}, "1.3.2", rec},
      {"41 bytes", policy("1.4.0-" + std::string(35, 'a'), {}), {}, {}, "1.3.2", none},
  };
  // The case name goes into the failure message, so a failing row can be told apart from the rest.
  for (const auto& c : cases) {
    EXPECT_EQ(notice_for(c.policy, c.snoozed_at, c.newest, c.running, kNowMs).stage, c.stage) << c.name;
  }
}

TEST(Notice, TheReasonIsCutTo300CharactersAndTheJsonKeepsItsOrder) {
  // 299 single-byte letters, then "é" and "x", make 301 characters. Cutting to 300 keeps "é" whole
  // and drops "x".
  const std::string reason = std::string(299, 'r') + "éx";
  const UpdateNotice notice = notice_for(policy("1.4.0", {}, reason), {}, {}, "1.3.2", kNowMs);
  EXPECT_EQ(notice.reason, std::string(299, 'r') + "é");
  EXPECT_EQ(notice.version, "1.4.0");
  // The dump shows the member order stage, version, reason, and shows that the none stage carries
  // no version or reason.
  EXPECT_EQ(notice_json(UpdateNotice{NoticeStage::kRequired, "1.4.0", "r"}).dump(),
            R"({"stage":"required","version":"1.4.0","reason":"r"})");
  EXPECT_EQ(notice_json(UpdateNotice{}).dump(), R"({"stage":"none"})");
}

// The fixture provides state_, the fake clock s_.clock, updates() and events(), the record of sent
// events.
class NoticeSnooze : public test_support::UpdatesFixture {};

TEST_F(NoticeSnooze, ASnoozeHidesARecommendationForADayButNotARequirement) {
  // required_from has passed, but no update reaching 1.4.0 is known yet, so the stage is only
  // recommended.
  state_->notice_state.lock()->policy = policy("1.4.0", kNow - 1, "Security fix");
  EXPECT_EQ(evaluate_notice(updates()).stage, NoticeStage::kRecommended);

  // The snooze returns none and sends exactly one event, a none notice.
  EXPECT_EQ(snooze_update_notice(updates()).stage, NoticeStage::kNone);
  EXPECT_EQ(events(kUpdateNoticeEvent), std::vector{nlohmann::ordered_json::parse(R"({"stage":"none"})")});
  // 86,399,999 ms after the snooze the notice is still hidden; one more ms brings the
  // recommendation back.
  s_.clock->advance(86'399'999);
  EXPECT_EQ(evaluate_notice(updates()).stage, NoticeStage::kNone);
  s_.clock->advance(1);
  EXPECT_EQ(evaluate_notice(updates()).stage, NoticeStage::kRecommended);

  // The found version (from an earlier run) makes it required: no snooze.
  state_->found_version.replace("1.4.1");
  // 1.4.1 reaches the minimum and required_from has passed, so the notice is required even though
  // a snooze was just made.
  EXPECT_EQ(snooze_update_notice(updates()),
            (UpdateNotice{NoticeStage::kRequired, "1.4.0", "Security fix"}));
  // A pending update goes before the found version.
  state_->pending_update.replace(PendingUpdate{"1.3.9", std::nullopt, "", ""});
  // The pending 1.3.9 takes the place of the found 1.4.1 and is below 1.4.0. The stage falls back
  // to the snoozed recommendation, which is none.
  EXPECT_EQ(evaluate_notice(updates()).stage, NoticeStage::kNone);
}

}  // namespace
}  // namespace tavo
