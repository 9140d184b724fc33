#include "desktop/platform/standin/png_codec.h"

#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <memory>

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
  RgbaImage image{ihdr.width, ihdr.height, Bytes(size)};
  if (size != static_cast<std::size_t>(ihdr.width) * ihdr.height * 4) return std::nullopt;
  if (spng_decode_image(ctx.get(), image.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) {
    return std::nullopt;
  }
  return image;
}

std::optional<Bytes> encode_png(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0) return std::nullopt;
  if (image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) return std::nullopt;
  Ctx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return std::nullopt;
  if (spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1) != 0) return std::nullopt;
  spng_ihdr ihdr{};
  ihdr.width = image.width;
  ihdr.height = image.height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (spng_set_ihdr(ctx.get(), &ihdr) != 0) return std::nullopt;
  if (spng_encode_image(ctx.get(), image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG,
                        SPNG_ENCODE_FINALIZE) != 0) {
    return std::nullopt;
  }
  std::size_t length = 0;
  int error = 0;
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
