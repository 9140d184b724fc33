#include "desktop/app/run.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "desktop/state/context.h"
#include "desktop/app/setup.h"
#include "desktop/ui/shortcut.h"
#include "desktop/state/temp_dir_for_tests.h"
#include "desktop/platform/standin/standin_native_windows.h"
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
    native = std::make_shared<StandinNativeWindows>(standin.recorder, standin.main_loop, windows);
    standin.platform.native_windows = native;
    // With input monitoring the copy-key listener turns once a second, so
    // the threads end soon after they are asked to.
    standin.permissions->set_input_monitoring(true);
    shell = std::make_shared<StandinShell>(
        StandinShellOptions{standin.recorder, standin.main_loop, windows, -1, false});
  }
  // Ends the background threads setup started and waits until they left,
  // so none outlives the test's services.
  ~Standin() {
    threads->request_stop();
    for (int i = 0; i < 2000 && threads->live.load() > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  RunOptions options() const { return RunOptions{standin.platform, shell, {}, threads}; }
  StandinPlatform standin;
  std::shared_ptr<StandinWindowService> windows;
  std::shared_ptr<StandinNativeWindows> native;
  std::shared_ptr<StandinShell> shell;
  std::shared_ptr<BackgroundThreads> threads = std::make_shared<BackgroundThreads>();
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
  const int status = run(s.options());
  outside.join();
  EXPECT_EQ(status, 0);
  const auto popup = s.windows->info("popup");
  ASSERT_TRUE(popup);
  EXPECT_EQ(popup->page, "index.html");
  EXPECT_FALSE(popup->visible);
  EXPECT_EQ(popup->width, 860);
  EXPECT_EQ(popup->height, 560);
  // The panel entry's attributes reach the window as the driver sees it,
  // and its effects the native window.
  const auto described = s.windows->describe("popup");
  EXPECT_EQ(described["transparent"], true);
  EXPECT_EQ(described["decorations"], false);
  EXPECT_EQ(described["resizable"], false);
  EXPECT_EQ(described["always_on_top"], true);
  EXPECT_EQ(described["visible_on_all_workspaces"], true);
  EXPECT_EQ(described["skip_taskbar"], true);
  EXPECT_EQ(described["shadow"], false);
  const auto native = s.native->record("popup");
  ASSERT_TRUE(native);
  EXPECT_EQ(native->style.material, WindowMaterial::kGlass);
  EXPECT_EQ(native->style.corner_radius, 24);
  EXPECT_TRUE(native->style.stays_active);
  // Setup ran: the data folder exists.
  EXPECT_TRUE(std::filesystem::is_directory(home.path() / "Library/Application Support/ch.delmora.tavo"));
  const auto schemes = s.standin.recorder->calls("shell.register_scheme");
  ASSERT_EQ(schemes.size(), 2u);
  EXPECT_EQ(schemes[0].detail, "appicon");
  EXPECT_EQ(schemes[1].detail, "clipimage");
  EXPECT_TRUE(s.standin.recorder->violations().empty());
}

bool emitted(const Recorder& recorder, std::string_view event) {
  for (const auto& call : recorder.calls("shell.emit")) {
    if (call.detail == event) return true;
  }
  return false;
}

TEST(Run, SetupStartsTheThreadsAndTheShortcutShowsThePanel) {
  TempDir home;
  Standin s(home);
  RunOptions options = s.options();
  std::thread outside([&] {
    // Setup has run once the menu-bar icon exists (the threads start next).
    ASSERT_TRUE(eventually([&] { return s.standin.tray->has_icon("main"); }));
    ASSERT_TRUE(eventually([&] { return s.threads->live.load() >= 3; }));

    // A copy in another application lands in the history and the pages
    // hear of it.
    s.standin.workspace->set_frontmost(RunningApp{.name = "Notes", .bundle = "com.example.notes", .pid = 42});
    s.standin.pasteboard->copy_text_from_other_app("copied elsewhere");
    EXPECT_TRUE(eventually([&] { return emitted(*s.standin.recorder, "tavo://changed"); }));

    // The history shortcut shows the panel and tells it.
    const auto shortcut = parse_shortcut("Super+Alt+KeyX");
    ASSERT_TRUE(shortcut);
    EXPECT_TRUE(s.standin.hotkeys->press(*shortcut));
    EXPECT_TRUE(eventually([&] {
      const auto popup = s.windows->info("popup");
      return popup && popup->visible;
    }));
    EXPECT_TRUE(eventually([&] { return emitted(*s.standin.recorder, "tavo://shown"); }));
    (void)s.standin.main_loop->request_exit(0);
  });
  const int status = run(options);
  outside.join();
  EXPECT_EQ(status, 0);
  // The first run: the shortcut is held, the icon exists, nothing crashed:
  // the settings window does not open at start.
  EXPECT_FALSE(s.windows->exists("settings"));
  EXPECT_TRUE(s.native->record("popup").has_value());
  EXPECT_EQ(s.native->record("popup")->class_name, kPanelClassName);
  EXPECT_TRUE(s.standin.recorder->violations().empty());

  // The copy was stored: the next start finds it in the history.
  s.threads->request_stop();
  for (int i = 0; i < 500 && s.threads->live.load() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(s.threads->live.load(), 0);
  Platform platform = s.standin.platform;
  auto again = setup_folders_and_history(platform, SetupOptions{.process_hooks = false});
  ASSERT_TRUE(again);
  bool found = false;
  for (const Clip& clip : again->history.engine.clips) {
    if (clip.text == "copied elsewhere") {
      found = true;
      EXPECT_EQ(clip.source_bundle, "com.example.notes");
    }
  }
  EXPECT_TRUE(found);
}

// Runs the program until setup is over, then ends it.
int run_through_setup(Standin& s) {
  std::thread outside([&] {
    EXPECT_TRUE(eventually([&] { return s.threads->live.load() >= 3; }));
    (void)s.standin.main_loop->request_exit(0);
  });
  const int status = run(s.options());
  outside.join();
  return status;
}

TEST(Run, AfterACrashTheSettingsOpenAtStartUnlessAMoveIsOffered) {
  for (const bool from_disk_image : {false, true}) {
    TempDir home;
    Standin s(home);
    const auto data = home.path() / "Library/Application Support/ch.delmora.tavo";
    std::filesystem::create_directories(data);
    std::ofstream(data / "crashed").put('\n');
    if (from_disk_image) {
      s.standin.volumes->add_mount("/Volumes/Tavo", true, true);
      s.standin.paths->set_executable_path("/Volumes/Tavo/Tavo.app/Contents/MacOS/tavo");
    }
    ASSERT_TRUE(s.standin.login_items->enable());
    EXPECT_EQ(run_through_setup(s), 0);
    // Launch at login is renewed only when no move is offered.
    EXPECT_EQ(s.standin.recorder->count("login_items.enable"), from_disk_image ? 1u : 2u);
    if (from_disk_image) {
      // The offer comes first: neither the settings nor the prompt now.
      EXPECT_FALSE(s.windows->exists("settings"));
      EXPECT_EQ(s.standin.permissions->accessibility_prompts(), 0);
    } else {
      ASSERT_TRUE(s.windows->exists("settings"));
      EXPECT_EQ(s.windows->info("settings")->page, "settings.html#general");
      EXPECT_EQ(s.standin.permissions->accessibility_prompts(), 1);
    }
  }
}

std::size_t emitted_count(const Recorder& recorder, std::string_view event) {
  std::size_t n = 0;
  for (const auto& call : recorder.calls("shell.emit")) n += call.detail == event;
  return n;
}

TEST(Run, QuittingLeavesEveryCopyInTheDatabaseFileItself) {
  TempDir home;
  Standin s(home);
  const auto data = home.path() / "Library/Application Support/ch.delmora.tavo";
  std::thread outside([&] {
    ASSERT_TRUE(eventually([&] { return s.threads->live.load() >= 3; }));
    for (int i = 0; i < 5; ++i) {
      const std::size_t before = emitted_count(*s.standin.recorder, "tavo://changed");
      s.standin.pasteboard->copy_text_from_other_app("copy number " + std::to_string(i));
      EXPECT_TRUE(eventually([&] { return emitted_count(*s.standin.recorder, "tavo://changed") > before; }));
    }
    (void)s.standin.main_loop->request_exit(0);
  });
  EXPECT_EQ(run(s.options()), 0);
  outside.join();

  // The log was emptied into the file and the connection closed; the
  // threads that write were told to stop before.
  const auto wal = data / "tavo.db-wal";
  EXPECT_TRUE(!std::filesystem::exists(wal) || std::filesystem::file_size(wal) == 0);
  EXPECT_FALSE(s.threads->running.load());

  // The file alone holds the five copies.
  std::filesystem::remove(wal);
  std::filesystem::remove(data / "tavo.db-shm");
  Platform platform = s.standin.platform;
  auto again = setup_folders_and_history(platform, SetupOptions{.process_hooks = false});
  ASSERT_TRUE(again);
  std::vector<std::string> texts;
  for (const Clip& clip : again->history.engine.clips) texts.push_back(clip.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"copy number 4", "copy number 3", "copy number 2", "copy number 1",
                                             "copy number 0"}));
}

}  // namespace
}  // namespace tavo
