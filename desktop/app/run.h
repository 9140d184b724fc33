#pragma once
// The program's start: configures the web-view shell (the picture schemes,
// the single-instance rule, the setup hook, the window-event hook, the
// command dispatcher), builds the application context on a thread with an
// 8 MiB stack, builds the application from it and runs the event loop until
// the program quits. Everything else the program does is reached from the
// callbacks installed here.
//
// Thread safety: run is called once, on the thread that becomes the main
// thread; every callback installed here runs on the main thread.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <stop_token>
#include <string_view>

#include "desktop/state/app_context.h"
#include "desktop/state/app_state.h"
#include "desktop/platform/platform.h"
#include "desktop/platform/shell.h"
#include "desktop/platform/windows.h"
#include "desktop/ui/ui_app.h"
#include "desktop/usage/service_seam.h"

namespace tavo {

// The switch of the background threads that setup starts detached. The
// program never turns it off (they run until the process ends); a test
// that runs setup turns it off and waits until `live` is back at zero.
struct BackgroundThreads {
  std::atomic<bool> running{true};
  std::stop_source stop;
  std::atomic<int> live{0};

  void request_stop() {
    running.store(false);
    stop.request_stop();
  }
};

// What run hands to every callback: the platform, the shell, the context
// and the state registry that setup fills.
struct App {
  Platform platform;
  std::shared_ptr<Shell> shell;
  std::shared_ptr<const AppContext> context;
  std::shared_ptr<StateRegistry> registry;
  std::shared_ptr<BackgroundThreads> threads = std::make_shared<BackgroundThreads>();
  // The maker's service for the usage report (the service client's JSON
  // POST); unset while the program has no client, so nothing is sent.
  PostJson post_json;
};

// Callbacks of neighbouring parts of the program that run installs.
struct RunHooks {
  // The "appicon" and "clipimage" schemes; unset: the program's own
  // (desktop/capture/schemes.h), which answer 404 until setup registered
  // the state.
  SchemeHandler serve_app_icon;
  SchemeHandler serve_clip_image;
  // Opens (or brings forward) the settings window at a tab; unset: the
  // program's own (windows.h).
  std::function<void(const App& app, std::optional<std::string> tab)> open_settings_window;
};

struct RunOptions {
  Platform platform;
  std::shared_ptr<Shell> shell;
  RunHooks hooks;
  // The background threads' switch; unset: a new one, never turned off.
  std::shared_ptr<BackgroundThreads> threads;
};

// Answers the process's exit status: the event loop's (0 after quit), or 0
// right away when another instance runs and took the launch over. Stops
// through a panic when the context or the application cannot be built.
int run(RunOptions options);

// The callbacks, exposed for tests.
void on_window_event(const App& app, std::string_view label, WindowEvent event);
void on_run_event(const App& app, const RunHooks& hooks, RunEvent event);
void on_second_instance(const App& app, const RunHooks& hooks, const SecondLaunch& launch);

// The window spec of a context window entry, with the navigation guard and
// the configured theme ("system" follows the system: none).
WindowSpec window_spec_of(const WindowEntry& entry, std::optional<std::string> theme);

// The handle the windows, menu and shortcuts get from the application.
inline UiApp ui_app(const App& app, UiHooks hooks = {}) {
  return UiApp{app.platform, app.shell, app.context, app.registry, std::move(hooks)};
}

}  // namespace tavo
