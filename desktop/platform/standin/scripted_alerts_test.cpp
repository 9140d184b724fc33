/*
 * Scripted alerts are checked on and off the main thread, under an injected failure, and when
 * written to a stream and announced. Each test reads the kept alerts, the violations and the
 * output.
 */
#include "desktop/platform/standin/scripted_alerts.h"

#include <gtest/gtest.h>

#include <thread>

#include "desktop/platform/standin/queue_main_loop.h"

namespace tavo {
namespace {

// Each test gets a fresh recorder, loop and alerts, and the test body runs on the thread that the
// loop accepts as main, so no violation is expected there.
class AlertsTest : public ::testing::Test {
 protected:
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  std::shared_ptr<QueueMainLoop> loop_ = std::make_shared<QueueMainLoop>(recorder_);
  ScriptedAlerts alerts_{recorder_, loop_};
};

TEST_F(AlertsTest, AnAlertOnTheMainThreadIsKeptAndAnsweredAsScripted) {
  EXPECT_TRUE(alerts_.show_alert("Tavo can’t start", "why", {"OK"}));
  // A queued false answer picks the second button, so the next alert answers false.
  alerts_.answer_next(false);
  EXPECT_FALSE(alerts_.show_alert("Move?", "text", {"Move", "Keep"}));
  EXPECT_TRUE(alerts_.show_alert("Again", "", {"Move", "Keep"}));  // queue used up: first button
  ASSERT_EQ(alerts_.shown().size(), 3u);
  EXPECT_EQ(alerts_.shown()[0], (ShownAlert{"Tavo can’t start", "why", {"OK"}}));
  EXPECT_TRUE(recorder_->violations().empty());
}

TEST_F(AlertsTest, AnAlertOffTheMainThreadShowsNothingAndIsReported) {
  bool answer = true;
  // A call from another thread returns false, is reported, and keeps nothing.
  std::thread([&] { answer = alerts_.show_alert("m", "i", {"OK"}); }).join();
  EXPECT_FALSE(answer);
  EXPECT_TRUE(alerts_.shown().empty());
  EXPECT_EQ(recorder_->violations(), (std::vector<std::string>{"alerts.show_alert called off the main thread"}));
}

TEST_F(AlertsTest, AnInjectedFailureShowsNothing) {
  // The single counted failure is used by this call, and nothing is kept.
  recorder_->fail("alerts.show_alert", 1);
  EXPECT_FALSE(alerts_.show_alert("m", "i", {"OK"}));
  EXPECT_TRUE(alerts_.shown().empty());
}

TEST_F(AlertsTest, AShownAlertIsWrittenOutAndAnnouncedToTheDriver) {
  // A temporary file stands in for the standard error stream so its text can be read back.
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  std::vector<nlohmann::ordered_json> announced;
  alerts_.print_to(out);
  alerts_.set_announcer([&](const nlohmann::ordered_json& m) { announced.push_back(m); });
  EXPECT_TRUE(alerts_.show_alert("Tavo can’t start", "disk full\n\nTavo keeps its history in /x.", {"OK"}));
  recorder_->fail("alerts.show_alert", 1);
  // The failed alert is neither written nor announced, so only the first one appears below.
  EXPECT_FALSE(alerts_.show_alert("not shown", "", {"OK"}));

  std::rewind(out);
  std::string written(4096, '\0');
  // The string is trimmed to the number of bytes actually read.
  written.resize(std::fread(written.data(), 1, written.size(), out));
  std::fclose(out);
  EXPECT_EQ(written, "tavo: alert: Tavo can’t start\ndisk full\n\nTavo keeps its history in /x.\n");
  ASSERT_EQ(announced.size(), 1u);
  // ordered_json keeps keys in insertion order, and dump escapes the newlines while leaving the
  // UTF-8 apostrophe as it is.
  EXPECT_EQ(announced[0].dump(),
            R"({"type":"alert","message":"Tavo can’t start","informative":"disk full\n\nTavo keeps its history in /x.","buttons":["OK"]})");
}

}  // namespace
}  // namespace tavo
