/*
 * Tests that spawned tasks run on pool threads, that wait_idle also waits for tasks spawned by
 * tasks, that a task may capture move-only values, and that an injected spawn failure drops the
 * task unrun.
 */
#include "desktop/platform/standin/pool_task_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace tavo {
namespace {

TEST(PoolTaskRuntime, TasksRunOffTheCallingThreadAndWaitIdleSeesThemAndTheirChildrenEnd) {
  auto recorder = std::make_shared<Recorder>();
  PoolTaskRuntime tasks(recorder, 3);
  std::atomic<int> ran{0};
  std::atomic<int> on_caller{0};
  const auto caller = std::this_thread::get_id();
  for (int i = 0; i < 50; ++i) {
    // Each of the 50 tasks spawns one child, which gives 100 runs and 100 recorded spawns.
    ASSERT_TRUE(tasks.spawn([&] {
      ++ran;
      if (std::this_thread::get_id() == caller) ++on_caller;
      (void)tasks.spawn([&] { ++ran; });
    }).has_value());
  }
  ASSERT_TRUE(tasks.wait_idle());
  EXPECT_EQ(ran, 100);
  EXPECT_EQ(on_caller, 0);
  EXPECT_EQ(recorder->count("tasks.spawn"), 100u);
}

TEST(PoolTaskRuntime, TasksMayOwnWhatOnlyMoves) {
  PoolTaskRuntime tasks(std::make_shared<Recorder>(), 1);
  auto value = std::make_unique<int>(5);
  std::atomic<int> seen{0};
  ASSERT_TRUE(tasks.spawn([v = std::move(value), &seen] { seen = *v; }).has_value());
  ASSERT_TRUE(tasks.wait_idle());
  EXPECT_EQ(seen, 5);
}

TEST(PoolTaskRuntime, AnInjectedFailureDropsTheTaskUnrun) {
  auto recorder = std::make_shared<Recorder>();
  PoolTaskRuntime tasks(recorder, 1);
  // Arms a single failure, so only the next spawn is refused.
  recorder->fail("tasks.spawn", 1);
  std::atomic<int> ran{0};
  EXPECT_FALSE(tasks.spawn([&] { ++ran; }).has_value());
  // The refused task was never counted as outstanding, so the runtime is already idle.
  ASSERT_TRUE(tasks.wait_idle());
  EXPECT_EQ(ran, 0);
}

}  // namespace
}  // namespace tavo
