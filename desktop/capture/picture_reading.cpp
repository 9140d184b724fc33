/*
 * Turns copied picture data into PNG while keeping the cost of one copy bounded. Codec data is
 * measured from its frame headers before any conversion; a single copied file passes checks of the
 * path, its extension, the file type and its volume, and only then is read, up to a byte limit.
 * PNG data found in a file is returned as it is, other data goes through the same codec path. A
 * separate check reads the size from a PNG's header and enforces the byte and pixel limits.
 */
#include "desktop/capture/picture_reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "core/text.h"
#include "desktop/capture/local_path.h"

namespace tavo {
namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr std::array<std::string_view, 10> kPictureExtensions = {"png", "jpg", "jpeg", "gif", "tif",
                                                                 "tiff", "bmp", "heic", "heif", "webp"};

// Shorter data never matches, so the memcmp never reads past the end.
bool starts_with_png_signature(ByteView data) {
  return data.size() >= kPngSignature.size() &&
         std::memcmp(data.data(), kPngSignature.data(), kPngSignature.size()) == 0;
}

// Reads four bytes at `at` as a big-endian number; the caller ensures at + 4 is within the data.
std::uint32_t be32(ByteView data, std::size_t at) {
  return std::uint32_t{data[at]} << 24 | std::uint32_t{data[at + 1]} << 16 | std::uint32_t{data[at + 2]} << 8 |
         std::uint32_t{data[at + 3]};
}

// The extension of the path's last component: after its last full stop,
// none for a name whose only full stop comes first (".png") and for "..".
std::optional<std::string_view> extension_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Without this, ".." would give an empty extension after its last full stop.
  if (name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  // A full stop at position 0 marks a hidden name, not an extension; "..png" has its last one at
  // 1, so its extension is "png".
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

bool has_picture_extension(std::string_view path) {
  const auto ext = extension_of(path);
  // The extension must be valid UTF-8 before its ASCII letters are lowered, so "JPG" and "Tiff"
  // match.
  if (!ext || !text::is_valid_utf8(*ext)) return false;
  const std::string lower = text::ascii_lower(*ext);
  for (std::string_view known : kPictureExtensions) {
    if (lower == known) return true;
  }
  return false;
}

// Owns one descriptor and closes it when it goes out of scope, so every early return below
// releases it; copying is deleted so it is closed once.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The whole file, or nothing on a read error or when it holds more than
// `limit` bytes (one byte more is read to tell).
std::optional<Bytes> read_bounded(int fd, std::size_t limit) {
  Bytes out;
  std::array<std::uint8_t, 1 << 16> chunk;
  // Stops once more than `limit` bytes are held, which is the sign of a file too large.
  while (out.size() <= limit) {
    // Never asks for more than limit + 1 bytes in all: with limit bytes held it asks for 1, and a
    // read of 0 returns the whole file, while a read of 1 ends the loop with nothing.
    const std::size_t want = std::min(chunk.size(), limit + 1 - out.size());
    const ssize_t got = ::read(fd, chunk.data(), want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) return out;
    out.insert(out.end(), chunk.begin(), chunk.begin() + got);
  }
  return std::nullopt;
}

}  // namespace

std::optional<Bytes> image_data_to_png(ImageCodec& codec, ByteView data) {
  const auto frames = codec.image_frames(data);
  if (!frames || frames->empty() || frames->size() > kMaxPictureFrames) return std::nullopt;
  std::uint64_t largest = 0;
  for (const ImageFrame& frame : *frames) {
    // Both sizes must be present and not negative; zero is allowed, so a 0 by 0 frame passes.
    if (!frame.width || !frame.height || *frame.width < 0 || *frame.height < 0) return std::nullopt;
    std::int64_t pixels = 0;
    // A product beyond int64 rejects the data instead of wrapping to a small count.
    if (__builtin_mul_overflow(*frame.width, *frame.height, &pixels)) return std::nullopt;
    largest = std::max(largest, static_cast<std::uint64_t>(pixels));
  }
  // Only the largest frame is compared: 8000 by 5000 is exactly 40,000,000 and passes, 8000 by
  // 5001 fails.
  if (largest > kMaxPicturePixels) return std::nullopt;
  return codec.to_png(data);
}

std::optional<Bytes> image_from_copied_file(ImageCodec& codec, Volumes& volumes,
                                            const std::vector<std::string>& files) {
  if (files.size() != 1) return std::nullopt;
  const std::string& path = files.front();
  // A path holding a NUL would be cut short by c_str and name another file.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  if (!is_local_path(path) || !has_picture_extension(path)) return std::nullopt;

  struct stat info {};
  // The stat follows links and rejects folders and other non-regular files before anything is
  // opened.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  // The file may have been swapped since the stat: judge the one opened.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // The volume is judged from the opened descriptor, so it is the one actually read that must be
  // local.
  const auto volume = volumes.volume_of_fd(fd.get());
  if (!volume || !volume->local) return std::nullopt;

  auto data = read_bounded(fd.get(), kMaxCopiedFileBytes);
  if (!data) return std::nullopt;
  // Data starting with the PNG signature is returned without the codec, whatever the extension
  // says.
  if (starts_with_png_signature(*data)) return data;
  return image_data_to_png(codec, *data);
}

std::optional<PngSize> checked_png_size(ByteView png) {
  // 24 bytes hold the signature, the first chunk's length and type, and the width and height at
  // offsets 16 and 20.
  if (png.size() < 24 || png.size() > kMaxPngBytes) return std::nullopt;
  if (!starts_with_png_signature(png)) return std::nullopt;
  // Bytes 12 to 15 are the first chunk's type after the 8-byte signature and the 4-byte length.
  if (std::memcmp(png.data() + 12, "IHDR", 4) != 0) return std::nullopt;
  const std::uint32_t width = be32(png, 16);
  const std::uint32_t height = be32(png, 20);
  if (width == 0 || height == 0) return std::nullopt;
  // The product of two 32-bit values always fits in 64 bits, so 0xFFFFFFFF by 0xFFFFFFFF is
  // computed exactly and then rejected.
  if (std::uint64_t{width} * height > kMaxPicturePixels) return std::nullopt;
  return PngSize{width, height};
}

}  // namespace tavo
