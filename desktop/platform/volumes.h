#pragma once
// What the file system says about the volume that holds a path or an open
// file (statfs and fstatfs): where it is mounted, whether it is read-only and
// whether it is local to this machine.
//
// Thread safety: every method may be called from any thread.

#include <expected>
#include <filesystem>

#include "desktop/platform/error.h"

namespace tavo {

struct VolumeInfo {
  std::filesystem::path mount_point;
  bool read_only = false;  // mounted read-only (a disk image, for instance)
  bool local = true;       // not a network or other remote volume
  bool operator==(const VolumeInfo&) const = default;
};

class Volumes {
 public:
  virtual ~Volumes() = default;

  // The volume of `path`. Fails for a path the system cannot be given (one
  // with a NUL byte) and for one it cannot examine.
  virtual std::expected<VolumeInfo, PlatformError> volume_of(const std::filesystem::path& path) = 0;

  // The volume of the open file `fd`.
  virtual std::expected<VolumeInfo, PlatformError> volume_of_fd(int fd) = 0;
};

}  // namespace tavo
