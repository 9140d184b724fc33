#pragma once
// The picture, thumbnail and icon files kept beside the history. Each file
// holds exactly one value sealed by the vault under the history's file keys
// (41 bytes more than the PNG inside) and nothing else:
//   picture    images/<hash_hex>.png        kind Picture   the captured PNG as it was
//   thumbnail  images/<hash_hex>.thumb.png  kind Thumbnail make_thumbnail of it
//   icon       icons/<icon_file_name>       kind AppIcon   an application's icon
// Files are written whole to a temporary name (the target's last extension
// replaced by "partial") and renamed onto the target, so a reader on another
// thread sees either no file or a complete one. Nothing is flushed to the
// disk; a temporary file left by a failed write is pruned later.
//
// Thread safety: no state and no lock. save_picture_files runs on the
// watcher thread under the history lock, so it never overlaps pruning,
// which holds the same lock while it deletes.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/model.h"
#include "core/vault.h"
#include "desktop/state/io_error.h"

namespace tavo {

inline constexpr std::string_view kImagesDirName = "images";
inline constexpr std::string_view kIconsDirName = "icons";
inline constexpr std::string_view kPictureSuffix = ".png";
inline constexpr std::string_view kThumbnailSuffix = ".thumb.png";

// hash_hex of the picture's hash followed by ".png" (68 characters).
std::string picture_file_name(const Hash32& hash);

// `stem` without every trailing ".png", followed by ".thumb.png". Callers
// pass the picture's hash_hex (74 characters in all).
std::string thumbnail_name(std::string_view stem);

// The temporary path a write of `target` goes through: "x.png" gives
// "x.partial", "x.thumb.png" gives "x.thumb.partial".
std::filesystem::path partial_path(const std::filesystem::path& target);

// Creates or truncates `path` with the default permissions (0666 less the
// umask) and writes all of `bytes` to it directly.
std::expected<void, IoError> write_whole_file(const std::filesystem::path& path, ByteView bytes);

// Seals `plain` as `kind` and writes it to `target` through its temporary
// path (created or truncated with default permissions, then renamed).
std::expected<void, IoError> write_sealed_file(const std::filesystem::path& target,
                                               const VaultKeys& keys, FieldKind kind, ByteView plain);

// Stores a newly captured picture and its thumbnail. When the picture file
// exists already (a regular file, links followed) nothing is written, not
// even a missing thumbnail. Otherwise the images folder is made with its
// parents, the picture is written, then the thumbnail when one is given.
// The first failure is returned (its system text as the message); files
// already in place stay.
std::expected<void, IoError> save_picture_files(const std::filesystem::path& images_dir,
                                                const VaultKeys& keys, const Hash32& hash,
                                                ByteView png, std::optional<ByteView> thumbnail);

// The whole file's bytes, or nothing when it cannot be read.
std::optional<Bytes> read_whole_file(const std::filesystem::path& path);

// The rule every reader of these files follows: the plaintext of the file
// opened as `kind`, or nothing when the file cannot be read or does not open
// (missing, wrong key, wrong kind, altered bytes: the reader cannot tell).
std::optional<Bytes> read_sealed_file(const std::filesystem::path& path, const VaultKeys& keys,
                                      FieldKind kind);

// The PNG data of the picture with `hash` in `images_dir`, or nothing.
std::optional<Bytes> read_picture(const std::filesystem::path& images_dir, const VaultKeys& keys,
                                  const Hash32& hash);

}  // namespace tavo
