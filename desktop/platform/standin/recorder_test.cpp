#include "desktop/platform/standin/recorder.h"

#include <gtest/gtest.h>

#include <thread>

#include "desktop/platform/standin/queue_main_loop.h"

namespace tavo {
namespace {

// With a count of 2, should_fail answers true twice and then false. Without a count the failure
// keeps answering true until heal clears it, and an op never failed answers false.
TEST(Recorder, CountedFailuresRunOutAndStandingOnesLastUntilHealed) {
  Recorder r;
  r.fail("pasteboard.set_string", 2);
  r.fail("workspace.activate");
  EXPECT_TRUE(r.should_fail("pasteboard.set_string"));
  EXPECT_TRUE(r.should_fail("pasteboard.set_string"));
  EXPECT_FALSE(r.should_fail("pasteboard.set_string"));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(r.should_fail("workspace.activate"));
  EXPECT_FALSE(r.should_fail("workspace.app_path"));
  r.heal("workspace.activate");
  EXPECT_FALSE(r.should_fail("workspace.activate"));
}

TEST(Recorder, KeepsCallsInOrderAndDropsTheOldestBeyondItsCapacity) {
  // Capacity 3: the fourth record pushes out "a.one", so only the last three calls remain and
  // ops("a.") returns just the remaining "a." ones.
  Recorder r(3);
  r.record("a.one");
  r.record("b.two", "x");
  r.record("a.three");
  r.record("a.four");
  EXPECT_EQ(r.ops(), (std::vector<std::string>{"b.two", "a.three", "a.four"}));
  EXPECT_EQ(r.ops("a."), (std::vector<std::string>{"a.three", "a.four"}));
  EXPECT_EQ(r.calls("b.two").at(0).detail, "x");
  EXPECT_EQ(r.count("a.four"), 1u);
}

TEST(Recorder, ReportsAMainThreadOnlyCallFromAnotherThread) {
  auto r = std::make_shared<Recorder>();
  QueueMainLoop loop(r);
  EXPECT_TRUE(r->require_main(loop, "alerts.show_alert"));
  // The check passes on the test's own thread, but on a fresh thread it answers false and adds one
  // violation message naming the op.
  std::thread([&] { EXPECT_FALSE(r->require_main(loop, "workspace.frontmost_app")); }).join();
  EXPECT_EQ(r->violations(), (std::vector<std::string>{"workspace.frontmost_app called off the main thread"}));
}

}  // namespace
}  // namespace tavo
