#pragma once
// The first half of the start-up setup: the folders, the panic hook and the
// crash marker, the configuration, and the history (with its rescue paths,
// setup_history.h). Its result goes on to the second half, which builds the
// application state, the windows, the menu and the threads.
//
// A failure that leaves the program without its folders or without any
// history is fatal: fail_startup logs it, shows the start-up failure alert
// and ends the process with exit status 1.
//
// Thread safety: runs once, on the main thread, before the event loop
// delivers any event and before any thread of the program exists.

#include <filesystem>
#include <string>
#include <string_view>

#include "desktop/state/config.h"
#include "desktop/app/setup_history.h"
#include "desktop/platform/platform.h"

namespace tavo {

// What the first half hands to the second.
struct SetupFirstHalf {
  std::filesystem::path data_dir;
  std::filesystem::path cache_dir;
  std::filesystem::path config_path;  // "config.json" in the configuration folder
  Config config;
  bool crashed = false;  // the previous run left the "crashed" marker
  OpenedHistory history;
};

// Why the program cannot start: the failing operation's own text.
struct StartupFailure {
  std::string message;
};

struct SetupOptions {
  // Sets the log folder and installs the panic hook, both process-wide and
  // once per process. The program always does; a test that runs several
  // setups in one process leaves them out.
  bool process_hooks = true;
};

// Resolves the data, configuration and cache folders through the platform,
// makes the first two (mode 0700), removes the crash marker, reads
// "config.json" (defaults when missing or broken) and opens the history.
std::expected<SetupFirstHalf, StartupFailure> setup_folders_and_history(Platform& platform,
                                                                         SetupOptions options = {});

// The start-up failure alert's texts for `error`, with `folder_text` the
// data folder's path (or "its data folder" when it is unknown).
struct AlertTexts {
  std::string message;
  std::string informative;
  bool operator==(const AlertTexts&) const = default;
};
AlertTexts startup_failure_alert(std::string_view error, std::string_view folder_text);

// Appends "start-up failed: {error}" to the data folder's log (when the
// folder resolves) and shows the alert with one button "OK". Returns when
// the alert is dismissed. Main thread only (as the alert is).
void show_startup_failure(Platform& platform, std::string_view error);

// show_startup_failure, then ends the process with exit status 1 without
// further clean-up.
[[noreturn]] void fail_startup(Platform& platform, std::string_view error);

}  // namespace tavo
