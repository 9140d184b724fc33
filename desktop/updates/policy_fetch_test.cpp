/*
 * Runs fetch_update_policy against the fixture's loopback server. It checks what is stored, sent
 * and announced, that every failing answer leaves the state, the file and the events unchanged,
 * the size limit on the answer, and the policy thread's timing on the fake clock.
 */
#include "desktop/updates/policy_fetch.h"

#include <gtest/gtest.h>

#include <thread>

#include "desktop/updates/notice.h"
#include "desktop/updates/policy.h"
#include "desktop/updates/testing/updates_fixture.h"
#include "desktop/updates/update_check.h"

namespace tavo {
namespace {

using test_support::LoopbackReply;
using test_support::read_file;
using test_support::write_file;

class PolicyFetch : public test_support::UpdatesFixture {
 protected:
  std::filesystem::path policy_file() const { return data_dir() / kPolicyFileName; }
};

TEST_F(PolicyFetch, AFetchedPolicyIsStoredUsedAndAnnounced) {
  // Blanks around the object and the unknown "extra" key are accepted. The stored "old" file
  // should be replaced by the compact stored form.
  set_policy_reply(LoopbackReply{.body = R"( {"min_version":"1.3.0","reason":"ok","extra":[1]} )"});
  write_file(policy_file(), "old");
  fetch_update_policy(updates());
  EXPECT_EQ(read_file(policy_file()), R"({"min_version":"1.3.0","required_from":null,"reason":"ok"})");
  EXPECT_EQ(state_->notice_state.copy().policy, (Policy{"1.3.0", std::nullopt, "ok"}));
  // The running version 1.3.2 is not below 1.3.0, so the announced notice is none.
  EXPECT_EQ(events(kUpdateNoticeEvent), std::vector{nlohmann::ordered_json::parse(R"({"stage":"none"})")});
  const auto request = server_.requests().at(0);
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/v1/update-policy?platform=macos");
  EXPECT_EQ(request.headers.at("x-tavo-version"), "1.3.2");
  EXPECT_EQ(request.headers.at("x-tavo-platform"), "macos");
  // No notice: no update check.
  EXPECT_EQ(server_.request_count("/stable/latest.json"), 0u);
}

TEST_F(PolicyFetch, ANoticeWithNothingPendingChecksEvenWithChecksOff) {
  // The check_updates setting is switched off to show that a policy notice checks anyway.
  state_->config.lock()->check_updates = false;
  set_policy_reply(LoopbackReply{.body = R"({"min_version":"1.4.0","required_from":1,"reason":"Security"})"});
  offer_good("1.4.0");
  fetch_update_policy(updates());
  EXPECT_EQ(server_.request_count("/stable/latest.json"), 1u);
  // The test expects this check to leave last_update_check at 0.
  EXPECT_EQ(state_->last_update_check.load(), 0);
  const auto notices = events(kUpdateNoticeEvent);
  ASSERT_EQ(notices.size(), 2u);  // the check's, then the fetch's own
  // required_from 1 is long past, and the check found 1.4.0, which reaches the minimum, so the
  // notice is required.
  EXPECT_EQ(notices.back().dump(), R"({"stage":"required","version":"1.4.0","reason":"Security"})");

  // With the update pending, the next fetch does not check again.
  fetch_update_policy(updates());
  // The offered update is now pending, so the notice no longer triggers a check.
  EXPECT_EQ(server_.request_count("/stable/latest.json"), 1u);
}

TEST_F(PolicyFetch, FailuresKeepEverythingAsItWas) {
  const Policy before{"1.4.0", std::nullopt, "kept"};
  state_->notice_state.lock()->policy = before;
  write_file(policy_file(), "stored");
  // Each reply fails in its own way: a null reason, a repeated key, a fractional required_from,
  // status 500, and text after the object.
  for (const LoopbackReply& reply : {LoopbackReply{.body = R"({"reason":null})"},
                                     LoopbackReply{.body = R"({"reason":"a","reason":"b"})"},
                                     LoopbackReply{.body = R"({"required_from":1.5})"},
                                     LoopbackReply{.status = 500, .reason = "Oops", .body = "{}"},
                                     LoopbackReply{.body = "{} trailing"}}) {
    set_policy_reply(reply);
    fetch_update_policy(updates());
  }
  EXPECT_EQ(state_->notice_state.copy().policy, before);
  EXPECT_EQ(read_file(policy_file()), "stored");
  EXPECT_TRUE(events(kUpdateNoticeEvent).empty());
}

TEST_F(PolicyFetch, AnAnswerOfOneMebibyteIsReadAndALongerOneIsNot) {
  // The policy, padded to the given length with leading blanks.
  const auto padded = [](std::size_t length) {
    const std::string policy = R"({"min_version":"1.3.0","reason":"ok"})";
    // The total length is exact. For example, (1 << 20) + 1 gives 1,048,577 bytes, one byte over
    // the limit the test expects.
    return std::string(length - policy.size(), ' ') + policy;
  };
  set_policy_reply(LoopbackReply{.body = padded((1 << 20) + 1)});
  fetch_update_policy(updates());
  // The answer that was too long changed nothing: no policy, no file, no event.
  EXPECT_EQ(state_->notice_state.copy().policy, Policy{});
  EXPECT_FALSE(std::filesystem::exists(policy_file()));
  EXPECT_TRUE(events(kUpdateNoticeEvent).empty());

  set_policy_reply(LoopbackReply{.body = padded(1 << 20)});
  fetch_update_policy(updates());
  EXPECT_EQ(state_->notice_state.copy().policy, (Policy{"1.3.0", std::nullopt, "ok"}));
  EXPECT_TRUE(std::filesystem::exists(policy_file()));
}

TEST_F(PolicyFetch, TheThreadWaitsThenFetchesEverySixHours) {
  // With no stored policy the notice is none, so the fixture's default delay of 30,000 ms applies.
  // A 1.4.0 minimum above the running version gives 0.
  EXPECT_EQ(policy_first_delay_ms(updates()), 30'000);
  state_->notice_state.lock()->policy = Policy{"1.4.0", std::nullopt, ""};
  EXPECT_EQ(policy_first_delay_ms(updates()), 0);
  state_->notice_state.lock()->policy = Policy{};

  std::stop_source stop;
  std::thread thread([app = updates(), token = stop.get_token()] { run_update_policy(app, 30'000, token); });
  // Waits until the thread sleeps on the fake clock, so the following advances are measured from
  // that sleep.
  ASSERT_TRUE(s_.clock->await_waiters(1));
  s_.clock->advance(29'999);
  EXPECT_EQ(server_.request_count("/v1/update-policy"), 0u);
  // 29,999 + 1 = 30,000 ms reaches the first delay. The call returns once the thread is sleeping
  // again, which is after the fetch ended.
  advance_to_wake(1);  // the fetch has ended: the thread sleeps again
  EXPECT_EQ(server_.request_count("/v1/update-policy"), 1u);
  // 21,599,999 + 1 = 21,600,000 ms, six hours counted from the end of the first fetch.
  s_.clock->advance(21'599'999);
  EXPECT_EQ(server_.request_count("/v1/update-policy"), 1u);
  advance_to_wake(1);
  EXPECT_EQ(server_.request_count("/v1/update-policy"), 2u);
  stop.request_stop();
  thread.join();
}

}  // namespace
}  // namespace tavo
