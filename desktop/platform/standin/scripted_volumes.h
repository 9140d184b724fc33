#pragma once
// Volumes as a test describes them: a table of mount points, each read-only
// or not and local or not, with "/" a local, writable volume to begin with.
// A path belongs to the mount point that is its longest leading run of
// components; the disk itself is not looked at, so a test can place a
// program under "/Volumes/…" without such a folder existing. An open file's
// volume is found through its path (/proc/self/fd).
//
// Records "volumes.volume_of" and "volumes.volume_of_fd" with the path or
// descriptor; both can be made to fail.
//
// Thread safety: every method may be called from any thread.

#include <map>
#include <memory>
#include <mutex>

#include "desktop/platform/standin/recorder.h"
#include "desktop/platform/volumes.h"

namespace tavo {

class ScriptedVolumes final : public Volumes {
 public:
  explicit ScriptedVolumes(std::shared_ptr<Recorder> recorder);

  std::expected<VolumeInfo, PlatformError> volume_of(const std::filesystem::path& path) override;
  std::expected<VolumeInfo, PlatformError> volume_of_fd(int fd) override;

  // Adds a mount point (an absolute path), replacing one at the same place.
  void add_mount(const std::filesystem::path& mount_point, bool read_only, bool local);

 private:
  std::expected<VolumeInfo, PlatformError> lookup(const std::filesystem::path& path);

  const std::shared_ptr<Recorder> recorder_;
  std::mutex mutex_;
  std::map<std::filesystem::path, VolumeInfo> mounts_;
};

}  // namespace tavo
