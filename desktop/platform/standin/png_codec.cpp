#include "desktop/platform/standin/png_codec.h"

#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "desktop/platform/png_encode.h"

namespace tavo {
namespace {

struct CtxFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxFree>;

Ctx decoder_for(ByteView data) {
  Ctx ctx(spng_ctx_new(0));
  if (!ctx) return nullptr;
  if (spng_set_png_buffer(ctx.get(), data.data(), data.size()) != 0) return nullptr;
  return ctx;
}

}  // namespace

bool looks_like_png(ByteView data) {
  return data.size() >= 8 && std::memcmp(data.data(), kPngSignature, 8) == 0;
}

std::optional<ImageFrame> png_frame(ByteView data) {
  if (!looks_like_png(data)) return std::nullopt;
  Ctx ctx = decoder_for(data);
  if (!ctx) return std::nullopt;
  spng_ihdr ihdr{};
  if (spng_get_ihdr(ctx.get(), &ihdr) != 0) return std::nullopt;
  return ImageFrame{ihdr.width, ihdr.height};
}

std::optional<RgbaImage> decode_png(ByteView data) {
  if (!looks_like_png(data)) return std::nullopt;
  Ctx ctx = decoder_for(data);
  if (!ctx) return std::nullopt;
  spng_ihdr ihdr{};
  if (spng_get_ihdr(ctx.get(), &ihdr) != 0) return std::nullopt;
  if (!decodable_size(ihdr.width, ihdr.height)) return std::nullopt;
  std::size_t size = 0;
  if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0) return std::nullopt;
  const std::size_t stride = static_cast<std::size_t>(ihdr.width) * 4;
  if (size != stride * ihdr.height) return std::nullopt;
  if (spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE) != 0) {
    return std::nullopt;
  }
  // The first row is decoded before the picture's buffer is made: data that
  // fails at once costs no more than its header claims for one row. Rows of
  // an interlaced picture come once per pass, each writing its own pixels.
  PixelBytes first(stride);
  spng_row_info row{};
  if (spng_get_row_info(ctx.get(), &row) != 0) return std::nullopt;
  int status = spng_decode_row(ctx.get(), first.data(), stride);
  if (status != 0 && status != SPNG_EOI) return std::nullopt;
  RgbaImage image{ihdr.width, ihdr.height, PixelBytes(size)};
  std::memcpy(image.pixels.data() + row.row_num * stride, first.data(), stride);
  while (status == 0) {
    // When an interlaced picture's last pass is empty (a picture one row
    // high), libspng tells the end here rather than from the last row.
    status = spng_get_row_info(ctx.get(), &row);
    if (status != 0) break;
    status = spng_decode_row(ctx.get(), image.pixels.data() + row.row_num * stride, stride);
  }
  if (status != SPNG_EOI) return std::nullopt;
  return image;
}

std::optional<Bytes> encode_png(const RgbaImage& image) {
  return encode_rgba_png(image.pixels, image.width, image.height);
}

}  // namespace tavo
