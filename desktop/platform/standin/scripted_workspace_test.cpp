/*
 * Exercises ScriptedWorkspace with a Recorder and a QueueMainLoop that share one recorder, so
 * main-thread violations and injected failures from the workspace land where the tests read them.
 * The tests cover the main-thread rule for frontmost_app and activate, and reaching the workspace
 * from another thread through call_on_main. They also cover activation by process id, lookup of
 * installed apps by bundle identifier in any letter case, failures injected one call at a time,
 * and the scripted appearance and system version.
 */
#include "desktop/platform/standin/scripted_workspace.h"

#include <gtest/gtest.h>

#include <thread>

#include "desktop/platform/standin/manual_clock.h"
#include "desktop/platform/standin/queue_main_loop.h"

namespace tavo {
namespace {

const RunningApp kTerminal{"Terminal", "com.apple.Terminal", 101, ActivationPolicy::Regular};
const RunningApp kSafari{"Safari", "com.apple.Safari", 102, ActivationPolicy::Regular};
// A background app with neither a name nor a bundle identifier; app_with_pid and running_apps
// below still include it.
const RunningApp kHelper{std::nullopt, std::nullopt, 103, ActivationPolicy::Accessory};

class WorkspaceTest : public ::testing::Test {
 protected:
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  std::shared_ptr<QueueMainLoop> loop_ = std::make_shared<QueueMainLoop>(recorder_);
  // The fixture's own thread is the one the workspace accepts as main; calls from any std::thread
  // spawned below count as off the main thread.
  ScriptedWorkspace ws_{recorder_, loop_};
};

TEST_F(WorkspaceTest, FrontmostAppIsAnsweredOnTheMainThreadOnly) {
  ws_.set_frontmost(kTerminal);
  EXPECT_EQ(ws_.frontmost_app(), kTerminal);
  // Seeded with a real app so the assertion below proves the off-main call replaced it with
  // nothing rather than leaving it untouched.
  std::optional<RunningApp> off_main = kSafari;
  std::thread([&] { off_main = ws_.frontmost_app(); }).join();
  EXPECT_EQ(off_main, std::nullopt);
  EXPECT_EQ(recorder_->violations(),
            (std::vector<std::string>{"workspace.frontmost_app called off the main thread"}));
}

TEST_F(WorkspaceTest, AnotherThreadAsksForTheFrontmostAppThroughTheMainLoop) {
  ManualClock clock(recorder_);
  ws_.set_frontmost(kSafari);
  std::optional<std::optional<RunningApp>> answer;
  // The watcher blocks inside call_on_main until the main loop runs the posted job.
  // await_waiters(1) confirms it is waiting on the clock before the test drains the loop on its
  // own thread, which delivers kSafari with no violation.
  std::thread watcher([&] { answer = call_on_main(*loop_, clock, [&] { return ws_.frontmost_app(); }, 300); });
  ASSERT_TRUE(clock.await_waiters(1));
  loop_->run_pending();
  watcher.join();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, kSafari);
  EXPECT_TRUE(recorder_->violations().empty());
}

TEST_F(WorkspaceTest, ActivatingARunningAppBringsItToTheFront) {
  ws_.set_running({kTerminal, kSafari, kHelper});
  ws_.set_frontmost(kTerminal);
  EXPECT_TRUE(ws_.activate(102));
  EXPECT_EQ(ws_.current_frontmost(), kSafari);
  EXPECT_FALSE(ws_.activate(999));  // has quit
  EXPECT_EQ(ws_.current_frontmost(), kSafari);
  // Preset to true so the EXPECT_FALSE shows activate answered false off the main thread; the
  // frontmost app stays Safari.
  bool off_main = true;
  std::thread([&] { off_main = ws_.activate(101); }).join();
  EXPECT_FALSE(off_main);
  EXPECT_EQ(ws_.current_frontmost(), kSafari);
  EXPECT_EQ(ws_.app_with_pid(103), kHelper);
  EXPECT_EQ(ws_.running_apps().size(), 3u);
}

TEST_F(WorkspaceTest, InstalledAppsHaveAPathANameAndAnIcon) {
  ws_.install({"com.bitwarden.desktop", "/Applications/Bitwarden.app", std::nullopt, Bytes{1, 2, 3}});
  ws_.install({"org.example.named", "/Applications/Named.app", "Named", std::nullopt});
  EXPECT_EQ(ws_.app_path("com.bitwarden.desktop"), std::filesystem::path("/Applications/Bitwarden.app"));
  EXPECT_EQ(ws_.app_path("com.example.missing"), std::nullopt);
  // With no name given, display_name falls back to the last component of the path, the folder name
  // with its .app suffix.
  EXPECT_EQ(ws_.display_name("/Applications/Bitwarden.app"), "Bitwarden.app");
  EXPECT_EQ(ws_.display_name("/Applications/Named.app"), "Named");
  // A name set later overrides the installed one, even one that is only a suffix.
  ws_.set_display_name("/Applications/Named.app", ".app");
  EXPECT_EQ(ws_.display_name("/Applications/Named.app"), ".app");
  EXPECT_EQ(ws_.icon_png("/Applications/Bitwarden.app", 64), (Bytes{1, 2, 3}));
  EXPECT_EQ(ws_.icon_png("/Applications/Named.app", 64), std::nullopt);
  ws_.uninstall("com.bitwarden.desktop");
  EXPECT_EQ(ws_.app_path("com.bitwarden.desktop"), std::nullopt);
}

TEST_F(WorkspaceTest, BundleIdentifiersMatchInAnyLetterCase) {
  ws_.install({"com.apple.Safari", "/Applications/Safari.app", std::nullopt, std::nullopt});
  for (std::string_view asked : {"com.apple.Safari", "com.apple.safari", "COM.APPLE.SAFARI"}) {
    EXPECT_EQ(ws_.app_path(asked), std::filesystem::path("/Applications/Safari.app")) << asked;
  }
  EXPECT_EQ(ws_.app_path("com.apple.safari2"), std::nullopt);
  EXPECT_EQ(ws_.app_path("com.apple.safar"), std::nullopt);
  // Installing under a differently cased identifier replaces the earlier entry rather than adding
  // a second, so a lookup in either case now finds the new path.
  ws_.install({"com.apple.safari", "/Applications/Other.app", std::nullopt, std::nullopt});  // the same one
  EXPECT_EQ(ws_.app_path("com.apple.Safari"), std::filesystem::path("/Applications/Other.app"));
  ws_.uninstall("COM.apple.safari");
  EXPECT_EQ(ws_.app_path("com.apple.safari"), std::nullopt);
}

TEST_F(WorkspaceTest, InjectedFailuresAnswerNothing) {
  ws_.set_running({kTerminal});
  ws_.set_frontmost(kTerminal);
  ws_.install({"com.apple.Terminal", "/Applications/Terminal.app", std::nullopt, Bytes{9}});
  for (const char* op : {"workspace.frontmost_app", "workspace.running_apps", "workspace.app_with_pid",
                         "workspace.activate", "workspace.app_path", "workspace.display_name",
                         "workspace.icon_png"}) {
    // Each listed operation fails exactly once; the last check shows frontmost_app answering
    // normally on its second call.
    recorder_->fail(op, 1);
  }
  EXPECT_EQ(ws_.frontmost_app(), std::nullopt);
  EXPECT_TRUE(ws_.running_apps().empty());
  EXPECT_EQ(ws_.app_with_pid(101), std::nullopt);
  EXPECT_FALSE(ws_.activate(101));
  EXPECT_EQ(ws_.app_path("com.apple.Terminal"), std::nullopt);
  EXPECT_EQ(ws_.display_name("/Applications/Terminal.app"), std::nullopt);
  EXPECT_EQ(ws_.icon_png("/Applications/Terminal.app", 64), std::nullopt);
  EXPECT_EQ(ws_.frontmost_app(), kTerminal);  // each failed once
}

TEST_F(WorkspaceTest, AppearanceAndSystemVersionAreScripted) {
  // Before any scripting, reduce_transparency answers false.
  EXPECT_FALSE(ws_.reduce_transparency());
  ws_.set_reduce_transparency(true);
  ws_.set_os_version({26, 0, 1});
  EXPECT_TRUE(ws_.reduce_transparency());
  EXPECT_EQ(ws_.os_version(), (OsVersion{26, 0, 1}));
}

}  // namespace
}  // namespace tavo
