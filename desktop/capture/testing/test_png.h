#pragma once
// Test-only PNG writer and reader over libspng: pictures in any colour type,
// bit depth and interlacing, with optional palette and transparency chunks,
// and a reader that answers the RGBA pixels and the chunk layout. Not part
// of the program.

#include <spng.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/vault.h"

namespace tavo::test_png {

struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  std::uint8_t bit_depth = 8;
  bool interlaced = false;
  // Samples in the PNG's own layout (rows packed), 16-bit ones in host order.
  Bytes data;
  std::vector<std::array<std::uint8_t, 3>> palette;
  std::optional<spng_trns> trns;
};

struct CtxFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxFree>;

inline Bytes take_buffer(spng_ctx* ctx) {
  std::size_t length = 0;
  int error = 0;
  void* buffer = spng_get_png_buffer(ctx, &length, &error);
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  Bytes out(bytes, bytes + (buffer ? length : 0));
  std::free(buffer);
  return out;
}

inline Bytes encode(const Picture& p) {
  Ctx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = p.width;
  ihdr.height = p.height;
  ihdr.bit_depth = p.bit_depth;
  ihdr.color_type = p.color_type;
  ihdr.interlace_method = p.interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
  if (spng_set_ihdr(ctx.get(), &ihdr) != 0) return {};
  if (!p.palette.empty()) {
    spng_plte plte{};
    plte.n_entries = static_cast<std::uint32_t>(p.palette.size());
    for (std::size_t i = 0; i < p.palette.size(); ++i) {
      plte.entries[i].red = p.palette[i][0];
      plte.entries[i].green = p.palette[i][1];
      plte.entries[i].blue = p.palette[i][2];
    }
    if (spng_set_plte(ctx.get(), &plte) != 0) return {};
  }
  if (p.trns) {
    spng_trns trns = *p.trns;
    if (spng_set_trns(ctx.get(), &trns) != 0) return {};
  }
  if (spng_encode_image(ctx.get(), p.data.data(), p.data.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0) {
    return {};
  }
  return take_buffer(ctx.get());
}

// An 8-bit RGBA picture from a function of the pixel position.
template <class F>
Bytes rgba(std::uint32_t width, std::uint32_t height, F pixel, bool interlaced = false) {
  Picture p{width, height, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, interlaced, {}, {}, {}};
  p.data.reserve(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::array<std::uint8_t, 4> px = pixel(x, y);
      p.data.insert(p.data.end(), px.begin(), px.end());
    }
  }
  return encode(p);
}

inline std::uint32_t crc32(const std::uint8_t* data, std::size_t n) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline void put_be32(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v >> 24);
  at[1] = static_cast<std::uint8_t>(v >> 16);
  at[2] = static_cast<std::uint8_t>(v >> 8);
  at[3] = static_cast<std::uint8_t>(v);
}

// The same file claiming another size in its header (with a valid CRC), so
// a test can show what happens before any pixel is decoded.
inline Bytes with_header_size(Bytes png, std::uint32_t width, std::uint32_t height) {
  put_be32(&png[16], width);
  put_be32(&png[20], height);
  put_be32(&png[29], crc32(&png[12], 17));  // over "IHDR" and its 13 bytes
  return png;
}

struct Decoded {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t color_type = 0;
  std::uint8_t bit_depth = 0;
  std::uint8_t interlace = 0;
  Bytes rgba;  // 8-bit RGBA
  std::vector<std::string> chunks;
};

// The picture's pixels and the types of its chunks in file order.
inline std::optional<Decoded> decode(ByteView png) {
  Decoded out;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 |
                                 std::uint32_t{png[at + 2]} << 8 | png[at + 3];
    out.chunks.emplace_back(reinterpret_cast<const char*>(&png[at + 4]), 4);
    at += 12 + std::size_t{length};
  }
  Ctx ctx(spng_ctx_new(0));
  if (spng_set_png_buffer(ctx.get(), png.data(), png.size()) != 0) return std::nullopt;
  spng_ihdr ihdr{};
  if (spng_get_ihdr(ctx.get(), &ihdr) != 0) return std::nullopt;
  out.width = ihdr.width;
  out.height = ihdr.height;
  out.color_type = ihdr.color_type;
  out.bit_depth = ihdr.bit_depth;
  out.interlace = ihdr.interlace_method;
  std::size_t size = 0;
  if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0) return std::nullopt;
  out.rgba.resize(size);
  if (spng_decode_image(ctx.get(), out.rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) {
    return std::nullopt;
  }
  return out;
}

}  // namespace tavo::test_png
