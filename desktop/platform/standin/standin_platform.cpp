#include "desktop/platform/standin/standin_platform.h"

#include <cstdlib>

#include "desktop/platform/standin/system_clock.h"

namespace tavo {

StandinPlatform make_standin_platform(StandinOptions options) {
  StandinPlatform s;
  s.recorder = std::make_shared<Recorder>();
  std::shared_ptr<Clock> clock;
  // Only a manual clock is exposed on s.clock for tests to advance. Otherwise s.clock stays empty,
  // and the system clock reaches only the platform and the event taps.
  if (options.manual_clock) {
    s.clock = std::make_shared<ManualClock>(s.recorder);
    clock = s.clock;
  } else {
    clock = std::make_shared<SystemClock>();
  }
  s.main_loop = std::make_shared<QueueMainLoop>(s.recorder);
  s.tasks = std::make_shared<PoolTaskRuntime>(s.recorder, options.task_threads);
  s.paths = std::make_shared<HomePaths>(s.recorder, options.identifier);
  s.volumes = std::make_shared<ScriptedVolumes>(s.recorder);
  s.alerts = std::make_shared<ScriptedAlerts>(s.recorder, s.main_loop);
  s.pasteboard = std::make_shared<MemoryPasteboard>(s.recorder);
  s.workspace = std::make_shared<ScriptedWorkspace>(s.recorder, s.main_loop);
  s.image_codec = std::make_shared<LibraryImageCodec>(s.recorder);
  // The event taps get the same clock as the platform, so advancing a manual clock moves both.
  s.event_taps = std::make_shared<ScriptedEventTaps>(s.recorder, clock);
  std::filesystem::path keychain_folder = options.keychain_folder;
  // With no folder given, the keychain goes under $HOME/Library/Keychains/tavo-standin, but only
  // when HOME is set and absolute.
  if (keychain_folder.empty()) {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') keychain_folder = std::filesystem::path(home) / "Library/Keychains/tavo-standin";
  }
  s.key_poster = std::make_shared<RecordingKeyPoster>(s.recorder);
  s.hotkeys = std::make_shared<ScriptedHotkeys>(s.recorder, s.main_loop);
  s.permissions = std::make_shared<ScriptedPermissions>(s.recorder);
  s.accessibility = std::make_shared<ScriptedAccessibility>(s.recorder);
  s.tray = std::make_shared<StandinTray>(s.recorder, s.main_loop);
  s.screens = std::make_shared<ScriptedScreens>(s.recorder);
  s.opener = std::make_shared<RecordingOpener>(s.recorder);
  // The bundle and the login items share one paths object, so both derive from the same home
  // folder.
  s.app_bundle = std::make_shared<StandinAppBundle>(s.recorder, s.paths, s.main_loop);
  s.login_items = std::make_shared<LaunchAgentLoginItems>(s.recorder, s.paths, options.login_item_name);
  s.translocation = std::make_shared<ScriptedTranslocation>(s.recorder);
  s.tools = std::make_shared<StandinTools>(s.recorder);
  s.code_signing = std::make_shared<ScriptedCodeSigning>(s.recorder);
  s.trash = std::make_shared<HomeTrash>(s.recorder);
  // Without a folder the keychain stays null, and so does platform.keychain below.
  if (!keychain_folder.empty()) s.keychain = std::make_shared<StandinKeychain>(keychain_folder);

  // The local clock, the manual one or the system one, is what the platform receives.
  s.platform.clock = clock;
  s.platform.main_loop = s.main_loop;
  s.platform.tasks = s.tasks;
  s.platform.paths = s.paths;
  s.platform.volumes = s.volumes;
  s.platform.alerts = s.alerts;
  s.platform.pasteboard = s.pasteboard;
  s.platform.workspace = s.workspace;
  s.platform.image_codec = s.image_codec;
  s.platform.keychain = s.keychain;
  s.platform.event_taps = s.event_taps;
  s.platform.key_poster = s.key_poster;
  s.platform.hotkeys = s.hotkeys;
  s.platform.permissions = s.permissions;
  s.platform.accessibility = s.accessibility;
  s.platform.tray = s.tray;
  s.platform.screens = s.screens;
  s.platform.opener = s.opener;
  s.platform.app_bundle = s.app_bundle;
  s.platform.login_items = s.login_items;
  s.platform.translocation = s.translocation;
  s.platform.tools = s.tools;
  s.platform.code_signing = s.code_signing;
  s.platform.trash = s.trash;
  return s;
}

}  // namespace tavo
