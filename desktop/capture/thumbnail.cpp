#include "desktop/capture/thumbnail.h"

#include <spng.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "desktop/platform/png_encode.h"

namespace tavo {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr int kDeflateLevel = 6;

// Adam7: where each pass's pixels start in a row and how far apart they are.
constexpr std::array<std::uint32_t, 7> kPassXStart = {0, 4, 0, 2, 0, 1, 0};
constexpr std::array<std::uint32_t, 7> kPassXStep = {8, 8, 4, 4, 2, 2, 1};

struct CtxFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxFree>;

// Channels of the decoded picture in its own layout: palette and
// transparency chunks expanded, 8 bits per sample.
std::uint64_t decoded_channels(spng_ctx* ctx, const spng_ihdr& ihdr) {
  spng_trns trns{};
  const std::uint64_t with_trns = spng_get_trns(ctx, &trns) == 0 ? 1 : 0;
  switch (ihdr.color_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE: return 1 + with_trns;
    case SPNG_COLOR_TYPE_TRUECOLOR:
    case SPNG_COLOR_TYPE_INDEXED: return 3 + with_trns;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: return 2;
    default: return 4;
  }
}

// One five-sum accumulator per thumbnail pixel.
struct BoxFilter {
  struct Sums {
    std::uint64_t r = 0, g = 0, b = 0, a = 0, count = 0;
  };

  BoxFilter(std::uint32_t width, std::uint32_t height, ThumbnailSize size)
      : width(width), height(height), size(size), sums(std::size_t{size.width} * size.height) {
    // Column c gathers the source columns x with floor(x * tw / w) == c,
    // that is x from ceil(c * w / tw) up to the next column's start.
    column_start.resize(size.width + 1);
    for (std::uint64_t c = 0; c <= size.width; ++c) {
      column_start[c] = static_cast<std::uint32_t>((c * width + size.width - 1) / size.width);
    }
  }

  Sums* row_sums(std::uint32_t y) {
    const std::uint64_t ty = std::uint64_t{y} * size.height / height;
    return &sums[ty * size.width];
  }

  void add_row(std::uint32_t y, const std::uint8_t* rgba) {
    Sums* out = row_sums(y);
    for (std::uint32_t c = 0; c < size.width; ++c) {
      std::uint64_t r = 0, g = 0, b = 0, a = 0;
      const std::uint32_t end = column_start[c + 1];
      for (std::uint32_t x = column_start[c]; x < end; ++x) {
        const std::uint8_t* p = rgba + std::size_t{x} * 4;
        r += p[0];
        g += p[1];
        b += p[2];
        a += p[3];
      }
      out[c].r += r;
      out[c].g += g;
      out[c].b += b;
      out[c].a += a;
      out[c].count += end - column_start[c];
    }
  }

  // An interlaced row delivers only its pass's pixels.
  void add_pass_pixels(std::uint32_t y, int pass, const std::uint8_t* rgba) {
    Sums* out = row_sums(y);
    for (std::uint64_t x = kPassXStart[pass]; x < width; x += kPassXStep[pass]) {
      const std::uint8_t* p = rgba + x * 4;
      Sums& s = out[x * size.width / width];
      s.r += p[0];
      s.g += p[1];
      s.b += p[2];
      s.a += p[3];
      s.count += 1;
    }
  }

  Bytes pixels() const {
    Bytes out(sums.size() * 4);
    for (std::size_t i = 0; i < sums.size(); ++i) {
      const Sums& s = sums[i];
      // Every accumulator has at least one pixel: the thumbnail is never
      // larger than the source in either direction.
      const std::uint64_t n = std::max<std::uint64_t>(s.count, 1);
      out[i * 4 + 0] = static_cast<std::uint8_t>(std::min<std::uint64_t>(s.r / n, 255));
      out[i * 4 + 1] = static_cast<std::uint8_t>(std::min<std::uint64_t>(s.g / n, 255));
      out[i * 4 + 2] = static_cast<std::uint8_t>(std::min<std::uint64_t>(s.b / n, 255));
      out[i * 4 + 3] = static_cast<std::uint8_t>(std::min<std::uint64_t>(s.a / n, 255));
    }
    return out;
  }

  std::uint32_t width;
  std::uint32_t height;
  ThumbnailSize size;
  std::vector<Sums> sums;
  std::vector<std::uint32_t> column_start;
};

std::optional<Bytes> encode_rgba(const Bytes& pixels, ThumbnailSize size) {
  return encode_rgba_png(pixels, size.width, size.height, kDeflateLevel);
}

}  // namespace

ThumbnailSize thumbnail_size(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t m = std::max(width, height);
  if (m <= kThumbnailSide) return {width, height};
  const auto scaled = [m](std::uint64_t side) {
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, side * kThumbnailSide / m));
  };
  return {scaled(width), scaled(height)};
}

std::optional<Bytes> make_thumbnail(ByteView png) {
  if (png.size() < sizeof kSignature || std::memcmp(png.data(), kSignature, sizeof kSignature) != 0) {
    return std::nullopt;
  }
  Ctx ctx(spng_ctx_new(0));
  if (!ctx) return std::nullopt;
  if (spng_set_png_buffer(ctx.get(), png.data(), png.size()) != 0) return std::nullopt;
  spng_ihdr ihdr{};
  if (spng_get_ihdr(ctx.get(), &ihdr) != 0) return std::nullopt;
  if (ihdr.width == 0 || ihdr.height == 0) return std::nullopt;

  std::uint64_t decoded = 0;
  if (__builtin_mul_overflow(std::uint64_t{ihdr.width}, decoded_channels(ctx.get(), ihdr), &decoded) ||
      __builtin_mul_overflow(decoded, std::uint64_t{ihdr.height}, &decoded) ||
      decoded > kMaxThumbnailSourceBytes) {
    return std::nullopt;
  }

  const ThumbnailSize size = thumbnail_size(ihdr.width, ihdr.height);
  BoxFilter filter(ihdr.width, ihdr.height, size);
  if (spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE) != 0) {
    return std::nullopt;
  }
  // One RGBA row at a time: the source is never held whole.
  Bytes row(std::size_t{ihdr.width} * 4);
  const bool interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;
  int ret = 0;
  do {
    spng_row_info info{};
    ret = spng_get_row_info(ctx.get(), &info);
    if (ret != 0) break;
    ret = spng_decode_row(ctx.get(), row.data(), row.size());
    if (ret != 0 && ret != SPNG_EOI) break;
    if (info.row_num >= ihdr.height || info.pass < 0 || info.pass >= 7) return std::nullopt;
    if (interlaced) {
      filter.add_pass_pixels(info.row_num, info.pass, row.data());
    } else {
      filter.add_row(info.row_num, row.data());
    }
  } while (ret == 0);
  if (ret != SPNG_EOI) return std::nullopt;
  // The rows can be complete before the image data's checksums are read;
  // reading on to the end tells a damaged file from a whole one.
  if (spng_decode_chunks(ctx.get()) != 0) return std::nullopt;

  return encode_rgba(filter.pixels(), size);
}

}  // namespace tavo
