/*
 * Tests the copy-key pieces from the bottom up: is_physical_copy_key's filter on single events,
 * stamp_copy_key's pairing of presses into double copies, copy_timing's choice between waiting,
 * appending and going on, and then CopyKeyListener on its own thread against scripted event taps
 * and a manual clock. The listener tests start the thread, wait with settled until it sleeps
 * again, and then advance the clock to end that sleep, so each turn of the loop is observed in
 * order. The last test holds the copy_key_state lock while the callback runs, to show that the
 * callback returns at once.
 */
#include "desktop/capture/copy_keys.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "desktop/capture/testing/watcher_fixture.h"

namespace tavo {
namespace {

using testing::eventually;

// Builds a key-down event that passes as typed on the hardware, so that each case below changes
// only the one field it tests.
KeyEvent key(std::int64_t code, std::uint64_t flags) { return ScriptedEventTaps::physical_key(code, flags); }

TEST(CopyKey, OnlyAPhysicalCommandCCounts) {
  struct Case {
    const char* what;
    KeyEvent event;
    bool counts;
  };
  // Each of these starts as a counting Command-C and breaks exactly one condition: the autorepeat
  // flag, a combined-session source, a source process id, or an event type other than key-down.
  KeyEvent repeat = key(kKeyCodeC, kEventFlagCommand);
  repeat.autorepeat = true;
  KeyEvent posted = key(kKeyCodeC, kEventFlagCommand);
  posted.source_state = kEventSourceCombinedSession;
  KeyEvent posted_as_hardware = key(kKeyCodeC, kEventFlagCommand);
  posted_as_hardware.source_pid = 4242;
  KeyEvent not_key_down = key(kKeyCodeC, kEventFlagCommand);
  not_key_down.type = KeyEventType::TapDisabled;
  const Case cases[] = {
      {"Command-C", key(kKeyCodeC, kEventFlagCommand), true},
      {"with Caps Lock", key(kKeyCodeC, kEventFlagCommand | kEventFlagCapsLock), true},
      {"with Fn", key(kKeyCodeC, kEventFlagCommand | kEventFlagFunction), true},
      {"Command-Shift-C", key(kKeyCodeC, kEventFlagCommand | kEventFlagShift), false},
      {"Command-Option-C", key(kKeyCodeC, kEventFlagCommand | kEventFlagOption), false},
      {"Control-Command-C", key(kKeyCodeC, kEventFlagCommand | kEventFlagControl), false},
      {"C alone", key(kKeyCodeC, 0), false},
      {"Command-V", key(kKeyCodeV, kEventFlagCommand), false},
      {"a held key's repeat", repeat, false},
      {"posted by a program", posted, false},
      {"posted with a process id", posted_as_hardware, false},
      {"not a key-down event", not_key_down, false},
  };
  // The case name is streamed into the failure message, so a failing row is identified by its
  // description.
  for (const Case& c : cases) EXPECT_EQ(is_physical_copy_key(c.event), c.counts) << c.what;
}

// Trace: at 1000 the first press is a single copy; 1400 - 1000 = 400 is not more than
// kDoubleCopyMs, so it pairs, moves to double_copy_ms and clears last_copy_ms; 1500 starts a new
// single copy and leaves the old double copy in place; 1600 pairs with 1500.
TEST(CopyKey, PressesWithin400MsPairUpAsDoubleCopies) {
  CopyKeyState keys;
  stamp_copy_key(keys, 1000);
  EXPECT_EQ(keys, (CopyKeyState{1000, std::nullopt}));
  stamp_copy_key(keys, 1400);  // exactly 400 ms later
  EXPECT_EQ(keys, (CopyKeyState{std::nullopt, 1400}));
  stamp_copy_key(keys, 1500);  // a third press starts a new single copy
  EXPECT_EQ(keys, (CopyKeyState{1500, 1400}));
  stamp_copy_key(keys, 1600);
  EXPECT_EQ(keys, (CopyKeyState{std::nullopt, 1600}));

  // 1401 - 1000 = 401 is one past the limit, so the second press replaces the first as a new
  // single copy.
  CopyKeyState apart;
  stamp_copy_key(apart, 1000);
  stamp_copy_key(apart, 1401);
  EXPECT_EQ(apart, (CopyKeyState{1401, std::nullopt}));

  // The later press still replaces the earlier one as last_copy_ms, as after any unpaired press.
  CopyKeyState back;  // the clock went back: the difference is huge
  stamp_copy_key(back, 5000);
  stamp_copy_key(back, 4900);
  EXPECT_EQ(back, (CopyKeyState{4900, std::nullopt}));
}

// Each row gives the state before, the time of the look, the answer and the state after, so the
// clearing of a used or stale double copy is checked with the answer. With now at 10'000, a single
// press 400 ms back may still get its partner, so Wait. A double copy 149 ms back is under
// kDoubleCopySettleMs, so Wait. From 150 to 600 ms it is an Append. At 601 ms it is past
// kDoubleCopyAppendMs, so the answer is Normal and the double copy is dropped. Stamps in the
// future are answered Normal.
TEST(CopyKey, TheWatchersTimingWaitsAppendsOrGoesOn) {
  struct Case {
    const char* what;
    CopyKeyState keys;
    std::uint64_t now;
    CopyTiming timing;
    CopyKeyState after;
  };
  const Case cases[] = {
      {"nothing pressed", {}, 10'000, CopyTiming::Normal, {}},
      {"single press 400 ms ago", {9600, {}}, 10'000, CopyTiming::Wait, {9600, {}}},
      {"single press 401 ms ago", {9599, {}}, 10'000, CopyTiming::Normal, {9599, {}}},
      {"double copy 149 ms ago", {{}, 9851}, 10'000, CopyTiming::Wait, {{}, 9851}},
      {"double copy 150 ms ago", {{}, 9850}, 10'000, CopyTiming::Append, {}},
      {"double copy 600 ms ago", {{}, 9400}, 10'000, CopyTiming::Append, {}},
      {"double copy 601 ms ago", {{}, 9399}, 10'000, CopyTiming::Normal, {}},
      {"old double copy, new single press", {9900, 9000}, 10'000, CopyTiming::Wait, {9900, {}}},
      {"double copy in the future", {{}, 10'100}, 10'000, CopyTiming::Normal, {}},
      {"single press in the future", {10'100, {}}, 10'000, CopyTiming::Normal, {10'100, {}}},
  };
  for (const Case& c : cases) {
    CopyKeyState keys = c.keys;
    EXPECT_EQ(copy_timing(keys, c.now), c.timing) << c.what;
    EXPECT_EQ(keys, c.after) << c.what;
  }
}

// Runs a CopyKeyListener on its own thread against the test platform's taps and manual clock; the
// destructor stops the thread, so a test that ends early on a failed ASSERT still joins it.
class CopyKeyListenerTest : public testing::WatcherTest {
 protected:
  ~CopyKeyListenerTest() override { stop(); }

  void start() {
    // The listener is built inside the thread and lives there; done_ is set only after run
    // returns, and stop waits on it.
    thread_ = std::thread([this] {
      CopyKeyListener listener(state_->fast_append_switch, state_, s_.event_taps, s_.clock);
      listener.run(running_);
      done_ = true;
    });
  }
  // Wakes the listener's sleeps until it has seen `running_` go off.
  void stop() {
    if (!thread_.joinable()) return;
    running_ = false;
    // An advance of kCopyKeysRetryMs is long enough to end any of the listener's pauses, so it
    // reaches its next look at running_. Repeating the advance covers a sleep that began after the
    // previous one.
    while (!done_) {
      s_.clock->advance(kCopyKeysRetryMs);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    thread_.join();
  }
  // Counts the recorded clock.sleep calls whose detail is the given length in milliseconds,
  // written as text.
  std::size_t sleeps(std::string_view ms) {
    std::size_t n = 0;
    for (const auto& call : s_.recorder->calls("clock.sleep")) n += call.detail == ms;
    return n;
  }
  std::size_t taps() { return s_.event_taps->tap_count(); }
  // `reached` holds and the listener sleeps again, so that the next advance
  // of the clock ends that sleep.
  bool settled(const std::function<bool()>& reached) {
    return eventually([&] { return reached() && s_.clock->waiters() >= 1; });
  }

  std::atomic<bool> running_{true};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Walks the listener through switch off, on, a pair of presses, a tap the system disabled, off
// again and on again, advancing the clock one turn after each change so the loop sees it.
TEST_F(CopyKeyListenerTest, ATapListensOnlyWhileFastAppendIsOnAndStampsPhysicalCopies) {
  state_->fast_append_switch->store(false);
  start();
  // With the switch off, the first turn is a kCopyKeysIdleMs pause, and no tap is made.
  ASSERT_TRUE(settled([&] { return sleeps("1000") >= 1; }));
  EXPECT_EQ(s_.recorder->count("event_taps.create_key_tap"), 0u);

  state_->fast_append_switch->store(true);
  s_.clock->advance(1000);
  ASSERT_TRUE(settled([&] { return taps() == 1; }));
  EXPECT_EQ(s_.recorder->calls("event_taps.create_key_tap").back().detail, "listen tail");

  // The manual clock does not move between the presses, so both carry the same time; the second
  // press, 0 ms after the first, makes a double copy.
  const auto pressed_at = static_cast<std::uint64_t>(s_.clock->now_ms());
  EXPECT_FALSE(s_.event_taps->key_down(key(kKeyCodeC, kEventFlagCommand))) << "a listener never drops a key";
  // Command-Shift-C between the two is ignored: it neither stamps nor breaks the pair.
  EXPECT_FALSE(s_.event_taps->key_down(key(kKeyCodeC, kEventFlagCommand | kEventFlagShift)));
  EXPECT_EQ(state_->copy_key_state.copy(), (CopyKeyState{pressed_at, std::nullopt}));
  EXPECT_FALSE(s_.event_taps->key_down(key(kKeyCodeC, kEventFlagCommand)));
  EXPECT_EQ(state_->copy_key_state.copy(), (CopyKeyState{std::nullopt, pressed_at}));

  // The system switches the tap off; the next turn switches it on again.
  s_.event_taps->disable_taps();
  // disable_taps turns the tap off as the system would. The listener only finds out at the end of
  // its current one-second turn, hence the advance.
  EXPECT_EQ(s_.event_taps->enabled_count(), 0u);
  s_.clock->advance(1000);
  ASSERT_TRUE(settled([&] { return s_.event_taps->enabled_count() == 1; }));

  // With fast append off, the tap is released at the end of the turn, not just left disabled.
  state_->fast_append_switch->store(false);
  s_.clock->advance(1000);
  ASSERT_TRUE(settled([&] { return taps() == 0; }));
  s_.event_taps->key_down(key(kKeyCodeC, kEventFlagCommand));
  EXPECT_EQ(state_->copy_key_state.copy(), (CopyKeyState{std::nullopt, pressed_at})) << "released taps hear nothing";

  state_->fast_append_switch->store(true);
  s_.clock->advance(1000);
  ASSERT_TRUE(settled([&] { return taps() == 1; }));
  // Turning the switch on again creates a new tap rather than reusing the released one.
  EXPECT_EQ(s_.recorder->count("event_taps.create_key_tap"), 2u);
}

// A missing Input Monitoring grant and a failed tap creation both lead to the kCopyKeysRetryMs
// pause. Only the third turn, with access granted and creation working, gets a tap.
TEST_F(CopyKeyListenerTest, WithoutInputMonitoringOrATapItTriesAgainEveryTenSeconds) {
  state_->fast_append_switch->store(true);
  s_.event_taps->set_listen_access(false);
  start();
  ASSERT_TRUE(settled([&] { return sleeps("10000") >= 1; }));
  EXPECT_EQ(s_.recorder->count("event_taps.create_key_tap"), 0u);

  s_.event_taps->set_listen_access(true);
  // Access is now granted, but the next tap creation is made to fail, so the second turn still
  // ends in the 10 s pause.
  s_.recorder->fail("event_taps.create_key_tap", 1);
  s_.clock->advance(10'000);
  ASSERT_TRUE(settled([&] { return sleeps("10000") >= 2; }));
  EXPECT_EQ(taps(), 0u);

  s_.clock->advance(10'000);
  ASSERT_TRUE(settled([&] { return taps() == 1; }));
}

// The async task runs the callback while this thread holds the lock. A callback that waited for
// the lock would not be ready within the 5 s bound, because the lock is released only after the
// check.
TEST(CopyKeyCallback, APressThatMeetsTheLockHeldIsNotStampedAndNeverWaits) {
  test_support::TempDir tmp;
  auto state = testing::make_capture_state(tmp / "images");
  auto recorder = std::make_shared<Recorder>();
  ManualClock clock(recorder);
  {
    auto held = state->copy_key_state.lock();
    auto pressed = std::async(std::launch::async,
                              [&] { return on_copy_key(*state, clock, key(kKeyCodeC, kEventFlagCommand)); });
    ASSERT_EQ(pressed.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(pressed.get());
  }
  // Once the lock is free, the skipped press has left no stamp, and the next press lands as a
  // single copy at the clock's current time.
  EXPECT_EQ(state->copy_key_state.copy(), CopyKeyState{});
  on_copy_key(*state, clock, key(kKeyCodeC, kEventFlagCommand));
  EXPECT_EQ(state->copy_key_state.copy().last_copy_ms, static_cast<std::uint64_t>(clock.now_ms()));
}

}  // namespace
}  // namespace tavo
