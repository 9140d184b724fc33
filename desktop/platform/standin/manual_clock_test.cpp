/*
 * Drives the clock from the test thread against one sleeper or waiter thread. It checks that
 * blocked calls end only when time or a notification lets them, and that both readings move as
 * advance, set_now and auto-advance say.
 */
#include "desktop/platform/standin/manual_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/time.h"

namespace tavo {
namespace {

class ManualClockTest : public ::testing::Test {
 protected:
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  ManualClock clock_{recorder_};
};

TEST_F(ManualClockTest, SleepEndsOnlyOnceTheClockPassesItsEnd) {
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    clock_.sleep_ms(250);
    woke = true;
  });
  // Waiting for the sleeper to block first fixes its end at 250; had advance(249) come before it
  // read the time, its end would be 499.
  ASSERT_TRUE(clock_.await_waiters(1));
  clock_.advance(249);
  EXPECT_EQ(clock_.waiters(), 1u);  // still asleep: it only leaves once its end has come
  EXPECT_FALSE(woke);
  clock_.advance(1);
  sleeper.join();
  EXPECT_TRUE(woke);
  EXPECT_EQ(clock_.monotonic_ms(), 250);
  EXPECT_EQ(recorder_->calls("clock.sleep").at(0).detail, "250");
}

TEST_F(ManualClockTest, WallClockCanGoBackWhileTheMonotonicOneCannot) {
  const auto mono = clock_.monotonic_ms();
  clock_.set_now(1000);
  EXPECT_EQ(clock_.now_ms(), 1000);
  clock_.set_now(-5);  // before the epoch
  EXPECT_EQ(clock_.now_ms(), 0);
  EXPECT_EQ(clock_.monotonic_ms(), mono);
  // Set near the top, so that advance(100) would pass kMaxMillis; the next line checks that the
  // sum stops there.
  clock_.set_now(kMaxMillis - 10);
  clock_.advance(100);
  EXPECT_EQ(clock_.now_ms(), kMaxMillis);  // saturates
}

TEST_F(ManualClockTest, AutoAdvanceMakesSleepsMoveTheClockAndReturn) {
  clock_.set_auto_advance(true);
  const auto start = clock_.now_ms();
  clock_.sleep_ms(90);
  clock_.sleep_ms(10);
  EXPECT_EQ(clock_.now_ms(), start + 100);
  // The monotonic clock starts at 0 in each fixture, so two sleeps of 90 and 10 put it at 100.
  EXPECT_EQ(clock_.monotonic_ms(), 100);
}

TEST_F(ManualClockTest, WaitEndsWhenNotifiedAndReadyOrAtItsDeadline) {
  std::atomic<bool> flag{false};
  bool answered = false;
  std::thread waiter([&] { answered = clock_.wait_until(100, [&] { return flag.load(); }); });
  ASSERT_TRUE(clock_.await_waiters(1));
  // The wait only rechecks ready and loops, so the count stays at one.
  clock_.notify_waiters();  // not ready yet: keeps waiting
  EXPECT_EQ(clock_.waiters(), 1u);
  flag = true;
  clock_.notify_waiters();
  waiter.join();
  EXPECT_TRUE(answered);

  std::thread late([&] { answered = clock_.wait_until(100, [] { return false; }); });
  ASSERT_TRUE(clock_.await_waiters(1));
  // Notifications never moved time, so mono is still 0 and advance(100) meets the deadline
  // exactly, ending the wait with false.
  clock_.advance(100);
  late.join();
  EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace tavo
