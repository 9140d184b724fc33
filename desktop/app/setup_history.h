#pragma once
// Opening the history at start, with its two rescue paths: a history that
// the key does not open is set aside (kept, never deleted) and a new one
// made; when there is no key or nothing opens, an in-memory history keeps
// the program usable for this run (history_saved false).
//
// The log lines here go to the data folder's log only (append_log), not to
// the standard error stream.
//
// Thread safety: runs once, on the main thread, during setup, before the
// history is shared.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "core/engine.h"
#include "core/model.h"
#include "core/vault.h"
#include "desktop/state/config.h"
#include "desktop/state/io_error.h"
#include "desktop/platform/platform.h"

namespace tavo {

inline constexpr std::string_view kHistoryFileName = "tavo.db";
inline constexpr std::string_view kUnsavedDirName = "unsaved";
inline constexpr std::string_view kAsidePrefix = "unreadable-";

// What the first half of setup hands to the second, which moves its parts
// into AppState.
struct OpenedHistory {
  Engine engine;
  std::filesystem::path images_dir;
  std::filesystem::path icons_dir;
  VaultKeys file_keys;  // seal the picture, thumbnail and icon files
  bool saved = false;   // true for "tavo.db", false for the in-memory fallback
};

// The in-memory fallback: removes `unsaved_dir` with everything in it, opens
// a private in-memory database under fresh keys and loads it with a copy of
// the capture settings. Its pictures and icons go under `unsaved_dir`
// (created by their writers) and are sealed with a second, independent set
// of fresh keys.
std::expected<OpenedHistory, HistoryError> open_unsaved_history(const std::filesystem::path& unsaved_dir,
                                                                const Config& config);

// Renames one entry; answers the system's error, or none.
using RenameEntry = std::function<std::error_code(const std::filesystem::path& from,
                                                  const std::filesystem::path& to)>;
std::error_code rename_entry(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves "tavo.db", "tavo.db-wal", "tavo.db-shm", "images" and "icons" (those
// that exist) from `data_dir` into a new folder "unreadable-<now_ms>" there
// and answers that folder. An existing folder of that name is an error and
// nothing moves. When a move fails, the entries moved so far go back, the
// empty folder is removed, and the move's error is answered.
std::expected<std::filesystem::path, IoError> set_aside_history(const std::filesystem::path& data_dir,
                                                                std::int64_t now_ms,
                                                                const RenameEntry& rename = rename_entry);

// Steps from the history key to an open history: the key from the Keychain,
// "tavo.db" in `data_dir` (set aside and made anew when the key does not
// open it), the in-memory fallback under `unsaved_dir` otherwise; then, for
// the history on disk, the count of dropped entries and the sealing of old
// plain files. The error is the fallback's own failure: the program cannot
// start without any history.
std::expected<OpenedHistory, std::string> open_history_at_start(Platform& platform,
                                                                const std::filesystem::path& data_dir,
                                                                const std::filesystem::path& unsaved_dir,
                                                                const Config& config);

}  // namespace tavo
