/*
 * Resolves and makes the program's folders, notes whether the last run crashed, reads the
 * configuration and opens the history, turning each failure into a StartupFailure. A fatal failure
 * is logged when the data folder resolves, shown in an alert, and then the process exits at once.
 */
#include "desktop/app/setup.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "desktop/state/context.h"
#include "desktop/state/io_error.h"
#include "desktop/state/log.h"
#include "desktop/state/panic_hook.h"

namespace tavo {

namespace fs = std::filesystem;

namespace {

// Stands in the alert's text when the data folder cannot be resolved.
constexpr std::string_view kUnknownDataFolder = "its data folder";

// Makes `dir` with its parents; an existing folder is fine.
std::expected<void, StartupFailure> make_folder(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(StartupFailure{IoError::from_errno(ec.value()).message});
  return {};
}

// The mode becomes exactly owner read, write and search; a failure here is ignored and does not
// stop setup.
void restrict_to_owner(const fs::path& dir) {
  std::error_code ignored;
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ignored);
}

}  // namespace

std::expected<SetupFirstHalf, StartupFailure> setup_folders_and_history(Platform& platform, SetupOptions options) {
  auto data_dir = platform.paths->data_dir();
  if (!data_dir) return std::unexpected(StartupFailure{data_dir.error().message});
  // Set before any later step, so a failure or panic from here on is written to the data folder's
  // log.
  if (options.process_hooks) {
    set_log_folder(*data_dir);
    install_panic_hook(*data_dir);
  }

  // Only a removed marker means the previous run crashed.
  std::error_code ec;
  // fs::remove answers false when the marker is absent, so a first run or a clean exit gives
  // false.
  const bool crashed = fs::remove(*data_dir / kCrashedMarker, ec) && !ec;

  auto config_dir = platform.paths->config_dir();
  if (!config_dir) return std::unexpected(StartupFailure{config_dir.error().message});
  // The folders are made only after the marker check; a data folder that did not exist holds no
  // marker anyway.
  if (auto made = make_folder(*data_dir); !made) return std::unexpected(made.error());
  if (auto made = make_folder(*config_dir); !made) return std::unexpected(made.error());
  restrict_to_owner(*data_dir);
  restrict_to_owner(*config_dir);

  fs::path config_path = *config_dir / kConfigFileName;
  Config config = read_config(config_path);

  auto cache_dir = platform.paths->cache_dir();
  if (!cache_dir) return std::unexpected(StartupFailure{cache_dir.error().message});

  // The cache folder itself is not made here; the in-memory fallback's files go under its
  // "unsaved" folder.
  auto history = open_history_at_start(platform, *data_dir, *cache_dir / kUnsavedDirName, config);
  if (!history) return std::unexpected(StartupFailure{std::move(history.error())});

  return SetupFirstHalf{std::move(*data_dir), std::move(*cache_dir), std::move(config_path), std::move(config),
                        crashed, std::move(*history)};
}

// For example, error "Permission denied" and folder "/d" give an informative text that starts
// "Permission denied", then a blank line, then names "/d" as the history's folder.
AlertTexts startup_failure_alert(std::string_view error, std::string_view folder_text) {
  AlertTexts texts;
  texts.message = std::string(kProductName) + " can\u2019t start";
  texts.informative = std::string(error) + "\n\n" + std::string(kProductName) + " keeps its history in " +
                      std::string(folder_text) +
                      ". Make sure this folder can be written to and the disk isn\u2019t full, then open " +
                      std::string(kProductName) + " again.";
  return texts;
}

void show_startup_failure(Platform& platform, std::string_view error) {
  auto data_dir = platform.paths->data_dir();
  // The log line is written only when the data folder resolves; the alert is shown in either case.
  if (data_dir) append_log(*data_dir, "start-up failed: " + std::string(error));
  const std::string folder_text = data_dir ? data_dir->string() : std::string(kUnknownDataFolder);
  const AlertTexts texts = startup_failure_alert(error, folder_text);
  platform.alerts->show_alert(texts.message, texts.informative, {"OK"});
}

void fail_startup(Platform& platform, std::string_view error) {
  show_startup_failure(platform, error);
  // Flushes every stdio stream, since _Exit does not.
  std::fflush(nullptr);
  // Nothing else is cleaned up: no destructor or exit handler may run into
  // state the failed start left half made.
  std::_Exit(1);
}

}  // namespace tavo
