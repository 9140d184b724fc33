#pragma once
// The command dispatcher: the single entry point through which the pages'
// command requests reach the native side. The shell calls invoke_handler on
// the main thread for every request that passed its checks (invoke key,
// calling window, the window's permissions). The dispatcher finds the
// command by its exact name, reads its arguments, runs it (at once, or as a
// task on the platform's TaskRuntime) and answers through the request's
// responder: exactly one answer, a JSON value or an error string.
//
// The dispatcher keeps no state of its own. Every command's handler is a
// row of one table (dispatcher.cpp); a command whose handler has not been
// written yet stays in the table without one and is "not handled", exactly
// like an unknown name, so it can never answer a silent success.
//
// Thread safety: invoke_handler may be called from any thread; commands
// that are not tasks run to completion on the calling thread (the main
// thread in the program), tasks on the runtime's threads.

#include <memory>
#include <span>
#include <string_view>

#include "desktop/platform/request.h"
#include "desktop/platform/platform.h"
#include "desktop/usage/service_seam.h"

namespace tavo {

class AppState;  // desktop/state/app_state.h: the one application state record
struct UiApp;    // desktop/ui/ui_app.h: the windows, menu and shortcuts' handle

// The application as the commands reach it: its state record and its
// platform services. Cheap to copy; copies share everything, and a task
// keeps its copy until it has answered. `state` may be null only in tests
// that never reach a handler needing it; so may `ui`, which the commands
// of the windows and permissions use (shell_commands.h).
struct CommandApp {
  std::shared_ptr<AppState> state;
  Platform platform;
  std::shared_ptr<const UiApp> ui;
  // The maker's service as the usage commands reach it; unset: no client,
  // so every request fails as "network".
  PostJson post_json;
};

enum class CommandRun : unsigned char {
  kAtOnce,  // runs and answers before invoke_handler returns
  kTask,    // started on the TaskRuntime; answers when the task ends
};

struct CommandInfo {
  std::string_view name;
  CommandRun run;
  bool handled;  // false while the command's handler is not built yet
};

// Routes one request. For a command with a handler: takes the request
// (moves it out of `request`), runs the command or starts its task, and
// answers through its responder; returns true. For any other name, and for
// a command without a handler yet: leaves `request` untouched, answers
// nothing and returns false, and the shell answers
// "Command {} not found" with the name.
//
// Names match byte for byte: no case folding, no trimming.
bool invoke_handler(const CommandApp& app, Request& request);

// Every command of the program, in the table's order.
std::span<const CommandInfo> command_table();

// The entry for `name` (exact match), or null.
const CommandInfo* find_command(std::string_view name);

}  // namespace tavo
