#pragma once
// PNG through libspng: the size from the header, decoding to RGBA and
// encoding RGBA. Stateless; any thread. Every failure answers nothing.

#include <optional>

#include "desktop/platform/image_codec.h"
#include "desktop/platform/standin/rgba_image.h"

namespace tavo {

inline constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

bool looks_like_png(ByteView data);
std::optional<ImageFrame> png_frame(ByteView data);
// Decodes with transparency chunks turned into alpha and 16-bit samples cut
// to their high byte; no gamma correction.
std::optional<RgbaImage> decode_png(ByteView data);
// An 8-bit RGBA PNG with no chunks besides IHDR, IDAT and IEND.
std::optional<Bytes> encode_png(const RgbaImage& image);

}  // namespace tavo
