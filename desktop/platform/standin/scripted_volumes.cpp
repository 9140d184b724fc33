/*
 * Maps a path to the deepest scripted mount point that contains it, compared component by
 * component, starting from a table that holds "/" alone. volume_of and volume_of_fd each record
 * their call and may fail by injection. volume_of_fd turns the descriptor into a path through
 * /proc/self/fd. Both end in lookup, which makes the path absolute and normal, then scans every
 * mount under mutex_.
 */
#include "desktop/platform/standin/scripted_volumes.h"

#include <cerrno>
#include <string>
#include <system_error>

namespace tavo {
namespace {

// True when `path` is `mount` or lies inside it, compared by components.
bool lies_in(const std::filesystem::path& path, const std::filesystem::path& mount) {
  auto p = path.begin();
  for (auto m = mount.begin(); m != mount.end(); ++m, ++p) {
    if (m->empty()) continue;  // the empty last component of "/x/"
    // Whole components are compared, so "/Volumes/TavoX" does not lie in "/Volumes/Tavo": "TavoX"
    // differs from "Tavo".
    if (p == path.end() || *p != *m) return false;
  }
  return true;
}

std::size_t depth(const std::filesystem::path& p) {
  // The root counts as a component: "/" has depth 1 and "/Volumes/Tavo" has depth 3.
  return static_cast<std::size_t>(std::distance(p.begin(), p.end()));
}

}  // namespace

ScriptedVolumes::ScriptedVolumes(std::shared_ptr<Recorder> recorder) : recorder_(std::move(recorder)) {
  // Seeding "/" gives every absolute path at least one match in lookup.
  mounts_.emplace("/", VolumeInfo{"/", false, true});
}

void ScriptedVolumes::add_mount(const std::filesystem::path& mount_point, bool read_only, bool local) {
  const auto at = mount_point.lexically_normal();
  std::lock_guard lock(mutex_);
  // The key is normalised, so "/x/./y" and "/x/y" replace each other.
  mounts_.insert_or_assign(at, VolumeInfo{at, read_only, local});
}

std::expected<VolumeInfo, PlatformError> ScriptedVolumes::lookup(const std::filesystem::path& path) {
  // A NUL byte cannot appear in a file name, so the path is rejected with EINVAL before any
  // conversion.
  if (path.native().find('\0') != std::string::npos) return std::unexpected(os_error(EINVAL));
  if (path.empty()) return std::unexpected(os_error(ENOENT));
  std::error_code ec;
  // absolute() anchors relative paths at the working directory, and lexically_normal resolves
  // "..". For example, "/Volumes/Tavo/../Other/Tavo.app" becomes "/Volumes/Other/Tavo.app", which
  // lies only in "/".
  const auto full = std::filesystem::absolute(path, ec).lexically_normal();
  if (ec) return std::unexpected(PlatformError{ec.message()});
  std::lock_guard lock(mutex_);
  const VolumeInfo* best = nullptr;
  for (const auto& [at, info] : mounts_) {
    // The deepest containing mount wins: "/Volumes/Tavo/Inner/x" matches "/" (1), "/Volumes/Tavo"
    // (3) and "/Volumes/Tavo/Inner" (4), and takes the last.
    if (lies_in(full, at) && (best == nullptr || depth(at) > depth(best->mount_point))) best = &info;
  }
  return *best;  // "/" holds every absolute path
}

std::expected<VolumeInfo, PlatformError> ScriptedVolumes::volume_of(const std::filesystem::path& path) {
  recorder_->record("volumes.volume_of", path.string());
  if (recorder_->should_fail("volumes.volume_of")) {
    return std::unexpected(PlatformError{injected_failure("volumes.volume_of")});
  }
  return lookup(path);
}

std::expected<VolumeInfo, PlatformError> ScriptedVolumes::volume_of_fd(int fd) {
  recorder_->record("volumes.volume_of_fd", std::to_string(fd));
  if (recorder_->should_fail("volumes.volume_of_fd")) {
    return std::unexpected(PlatformError{injected_failure("volumes.volume_of_fd")});
  }
  // Negative descriptors are refused before the filesystem is touched.
  if (fd < 0) return std::unexpected(os_error(EBADF));
  std::error_code ec;
  const auto path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  // Any failure to read the link, such as a closed descriptor, is reported as EBADF whatever ec
  // held.
  if (ec) return std::unexpected(os_error(EBADF));
  return lookup(path);
}

}  // namespace tavo
