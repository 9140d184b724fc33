#pragma once
// The whole stand-in platform in one call: every service built, wired to one
// Recorder and one main loop, and handed out twice: as the Platform the
// program uses, and as the concrete stand-ins a test drives (copy from
// another application, set the frontmost application, advance the clock,
// answer an alert, make an operation fail).
//
// Ownership: the members are shared; the services live as long as anything
// holds them. A test should let background work end (wait_idle, no thread
// left sleeping on the manual clock) before the last holder goes.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "desktop/platform/platform.h"
#include "desktop/platform/standin/home_paths.h"
#include "desktop/platform/standin/scripted_event_taps.h"
#include "desktop/platform/standin/keychain.h"
#include "desktop/platform/standin/launch_agent_login_items.h"
#include "desktop/platform/standin/library_image_codec.h"
#include "desktop/platform/standin/manual_clock.h"
#include "desktop/platform/standin/memory_pasteboard.h"
#include "desktop/platform/standin/pool_task_runtime.h"
#include "desktop/platform/standin/queue_main_loop.h"
#include "desktop/platform/standin/recording_key_poster.h"
#include "desktop/platform/standin/recording_opener.h"
#include "desktop/platform/standin/recorder.h"
#include "desktop/platform/standin/scripted_alerts.h"
#include "desktop/platform/standin/scripted_hotkeys.h"
#include "desktop/platform/standin/scripted_permissions.h"
#include "desktop/platform/standin/scripted_screens.h"
#include "desktop/platform/standin/scripted_volumes.h"
#include "desktop/platform/standin/scripted_workspace.h"
#include "desktop/platform/standin/standin_tray.h"
#include "desktop/platform/standin/standin_app_bundle.h"
#include "desktop/platform/standin/home_trash.h"
#include "desktop/platform/standin/scripted_code_signing.h"
#include "desktop/platform/standin/scripted_translocation.h"
#include "desktop/platform/standin/standin_tools.h"

namespace tavo {

struct StandinOptions {
  // The application identifier that names the data and cache folders.
  std::string identifier = "ch.delmora.tavo";
  // True for tests (time moves only by hand); false when a person runs the
  // program on the stand-in (the system's clocks).
  bool manual_clock = true;
  std::size_t task_threads = 2;
  // Where the stand-in Keychain keeps its items; empty means
  // "$HOME/Library/Keychains/tavo-standin" (no Keychain without a HOME).
  std::filesystem::path keychain_folder;
  // The launch agent's name: its Label and "<name>.plist".
  std::string login_item_name = "Tavo";
};

struct StandinPlatform {
  // Declared so that the loop (whose tasks may wake clock waiters) goes
  // before the clock, and everything before the recorder.
  std::shared_ptr<Recorder> recorder;
  std::shared_ptr<ManualClock> clock;  // null with the system's clocks
  std::shared_ptr<QueueMainLoop> main_loop;
  std::shared_ptr<PoolTaskRuntime> tasks;
  std::shared_ptr<HomePaths> paths;
  std::shared_ptr<ScriptedVolumes> volumes;
  std::shared_ptr<ScriptedAlerts> alerts;
  std::shared_ptr<MemoryPasteboard> pasteboard;
  std::shared_ptr<ScriptedWorkspace> workspace;
  std::shared_ptr<LibraryImageCodec> image_codec;
  std::shared_ptr<StandinKeychain> keychain;  // null without a folder
  std::shared_ptr<ScriptedEventTaps> event_taps;
  std::shared_ptr<RecordingKeyPoster> key_poster;
  std::shared_ptr<ScriptedHotkeys> hotkeys;
  std::shared_ptr<ScriptedPermissions> permissions;
  std::shared_ptr<ScriptedAccessibility> accessibility;
  std::shared_ptr<StandinTray> tray;
  std::shared_ptr<ScriptedScreens> screens;
  std::shared_ptr<RecordingOpener> opener;
  std::shared_ptr<StandinAppBundle> app_bundle;
  std::shared_ptr<LaunchAgentLoginItems> login_items;
  std::shared_ptr<ScriptedTranslocation> translocation;
  std::shared_ptr<StandinTools> tools;
  std::shared_ptr<ScriptedCodeSigning> code_signing;
  std::shared_ptr<HomeTrash> trash;

  // The same services as the program sees them. The services of later
  // work are left null until their stand-ins exist; so are the windows and
  // their native objects (standin_windows.h, standin_native_windows.h),
  // which whoever builds the shell builds with it.
  Platform platform;
};

StandinPlatform make_standin_platform(StandinOptions options = {});

}  // namespace tavo
