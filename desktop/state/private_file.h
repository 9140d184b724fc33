#pragma once
// Atomic, durable, owner-only replacement of a file. The bytes go to a
// temporary file beside the target (the target's last extension replaced by
// "partial": "config.json" is written through "config.partial"), created new
// with mode 0600, flushed to the disk, then renamed over the target. The
// target is therefore always either the old file or the whole new one, and
// a failed write leaves no temporary file behind.
//
// Thread safety: no lock is taken. Two concurrent writes of the same target
// must not overlap (each removes a stale temporary file first); callers
// serialise them (the configuration is written under its lock).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>

#include "desktop/state/io_error.h"

namespace tavo {

// The temporary path used for `target`.
std::filesystem::path private_temp_path(const std::filesystem::path& target);

std::expected<void, IoError> write_private_file(const std::filesystem::path& target,
                                                std::span<const std::uint8_t> bytes);

inline std::expected<void, IoError> write_private_file(const std::filesystem::path& target,
                                                       std::string_view bytes) {
  return write_private_file(
      target, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace tavo
