#pragma once
// One PNG encoder (libspng) for 8-bit RGBA pixels, shared by the thumbnails
// and the stand-in's picture codec. Stateless and thread-safe.

#include <cstdint>
#include <optional>

#include "core/vault.h"

namespace tavo {

// The PNG of `width` × `height` RGBA rows, or nothing when the size does not
// match the pixels or libspng fails. `deflate_level` is zlib's 0–9; none
// keeps libspng's default.
std::optional<Bytes> encode_rgba_png(ByteView pixels, std::uint32_t width, std::uint32_t height,
                                     std::optional<int> deflate_level = std::nullopt);

}  // namespace tavo
