#pragma once
// Thumbnails of captured pictures: the small PNG the panel shows in its
// rows. The longer side becomes 64 pixels (a picture no larger than that
// keeps its size), each thumbnail pixel is the truncated mean of the source
// pixels that fall into it (a box filter, no gamma handling), and the
// result is an 8-bit RGBA PNG with no chunks besides IHDR, IDAT and IEND.
//
// Pure; may run on any thread. The source is decoded one row at a time,
// so memory stays near one row plus 64 x 64 accumulators whatever the
// picture's size.

#include <cstdint>
#include <optional>

#include "core/vault.h"

namespace tavo {

inline constexpr std::uint32_t kThumbnailSide = 64;
// A picture whose decoded size (bytes per row times height, in its own
// channel layout at 8 bits per sample) exceeds this gets no thumbnail.
inline constexpr std::uint64_t kMaxThumbnailSourceBytes = 160'000'000;

// The size of the thumbnail of a width x height picture.
struct ThumbnailSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ThumbnailSize&) const = default;
};
ThumbnailSize thumbnail_size(std::uint32_t width, std::uint32_t height);

// The thumbnail's PNG data, or nothing for data that is not a PNG, a damaged
// PNG, a picture too large to decode, or an encoder failure.
std::optional<Bytes> make_thumbnail(ByteView png);

}  // namespace tavo
