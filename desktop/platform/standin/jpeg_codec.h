#pragma once
// JPEG through libjpeg-turbo: the size from the header and decoding to RGBA
// (greyscale, YCbCr and CMYK pictures alike). Stateless; any thread;
// libjpeg's messages are kept off the standard error stream. Every failure
// answers nothing.

#include <optional>

#include "desktop/platform/image_codec.h"
#include "desktop/platform/standin/rgba_image.h"

namespace tavo {

bool looks_like_jpeg(ByteView data);
std::optional<ImageFrame> jpeg_frame(ByteView data);
std::optional<RgbaImage> decode_jpeg(ByteView data);

}  // namespace tavo
