#include "desktop/app/run.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "desktop/app/context.h"
#include "desktop/app/temp_dir_for_tests.h"
#include "desktop/platform/standin/single_instance.h"
#include "desktop/platform/standin/standin_platform.h"
#include "desktop/platform/standin/standin_shell.h"

namespace tavo {
namespace {

using test_support::TempDir;

struct Standin {
  explicit Standin(const TempDir& home) {
    ::setenv("HOME", home.path().c_str(), 1);
    StandinOptions options;
    options.manual_clock = false;
    standin = make_standin_platform(options);
    windows = std::make_shared<StandinWindowService>(standin.recorder, standin.main_loop, "http://tavo.localhost/");
    standin.platform.windows = windows;
    shell = std::make_shared<StandinShell>(
        StandinShellOptions{standin.recorder, standin.main_loop, windows, -1, false});
  }
  StandinPlatform standin;
  std::shared_ptr<StandinWindowService> windows;
  std::shared_ptr<StandinShell> shell;
};

template <class F>
bool eventually(F ready) {
  for (int i = 0; i < 500; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(Run, WindowEventsHideThePanelAndEndTheDockIcon) {
  TempDir home;
  Standin s(home);
  App app{s.standin.platform, s.shell, std::make_shared<const AppContext>(generated_context(embedded_page_table())),
          std::make_shared<StateRegistry>()};
  const WindowEntry* panel = app.context->window("popup");
  ASSERT_TRUE(s.windows->create(window_spec_of(*panel, std::nullopt)));
  ASSERT_TRUE(s.windows->show("popup"));
  ASSERT_TRUE(s.windows->create(WindowSpec{.label = "viewer", .page = "viewer.html"}));

  on_window_event(app, "popup", WindowEvent::kFocused);
  EXPECT_TRUE(s.windows->info("popup")->visible);
  on_window_event(app, "popup", WindowEvent::kBlurred);
  EXPECT_FALSE(s.windows->info("popup")->visible);
  EXPECT_FALSE(s.windows->info("viewer")->visible);

  on_run_event(app, {}, RunEvent::kReopen);
  ASSERT_TRUE(s.windows->exists("settings"));
  EXPECT_EQ(s.windows->info("settings")->page, "settings.html#");
  EXPECT_EQ(s.standin.recorder->calls("shell.set_activation_policy").back().detail, "regular");
  on_run_event(app, {}, RunEvent::kReady);
  ASSERT_TRUE(s.windows->close("settings"));
  on_window_event(app, "settings", WindowEvent::kDestroyed);
  EXPECT_EQ(s.standin.recorder->calls("shell.set_activation_policy").back().detail, "accessory");
  on_window_event(app, "settings", WindowEvent::kBlurred);
  EXPECT_EQ(s.standin.recorder->count("shell.set_activation_policy"), 2u);
  EXPECT_TRUE(s.standin.recorder->violations().empty());
}

TEST(Run, StartsWithAHiddenPanelAndHandsASecondLaunchToTheRunningOne) {
  TempDir home;
  Standin s(home);
  std::thread outside([&] {
    ASSERT_TRUE(eventually([&] { return s.windows->exists("popup"); }));
    // A second launch for the same user and home hands over and ends.
    SingleInstance second;
    EXPECT_EQ(second.claim(std::string(kAppIdentifier) + "\n" + home.path().string(), {{"--x"}, "/"}, nullptr),
              InstanceRole::kHandedOver);
    EXPECT_TRUE(eventually([&] { return s.windows->exists("settings"); }));
    (void)s.standin.main_loop->request_exit(0);
  });
  const int status = run(RunOptions{s.standin.platform, s.shell, {}});
  outside.join();
  EXPECT_EQ(status, 0);
  const auto popup = s.windows->info("popup");
  ASSERT_TRUE(popup);
  EXPECT_EQ(popup->page, "index.html");
  EXPECT_FALSE(popup->visible);
  EXPECT_EQ(popup->width, 860);
  // Setup ran: the data folder exists.
  EXPECT_TRUE(std::filesystem::is_directory(home.path() / "Library/Application Support/ch.delmora.tavo"));
  const auto schemes = s.standin.recorder->calls("shell.register_scheme");
  ASSERT_EQ(schemes.size(), 2u);
  EXPECT_EQ(schemes[0].detail, "appicon");
  EXPECT_EQ(schemes[1].detail, "clipimage");
  EXPECT_TRUE(s.standin.recorder->violations().empty());
}

}  // namespace
}  // namespace tavo
