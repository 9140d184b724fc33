/*
 * Encodes 8-bit RGBA pixel rows as PNG with libspng's in-memory encoder, and answers nothing on
 * any failure. The context sits in a unique_ptr whose deleter calls spng_ctx_free, so every early
 * return frees it.
 */
#include "desktop/platform/png_encode.h"

#include <spng.h>

#include <cstdlib>
#include <memory>

namespace tavo {

namespace {
struct CtxFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxFree>;
}  // namespace

std::optional<Bytes> encode_rgba_png(ByteView pixels, std::uint32_t width, std::uint32_t height,
                                     std::optional<int> deflate_level) {
  if (width == 0 || height == 0) return std::nullopt;
  // The buffer must hold exactly four bytes per pixel; for example, 2 × 3 pixels need 24 bytes.
  // The width is widened to size_t before multiplying, so the product is not computed in 32 bits.
  if (pixels.size() != static_cast<std::size_t>(width) * height * 4) return std::nullopt;
  Ctx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return std::nullopt;
  if (spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1) != 0) return std::nullopt;
  if (deflate_level && spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, *deflate_level) != 0) {
    return std::nullopt;
  }
  spng_ihdr ihdr{};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (spng_set_ihdr(ctx.get(), &ihdr) != 0) return std::nullopt;
  if (spng_encode_image(ctx.get(), pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0) {
    return std::nullopt;
  }
  std::size_t length = 0;
  int error = 0;
  // libspng hands its output buffer to the caller. It is freed with free on both the failure path
  // and the success path, the latter after its bytes are copied into `out`.
  void* buffer = spng_get_png_buffer(ctx.get(), &length, &error);
  if (buffer == nullptr || error != 0) {
    std::free(buffer);
    return std::nullopt;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  Bytes out(bytes, bytes + length);
  std::free(buffer);
  return out;
}

}  // namespace tavo
