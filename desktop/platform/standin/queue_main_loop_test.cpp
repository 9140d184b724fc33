/*
 * Tests how the loop hands the main thread to whoever runs it, how an ended loop refuses work,
 * when run_on_main_thread runs at once, and the order of tasks posted during a pass. It also
 * checks that injected failures drop tasks. CallOnMainTest drives call_on_main against a
 * ManualClock: the asker blocks on a 300 ms deadline, and the test either runs the queue, advances
 * the clock or discards the queue to decide how the wait ends.
 */
#include "desktop/platform/standin/queue_main_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "desktop/platform/standin/manual_clock.h"

namespace tavo {
namespace {

class MainLoopTest : public ::testing::Test {
 protected:
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  ManualClock clock_{recorder_};
  QueueMainLoop loop_{recorder_};
};

TEST_F(MainLoopTest, TheThreadThatRunsTheLoopIsTheMainThread) {
  EXPECT_TRUE(loop_.is_main_thread());  // the builder, until someone runs the loop
  std::atomic<bool> on_main{false};
  // The runner becomes the main thread as soon as run starts, and it answers the status that a
  // queued task requests.
  std::thread runner([&] { EXPECT_EQ(loop_.run(), 3); });
  ASSERT_TRUE(loop_.post([&] { on_main = loop_.is_main_thread(); }).has_value());
  ASSERT_TRUE(loop_.post([&] { (void)loop_.request_exit(3); }).has_value());
  runner.join();
  EXPECT_TRUE(on_main);
  // Once another thread has run the loop, the thread that built it no longer counts as main.
  EXPECT_FALSE(loop_.is_main_thread());
}

TEST_F(MainLoopTest, AnEndedLoopRefusesWorkAndDropsWhatWasLeft) {
  int ran = 0;
  ASSERT_TRUE(loop_.request_exit(0).has_value());
  ASSERT_TRUE(loop_.post([&] { ++ran; }).has_value());
  // Exit was already requested, so run returns at once and drops the queued task.
  EXPECT_EQ(loop_.run(), 0);
  EXPECT_EQ(ran, 0);
  EXPECT_FALSE(loop_.post([&] { ++ran; }).has_value());
  // After the loop has ended, exit requests are refused and the first status stays.
  EXPECT_FALSE(loop_.request_exit(1).has_value());
  EXPECT_EQ(loop_.exit_status(), 0);
}

TEST_F(MainLoopTest, RunOnMainThreadRunsAtOnceThereAndQueuesElsewhere) {
  int ran = 0;
  ASSERT_TRUE(loop_.run_on_main_thread([&] { ++ran; }).has_value());
  EXPECT_EQ(ran, 1);
  // Off the main thread, the task is queued rather than run.
  std::thread([&] { ASSERT_TRUE(loop_.run_on_main_thread([&] { ++ran; }).has_value()); }).join();
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(loop_.run_pending(), 1u);
  EXPECT_EQ(ran, 2);
}

TEST_F(MainLoopTest, TasksPostedWhileRunningPendingWorkRunInTheSamePass) {
  std::vector<int> order;
  ASSERT_TRUE(loop_.post([&] {
    order.push_back(1);
    (void)loop_.post([&] { order.push_back(3); });
  }).has_value());
  ASSERT_TRUE(loop_.post([&] { order.push_back(2); }).has_value());
  EXPECT_EQ(loop_.run_pending(), 3u);
  // The task posted by the first one goes behind the second, which was already queued.
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(MainLoopTest, InjectedFailuresDropTheTask) {
  // Each failure is armed once, so only the next call of each operation fails.
  recorder_->fail("main_loop.post", 1);
  recorder_->fail("main_loop.request_exit", 1);
  int ran = 0;
  EXPECT_FALSE(loop_.post([&] { ++ran; }).has_value());
  EXPECT_FALSE(loop_.request_exit(0).has_value());
  EXPECT_EQ(loop_.run_pending(), 0u);
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(loop_.exit_status(), std::nullopt);
}

// The watcher's question: ask the main thread, wait at most 300 ms.
class CallOnMainTest : public MainLoopTest {
 protected:
  void ask() {
    // call_on_main runs on its own thread because it blocks; waiting for one clock waiter makes
    // sure the deadline is set before the test advances the clock.
    asker_ = std::thread([this] {
      answer_ = call_on_main(loop_, clock_, [this] { ++asked_; return 42; }, 300);
      done_ = true;
    });
    ASSERT_TRUE(clock_.await_waiters(1));
  }
  void TearDown() override {
    if (asker_.joinable()) asker_.join();
  }

  std::thread asker_;
  std::optional<int> answer_;
  std::atomic<bool> done_{false};
  std::atomic<int> asked_{0};
};

TEST_F(CallOnMainTest, AnswerArrivesWhenTheMainThreadRunsInTime) {
  ask();
  // At 299 ms the deadline of 300 is not yet reached, so running the queue still delivers the
  // answer.
  clock_.advance(299);
  EXPECT_EQ(loop_.run_pending(), 1u);
  asker_.join();
  EXPECT_EQ(answer_, 42);
}

TEST_F(CallOnMainTest, NoAnswerByTheDeadlineGivesNothingAndTheLateAnswerIsDropped) {
  ask();
  clock_.advance(299);
  EXPECT_FALSE(done_);
  // Reaching exactly 300 ms ends the wait.
  clock_.advance(1);
  asker_.join();
  EXPECT_EQ(answer_, std::nullopt);
  EXPECT_EQ(loop_.run_pending(), 1u);  // the question still runs, for nobody
  EXPECT_EQ(asked_, 1);
  EXPECT_EQ(answer_, std::nullopt);
}

TEST_F(CallOnMainTest, ADroppedTaskEndsTheWaitAtOnce) {
  ask();
  // Dropping the queued question must wake the asker, since the clock never moves.
  loop_.discard_pending();
  asker_.join();
  EXPECT_EQ(answer_, std::nullopt);
  EXPECT_EQ(asked_, 0);
  EXPECT_EQ(clock_.monotonic_ms(), 0);  // no time had to pass
}

TEST_F(CallOnMainTest, ATaskThatCannotBePostedGivesNothingWithoutWaiting) {
  // With no count, every post fails, so call_on_main gives up before it ever waits on the clock.
  recorder_->fail("main_loop.post");
  std::thread([this] { answer_ = call_on_main(loop_, clock_, [] { return 1; }, 300); }).join();
  EXPECT_EQ(answer_, std::nullopt);
  EXPECT_EQ(recorder_->count("clock.wait_until"), 0u);
}

TEST_F(CallOnMainTest, OnTheMainThreadItselfTheQuestionRunsDirectly) {
  // The test thread built the loop and so counts as main; the question runs directly and nothing
  // is posted.
  EXPECT_EQ(call_on_main(loop_, clock_, [] { return 7; }, 300), 7);
  EXPECT_EQ(recorder_->count("main_loop.post"), 0u);
}

}  // namespace
}  // namespace tavo
