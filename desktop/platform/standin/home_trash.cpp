/*
 * Moves a file into HOME's .Trash by rename, choosing a free name when the plain one is taken. The
 * mutex spans both the name search and the rename.
 */
#include "desktop/platform/standin/home_trash.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace tavo {

namespace fs = std::filesystem;

HomeTrash::HomeTrash(std::shared_ptr<Recorder> recorder) : recorder_(std::move(recorder)) {}

std::expected<fs::path, PlatformError> HomeTrash::move_to_trash(const fs::path& path) {
  recorder_->record("trash.move_to_trash", path.string());
  if (recorder_->should_fail("trash.move_to_trash")) {
    return std::unexpected(PlatformError{injected_failure("trash.move_to_trash")});
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return std::unexpected(PlatformError{"The Trash could not be found."});
  std::error_code ec;
  // symlink_status makes a dangling symlink count as existing; the link itself is moved, not its
  // target.
  if (!fs::exists(fs::symlink_status(path, ec))) {
    return std::unexpected(PlatformError{"The file \u201c" + path.filename().string() + "\u201d doesn\u2019t exist."});
  }
  const fs::path trash = fs::path(home) / ".Trash";
  std::lock_guard lock(mutex_);
  fs::create_directories(trash, ec);
  if (ec) return std::unexpected(PlatformError{ec.message()});
  fs::path target = trash / path.filename();
  for (int n = 2; fs::exists(fs::symlink_status(target, ec)); ++n) {
    // If "report.txt" is taken, the next tries are "report 2.txt", then "report 3.txt"; ".bashrc"
    // has no extension, so it becomes ".bashrc 2".
    target = trash / (path.stem().string() + " " + std::to_string(n) + path.extension().string());
  }
  fs::rename(path, target, ec);
  if (ec) return std::unexpected(PlatformError{ec.message()});
  return target;
}

}  // namespace tavo
