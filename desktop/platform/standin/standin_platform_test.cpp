#include "desktop/platform/standin/standin_platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/time.h"

namespace tavo {
namespace {

TEST(StandinPlatform, TheProgramAndTheTestSeeTheSameServicesAndOneRecord) {
  auto s = make_standin_platform();
  const Platform& p = s.platform;
  EXPECT_EQ(p.clock.get(), s.clock.get());
  EXPECT_EQ(p.main_loop.get(), s.main_loop.get());
  EXPECT_EQ(p.tasks.get(), s.tasks.get());
  EXPECT_EQ(p.paths.get(), s.paths.get());
  EXPECT_EQ(p.volumes.get(), s.volumes.get());
  EXPECT_EQ(p.alerts.get(), s.alerts.get());
  EXPECT_EQ(p.pasteboard.get(), s.pasteboard.get());
  EXPECT_EQ(p.workspace.get(), s.workspace.get());
  EXPECT_EQ(p.image_codec.get(), s.image_codec.get());
  EXPECT_EQ(p.keychain.get(), static_cast<Keychain*>(s.keychain.get()));

  p.pasteboard->clear();
  p.workspace->running_apps();
  p.clock->sleep_ms(0);
  EXPECT_EQ(s.recorder->ops(), (std::vector<std::string>{"pasteboard.clear", "workspace.running_apps", "clock.sleep"}));
}

TEST(StandinPlatform, ForAPersonTheClocksAreTheSystemsOwn) {
  auto s = make_standin_platform({.manual_clock = false});
  EXPECT_EQ(s.clock, nullptr);
  const auto now = unix_millis(std::chrono::system_clock::now());
  EXPECT_NEAR(static_cast<double>(s.platform.clock->now_ms()), static_cast<double>(now), 5000.0);
}

// A poller in the watcher's manner, written against the interfaces only:
// every 250 ms it looks at the change count and, when it moved, asks the main
// thread for the frontmost application with a 300 ms deadline.
TEST(StandinPlatform, ACopyInAnotherAppIsSeenWithItsSourceOnTheNextTick) {
  auto s = make_standin_platform();
  s.workspace->set_frontmost(RunningApp{"Notes", "com.apple.Notes", 42, ActivationPolicy::Regular});
  Platform p = s.platform;
  std::atomic<bool> stop{false};
  std::optional<std::string> source;
  std::thread watcher([&] {
    std::int64_t seen = p.pasteboard->change_count();
    while (!stop) {
      p.clock->sleep_ms(250);
      const auto count = p.pasteboard->change_count();
      if (count == seen) continue;
      seen = count;
      auto front = call_on_main(*p.main_loop, *p.clock, [&] { return p.workspace->frontmost_app(); }, 300);
      source = front && *front ? (*front)->bundle : std::nullopt;
      stop = true;
    }
  });
  ASSERT_TRUE(s.clock->await_waiters(1));  // asleep before the copy
  s.pasteboard->copy_text_from_other_app("from Notes");
  s.clock->advance(250);
  // The watcher now waits for the main thread, which answers in time.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (s.main_loop->pending() == 0 && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  s.main_loop->run_pending();
  watcher.join();
  EXPECT_EQ(source, "com.apple.Notes");
  EXPECT_TRUE(s.recorder->violations().empty());
}

}  // namespace
}  // namespace tavo
