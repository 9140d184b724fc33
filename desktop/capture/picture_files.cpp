/*
 * Stores and reads the sealed picture and thumbnail files beside the history. Each value is sealed
 * with the vault keys, written whole to a temporary path, then renamed onto its final name, so a
 * reader sees either no file or a complete one. Names come from the picture hash: the hex of the
 * hash plus a suffix, and the temporary path swaps the last extension for "partial". Reading goes
 * the other way: the whole file is read, then opened as the expected kind, and any failure along
 * the way gives nothing.
 */
#include "desktop/capture/picture_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tavo {

namespace fs = std::filesystem;

namespace {

// The error code's value is treated as an errno, so the message matches the one an open or write
// failure gives.
IoError io_error_of(const std::error_code& ec) { return IoError::from_errno(ec.value()); }

}  // namespace

std::expected<void, IoError> write_whole_file(const fs::path& path, ByteView bytes) {
  // O_TRUNC makes a rewrite of an existing path start from empty; 0666 is reduced by the process
  // umask.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno));
  std::expected<void, IoError> result;
  // write may store fewer bytes than asked; the span is advanced by what was written until none
  // are left, and EINTR retries the same call.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      result = std::unexpected(IoError::from_errno(errno));
      break;
    }
    // A zero-byte write would loop forever, so it ends the write with an error whose code is 0.
    if (n == 0) {
      result = std::unexpected(IoError{0, "failed to write whole buffer"});
      break;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  // The descriptor is always closed. A close failure replaces the result only when every write
  // succeeded and errno is not EINTR, so the first error wins.
  if (::close(fd) != 0 && result && errno != EINTR) result = std::unexpected(IoError::from_errno(errno));
  return result;
}

std::string picture_file_name(const Hash32& hash) { return hash_hex(hash) + std::string(kPictureSuffix); }

std::string thumbnail_name(std::string_view stem) {
  while (stem.ends_with(kPictureSuffix)) stem.remove_suffix(kPictureSuffix.size());
  return std::string(stem) + std::string(kThumbnailSuffix);
}

fs::path partial_path(const fs::path& target) {
  fs::path temp = target;
  // Only the last extension is replaced, so "x.thumb.png" becomes "x.thumb.partial" and the
  // picture and thumbnail never share a temporary path.
  temp.replace_extension("partial");
  return temp;
}

std::expected<void, IoError> write_sealed_file(const fs::path& target, const VaultKeys& keys,
                                               FieldKind kind, ByteView plain) {
  const Bytes sealed = seal(keys, kind, plain);
  const fs::path temp = partial_path(target);
  if (auto written = write_whole_file(temp, sealed); !written) return written;
  // The rename happens only after the whole sealed value is written; on failure the temporary file
  // stays and the target is untouched.
  if (::rename(temp.c_str(), target.c_str()) != 0) return std::unexpected(IoError::from_errno(errno));
  return {};
}

std::expected<void, IoError> save_picture_files(const fs::path& images_dir, const VaultKeys& keys,
                                                const Hash32& hash, ByteView png,
                                                std::optional<ByteView> thumbnail) {
  const std::string stem = hash_hex(hash);
  const fs::path picture = images_dir / (stem + std::string(kPictureSuffix));
  // If the check itself fails it reports false, and the code goes on to write the files.
  std::error_code ec;
  // A second copy of the same picture refreshes its clip; its files exist.
  if (fs::is_regular_file(picture, ec)) return {};

  // Succeeds with no error when the folder already exists.
  fs::create_directories(images_dir, ec);
  if (ec) return std::unexpected(io_error_of(ec));
  if (auto written = write_sealed_file(picture, keys, FieldKind::Picture, png); !written) return written;
  if (thumbnail) {
    // The picture is already in place when this runs; a thumbnail failure is returned but the
    // picture is not removed.
    return write_sealed_file(images_dir / thumbnail_name(stem), keys, FieldKind::Thumbnail, *thumbnail);
  }
  return {};
}

std::optional<Bytes> read_whole_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  Bytes out;
  struct stat info {};
  // The size only reserves space; the loop below reads until end of file, so a file that grows or
  // shrinks meanwhile is still read whole.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) out.reserve(static_cast<std::size_t>(info.st_size));
  std::uint8_t buffer[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    out.insert(out.end(), buffer, buffer + n);
  }
  ::close(fd);
  // A read error discards the partial data rather than returning a prefix.
  if (!ok) return std::nullopt;
  return out;
}

std::optional<Bytes> read_sealed_file(const fs::path& path, const VaultKeys& keys, FieldKind kind) {
  auto sealed = read_whole_file(path);
  if (!sealed) return std::nullopt;
  return open_sealed(keys, kind, *sealed);
}

std::optional<Bytes> read_picture(const fs::path& images_dir, const VaultKeys& keys, const Hash32& hash) {
  return read_sealed_file(images_dir / picture_file_name(hash), keys, FieldKind::Picture);
}

}  // namespace tavo
