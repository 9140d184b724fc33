#include "desktop/state/private_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace tavo {

namespace fs = std::filesystem;

namespace {

std::expected<void, IoError> write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    if (n == 0) return std::unexpected(IoError{0, "failed to write whole buffer"});
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

// The full flush of the storage device; fsync is its equivalent here.
std::expected<void, IoError> flush_to_disk(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return std::unexpected(IoError::from_errno(errno));
  }
  return {};
}

}  // namespace

fs::path private_temp_path(const fs::path& target) {
  fs::path temp = target;
  temp.replace_extension("partial");
  return temp;
}

std::expected<void, IoError> write_private_file(const fs::path& target,
                                                std::span<const std::uint8_t> bytes) {
  const fs::path temp = private_temp_path(target);
  // A file left by an interrupted write would make the create-new open fail.
  ::unlink(temp.c_str());

  // O_EXCL also refuses to follow a symbolic link planted at the temporary
  // name, so the bytes can only land in a file this call created.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno));

  auto written = write_all(fd, bytes);
  if (written) written = flush_to_disk(fd);
  ::close(fd);
  if (written && ::rename(temp.c_str(), target.c_str()) != 0) {
    written = std::unexpected(IoError::from_errno(errno));
  }
  if (!written) ::unlink(temp.c_str());
  return written;
}

}  // namespace tavo
