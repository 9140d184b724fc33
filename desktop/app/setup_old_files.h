#pragma once
// Sealing of the picture, thumbnail and icon files that earlier versions
// wrote in plain form, named after unkeyed hashes. Each is sealed under its
// keyed name (as new captures are) and the plain file removed. Runs at every
// start of a history on disk; once the files are converted it finds nothing
// to do. A file that cannot be converted stays as it is for the next start.
//
// Thread safety: runs on the main thread during setup, before the history
// is shared; touches only the two folders.

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_set>

#include "core/vault.h"

namespace tavo {

struct SealedOldFiles {
  std::uint64_t pictures = 0;  // pictures and thumbnails whose plain file is gone
  std::uint64_t icons = 0;
  std::uint64_t total() const { return pictures + icons; }
  bool operator==(const SealedOldFiles&) const = default;
};

// Pictures and thumbnails: every entry of `images_dir` named by 64
// hexadecimal digits (either case) and ".png" or ".thumb.png" whose data
// begins with the PNG signature (sealed files do not). Icons: the plain
// icon file of each bundle identifier in `bundles` (those of the history's
// clips); the icons of bundles no clip names are left for pruning.
SealedOldFiles seal_old_files(const std::filesystem::path& images_dir,
                              const std::filesystem::path& icons_dir, const VaultKeys& keys,
                              const std::unordered_set<std::string>& bundles);

}  // namespace tavo
