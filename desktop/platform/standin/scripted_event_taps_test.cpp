/*
 * These tests cover delivery order and dropping, switching taps off and on, release, permission
 * and injected creation failure. Each tap's callback logs its name with " key" or " off" into
 * heard_.
 */
#include "desktop/platform/standin/scripted_event_taps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/platform/standin/manual_clock.h"

namespace tavo {
namespace {

class ScriptedEventTapsTest : public ::testing::Test {
 protected:
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(recorder_);
  std::shared_ptr<ScriptedEventTaps> taps_ = std::make_shared<ScriptedEventTaps>(recorder_, clock_);
  std::vector<std::string> heard_;

  // The callback answers with drop. On failure the helper returns nullptr so the test can report
  // and go on.
  std::unique_ptr<KeyTap> tap(const std::string& name, KeyTapOptions options, bool drop) {
    auto made = taps_->create_key_tap(options, [this, name, drop](const KeyEvent& e) {
      heard_.push_back(name + (e.type == KeyEventType::TapDisabled ? " off" : " key"));
      return drop;
    });
    EXPECT_TRUE(made.has_value());
    return made ? std::move(*made) : nullptr;
  }
};

TEST_F(ScriptedEventTapsTest, KeysReachHeadTapsFirstAndAnActiveTapCanDropThem) {
  auto listener = tap("listener", {.listen_only = true, .at_head = false}, /*drop=*/true);
  auto guard = tap("guard", {.listen_only = false, .at_head = true}, /*drop=*/false);
  EXPECT_FALSE(taps_->key_down(ScriptedEventTaps::physical_key(kKeyCodeV)));
  // The guard at the head hears first. The listener answers true but cannot drop, so key_down
  // answers false.
  EXPECT_EQ(heard_, (std::vector<std::string>{"guard key", "listener key"})) << "a listener cannot drop";

  heard_.clear();
  // The dropper is made after the guard, so within the head group it hears second and its drop
  // stops delivery before the listener.
  auto dropper = tap("dropper", {.listen_only = false, .at_head = true}, /*drop=*/true);
  EXPECT_TRUE(taps_->key_down(ScriptedEventTaps::physical_key(kKeyCodeV)));
  EXPECT_EQ(heard_, (std::vector<std::string>{"guard key", "dropper key"}));
  // The first tap made was the listen-only tail one.
  EXPECT_EQ(recorder_->calls("event_taps.create_key_tap").front().detail, "listen tail");
}

TEST_F(ScriptedEventTapsTest, ASwitchedOffTapHearsNothingUntilItRunsAgainAndAReleasedOneNeverAgain) {
  auto listener = tap("listener", {}, false);
  taps_->disable_taps();
  // The tap is told once that it was switched off.
  EXPECT_EQ(heard_, std::vector<std::string>{"listener off"});
  taps_->key_down(ScriptedEventTaps::physical_key(kKeyCodeC));
  // A switched-off tap hears no key.
  EXPECT_EQ(heard_.size(), 1u);

  clock_->set_auto_advance(true);
  // run_for switches the tap on again before it sleeps.
  listener->run_for(1000);
  taps_->key_down(ScriptedEventTaps::physical_key(kKeyCodeC));
  EXPECT_EQ(heard_.back(), "listener key");

  // Destroying the tap releases its entry, so later keys reach no one.
  listener.reset();
  EXPECT_EQ(taps_->tap_count(), 0u);
  taps_->key_down(ScriptedEventTaps::physical_key(kKeyCodeC));
  EXPECT_EQ(heard_.size(), 2u);
}

TEST_F(ScriptedEventTapsTest, PermissionAndTapCreationFollowTheScript) {
  EXPECT_TRUE(taps_->can_listen());
  taps_->set_listen_access(false);
  EXPECT_FALSE(taps_->can_listen());
  recorder_->fail("event_taps.create_key_tap", 1);
  // The single counted failure refuses one creation, and the next one succeeds.
  EXPECT_FALSE(taps_->create_key_tap({}, [](const KeyEvent&) { return false; }).has_value());
  EXPECT_TRUE(taps_->create_key_tap({}, [](const KeyEvent&) { return false; }).has_value());
}

}  // namespace
}  // namespace tavo
