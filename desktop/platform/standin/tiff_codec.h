#pragma once
// TIFF through libtiff, read from and written to memory: the frames from the
// directory headers, decoding the first frame to RGBA and encoding RGBA.
// Stateless; any thread; libtiff's messages are kept off the standard error
// stream. Every failure answers nothing.

#include <optional>
#include <vector>

#include "desktop/platform/image_codec.h"
#include "desktop/platform/standin/rgba_image.h"

namespace tavo {

// The stand-in stops counting frames here; callers refuse far fewer.
inline constexpr std::size_t kMaxTiffFrames = 1000;

bool looks_like_tiff(ByteView data);
std::optional<std::vector<ImageFrame>> tiff_frames(ByteView data);
// The first frame as it is to be seen: turned as its orientation says, so
// that width and height swap for a first row on a side.
std::optional<RgbaImage> decode_tiff(ByteView data);
// An uncompressed 8-bit RGBA TIFF with unassociated alpha.
std::optional<Bytes> encode_tiff(const RgbaImage& image);

}  // namespace tavo
