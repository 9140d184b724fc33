#pragma once
// Everything the program asks of the operating system, one object per
// service. The program receives one Platform at start and keeps it for the
// life of the process; threads and tasks hold copies (the members are
// shared). On macOS each member is the system's service; here the stand-in
// of desktop/platform/standin/ fills it in.
//
// A member is null only while the service is not built yet; code that needs
// one may treat null as a programming error.

#include <memory>

#include "desktop/platform/alerts.h"
#include "desktop/platform/clock.h"
#include "desktop/platform/image_codec.h"
#include "desktop/platform/main_loop.h"
#include "desktop/platform/pasteboard.h"
#include "desktop/platform/paths.h"
#include "desktop/platform/task_runtime.h"
#include "desktop/platform/volumes.h"
#include "desktop/platform/workspace.h"
#include "desktop/platform/code_signing.h"
#include "desktop/platform/tools.h"
#include "desktop/platform/translocation.h"
#include "desktop/platform/trash.h"

namespace tavo {

// Declared in their own headers.
class Keychain;        // desktop/platform/keychain.h: the history key's store
class EventTaps;       // keyboard event taps (copy keys, paste keys)
class KeyPoster;       // posting synthetic key strokes
class Permissions;     // accessibility and input-monitoring checks and prompts
class Accessibility;   // focused application, window and text caret
class HotkeyService;   // system-wide shortcuts
class WindowService;   // windows with web views
class TrayService;     // the menu-bar icon and its menu
class LoginItems;      // launch at login
class Opener;          // desktop/platform/opener.h: opening addresses
class Screens;         // desktop/platform/screens.h: displays and the pointer
class NativeWindows;   // desktop/platform/native_windows.h: the windows' native objects
class AppBundle;       // desktop/platform/app_bundle.h: the installed bundle and its relaunch

struct Platform {
  std::shared_ptr<Clock> clock;
  std::shared_ptr<MainLoop> main_loop;
  std::shared_ptr<TaskRuntime> tasks;
  std::shared_ptr<Paths> paths;
  std::shared_ptr<Volumes> volumes;
  std::shared_ptr<Alerts> alerts;
  std::shared_ptr<Pasteboard> pasteboard;
  std::shared_ptr<Workspace> workspace;
  std::shared_ptr<ImageCodec> image_codec;
  std::shared_ptr<Keychain> keychain;

  std::shared_ptr<EventTaps> event_taps;
  std::shared_ptr<KeyPoster> key_poster;
  std::shared_ptr<Permissions> permissions;
  std::shared_ptr<Accessibility> accessibility;
  std::shared_ptr<HotkeyService> hotkeys;
  std::shared_ptr<WindowService> windows;
  std::shared_ptr<TrayService> tray;
  std::shared_ptr<LoginItems> login_items;
  std::shared_ptr<Opener> opener;
  std::shared_ptr<Screens> screens;
  std::shared_ptr<NativeWindows> native_windows;
  std::shared_ptr<AppBundle> app_bundle;

  // The move into Applications: where the bundle runs from, the copy tools,
  // the copy's signature check and the Trash.
  std::shared_ptr<Translocation> translocation;
  std::shared_ptr<Tools> tools;
  std::shared_ptr<CodeSigning> code_signing;
  std::shared_ptr<Trash> trash;
};

}  // namespace tavo
