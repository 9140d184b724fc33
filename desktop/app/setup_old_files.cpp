/*
 * Converts picture, thumbnail and icon files stored in plain form into sealed files under keyed
 * names, and deletes each plain file once its sealed copy is written. Pictures are found by
 * listing the images folder and checking each entry's name (64 hex digits plus an ending) and its
 * leading PNG signature. Icons are looked up by the plain name of each bundle the caller passes.
 * An entry that fails a check, a read or a write is skipped and left for a later run, and each
 * helper returns how many files it converted.
 */
#include "desktop/app/setup_old_files.h"

#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "desktop/capture/icon_files.h"
#include "desktop/capture/picture_files.h"

namespace tavo {

namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::size_t kHashHexChars = 64;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two digits make one byte, high digit first: "a0" gives 10 << 4 | 0 = 160. Any length other than
// 64, or any non-hex digit, gives no hash.
std::optional<Hash32> hash_from_hex(std::string_view stem) {
  if (stem.size() != kHashHexChars) return std::nullopt;
  Hash32 hash{};
  for (std::size_t i = 0; i < hash.size(); ++i) {
    const int hi = hex_value(stem[2 * i]);
    const int lo = hex_value(stem[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    hash[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return hash;
}

// Data shorter than the signature, or starting with other bytes, is treated as already sealed.
bool is_plain_png(const Bytes& data) {
  return data.size() >= sizeof kPngSignature && std::memcmp(data.data(), kPngSignature, sizeof kPngSignature) == 0;
}

// Whether one images-folder entry was converted and its plain file removed.
bool seal_old_picture(const fs::path& images_dir, const fs::path& entry, const VaultKeys& keys) {
  const std::string name = entry.filename().string();
  std::string_view stem = name;
  std::string_view ending;
  FieldKind kind = FieldKind::Picture;
  // The thumbnail ending is tested first. A ".thumb.png" name also ends in ".png", and matching
  // that would leave ".thumb" in the stem, which then fails the 64-digit check.
  if (stem.ends_with(kThumbnailSuffix)) {
    ending = kThumbnailSuffix;
    kind = FieldKind::Thumbnail;
  } else if (stem.ends_with(kPictureSuffix)) {
    ending = kPictureSuffix;
    kind = FieldKind::Picture;
  } else {
    return false;
  }
  stem.remove_suffix(ending.size());
  const auto hash = hash_from_hex(stem);
  if (!hash) return false;

  // A folder or an unreadable entry gives no data and is skipped.
  const auto data = read_whole_file(entry);
  if (!data || !is_plain_png(*data)) return false;  // unreadable, or sealed already

  // The new name is the keyed hash of the decoded old hash, with the old ending kept, so a
  // thumbnail stays a thumbnail.
  const fs::path sealed = images_dir / (hash_hex(keyed_hash(keys, *hash)) + std::string(ending));
  if (!write_sealed_file(sealed, keys, kind, *data)) return false;
  std::error_code ec;
  // The entry is counted only if the plain file is gone. If removal fails, the next start reads it
  // again and writes the same sealed name over.
  return fs::remove(entry, ec);
}

std::uint64_t seal_old_pictures(const fs::path& images_dir, const VaultKeys& keys) {
  // The listing is taken first so that the files written meanwhile are not
  // part of it.
  std::vector<fs::path> entries;
  std::error_code ec;
  // A missing or unlistable folder sets ec and gives no entries. An error midway keeps what was
  // listed so far.
  fs::directory_iterator it(images_dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(it->path());

  std::uint64_t count = 0;
  for (const fs::path& entry : entries) {
    if (seal_old_picture(images_dir, entry, keys)) ++count;
  }
  return count;
}

std::uint64_t seal_old_icons(const fs::path& icons_dir, const VaultKeys& keys,
                             const std::unordered_set<std::string>& bundles) {
  std::uint64_t count = 0;
  for (const std::string& bundle : bundles) {
    // Only bundles the caller names are looked at, and plain icons of other bundles are not
    // touched.
    const fs::path plain = icons_dir / plain_icon_file_name(bundle);
    const auto data = read_whole_file(plain);
    if (!data) continue;
    std::error_code ec;
    // The folder is only made after a plain icon was read, so a run with nothing to convert does
    // not create a missing folder.
    fs::create_directories(icons_dir, ec);
    if (ec) continue;
    const Bytes sealed = seal(keys, FieldKind::AppIcon, *data);
    if (!write_whole_file(icons_dir / icon_file_name(keys, bundle), sealed)) continue;
    // A failed removal is ignored here, and the icon is still counted.
    fs::remove(plain, ec);
    ++count;
  }
  return count;
}

}  // namespace

SealedOldFiles seal_old_files(const fs::path& images_dir, const fs::path& icons_dir, const VaultKeys& keys,
                              const std::unordered_set<std::string>& bundles) {
  SealedOldFiles sealed;
  // The two folders are handled independently, so nothing found in one affects the other.
  sealed.pictures = seal_old_pictures(images_dir, keys);
  sealed.icons = seal_old_icons(icons_dir, keys, bundles);
  return sealed;
}

}  // namespace tavo
