#pragma once
// A decoded picture as the stand-in's codecs pass it between them: 8-bit
// red, green, blue and straight (not premultiplied) alpha per pixel, rows
// top to bottom, no padding.

#include <cstdint>

#include "desktop/platform/error.h"

namespace tavo {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Bytes pixels;  // width * height * 4 bytes
};

// The stand-in decodes no picture larger than this (ImageIO has bounds of
// its own); callers check their own, smaller limit before decoding.
inline constexpr std::uint64_t kMaxDecodedPixels = 100'000'000;

inline bool decodable_size(std::uint64_t width, std::uint64_t height) {
  return width > 0 && height > 0 && width <= kMaxDecodedPixels && height <= kMaxDecodedPixels &&
         width * height <= kMaxDecodedPixels;
}

}  // namespace tavo
