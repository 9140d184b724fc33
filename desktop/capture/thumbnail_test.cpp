/*
 * Tests thumbnail_size and make_thumbnail by building PNGs with the test_png helpers, running them
 * through make_thumbnail, and decoding the result back to 8-bit RGBA with test_png::decode. The
 * checks cover thumbnail sizes, the box-filter means, the output format, conversion of grey,
 * 16-bit and palette sources, transparency chunks, interlaced sources, and refusal of damaged or
 * oversized input. Most tests go through thumb_of, so an encode, thumbnail or decode failure shows
 * up as a test failure and yields an empty Decoded.
 */
#include "desktop/capture/thumbnail.h"

#include <gtest/gtest.h>

#include "desktop/capture/testing/test_png.h"

namespace tavo {
namespace {

using test_png::Decoded;
using test_png::Picture;

// Checks each stage in turn (the test picture encoded, a thumbnail came back, and it decodes) and
// answers the thumbnail's pixels as 8-bit RGBA.
Decoded thumb_of(const Bytes& png) {
  EXPECT_FALSE(png.empty()) << "the test picture did not encode";
  auto thumb = make_thumbnail(png);
  EXPECT_TRUE(thumb.has_value());
  if (!thumb) return {};
  auto decoded = test_png::decode(*thumb);
  EXPECT_TRUE(decoded.has_value());
  return decoded.value_or(Decoded{});
}

// Rows are packed with no padding, so in a 64-wide picture the pixel (1, 2) starts at byte (2 * 64
// + 1) * 4 = 516.
std::array<std::uint8_t, 4> pixel_at(const Decoded& d, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t{y} * d.width + x) * 4;
  return {d.rgba[i], d.rgba[i + 1], d.rgba[i + 2], d.rgba[i + 3]};
}

struct SizeCase {
  std::uint32_t w, h, tw, th;
};

// The shorter side scales by 64 / longer side and truncates, with a floor of 1. For example, 3000
// x 2000 gives 2000 * 64 / 3000 = 42.67, so 42, and 1000 x 10 gives 0.64, which is raised to 1.
TEST(Thumbnail, LongerSideBecomes64AndNoSideDropsToZero) {
  const SizeCase cases[] = {
      {64, 64, 64, 64},  {65, 1, 64, 1},     {1000, 10, 64, 1},   {130, 65, 64, 32}, {64, 200, 20, 64},
      {3000, 2000, 64, 42}, {100, 50, 64, 32}, {1, 1, 1, 1},       {10, 3, 10, 3},    {1, 5000, 1, 64},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(thumbnail_size(c.w, c.h), (ThumbnailSize{c.tw, c.th})) << c.w << "x" << c.h;
  }
  // And the encoded thumbnails have those sizes.
  for (const auto& c : {cases[1], cases[2], cases[4], cases[7]}) {
    // Covers a 1-pixel-high strip, a side clamped up to 1, a portrait picture, and a 1 x 1
    // picture.
    const Decoded d = thumb_of(test_png::rgba(c.w, c.h, [](auto, auto) { return std::array<std::uint8_t, 4>{1, 2, 3, 4}; }));
    EXPECT_EQ(d.width, c.tw);
    EXPECT_EQ(d.height, c.th);
  }
}

TEST(Thumbnail, EachPixelIsTheTruncatedMeanOfItsBox) {
  // 100 x 50 gives 64 x 32; the top-left box holds (0,0), (1,0), (0,1), (1,1).
  auto red = [](std::uint32_t x, std::uint32_t y) -> std::uint8_t {
    // Only these four pixels have red 10, 11, 12 and 14; together they form box (0, 0), since x *
    // 64 / 100 and y * 32 / 50 are 0 only for x and y in {0, 1}.
    if (x < 2 && y < 2) return std::array<std::uint8_t, 4>{10, 11, 12, 14}[y * 2 + x];
    return static_cast<std::uint8_t>((x * 7 + y * 3) % 256);
  };
  const Bytes png = test_png::rgba(100, 50, [&](std::uint32_t x, std::uint32_t y) {
    return std::array<std::uint8_t, 4>{red(x, y), static_cast<std::uint8_t>(y), 200, 255};
  });
  const Decoded d = thumb_of(png);
  ASSERT_EQ(d.width, 64u);
  ASSERT_EQ(d.height, 32u);
  // Green is y, so the box's green mean is (0 + 0 + 1 + 1) / 4 = 0.5, which truncates to 0.
  EXPECT_EQ(pixel_at(d, 0, 0), (std::array<std::uint8_t, 4>{11, 0, 200, 255}));  // 47 / 4 = 11
  // Every box: recompute the mean by the rule and compare.
  for (std::uint32_t ty = 0; ty < 32; ++ty) {
    for (std::uint32_t tx = 0; tx < 64; ++tx) {
      std::uint64_t sum = 0, n = 0;
      for (std::uint32_t y = 0; y < 50; ++y) {
        for (std::uint32_t x = 0; x < 100; ++x) {
          // This recomputes box membership straight from floor(x * tw / w) rather than from the
          // filter's column_start table, so the two derivations check each other. Only the red
          // channel is compared.
          if (x * 64 / 100 == tx && y * 32 / 50 == ty) {
            sum += red(x, y);
            ++n;
          }
        }
      }
      ASSERT_EQ(pixel_at(d, tx, ty)[0], sum / n) << tx << "," << ty;
    }
  }
}

// At 64 x 64 every box holds exactly one source pixel, so the thumbnail must equal the source.
TEST(Thumbnail, SmallPictureKeepsItsSizeAsAnEightBitRgbaPngWithOnlyTheThreeChunks) {
  auto px = [](std::uint32_t x, std::uint32_t y) {
    return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 4), 7, 128};
  };
  const Bytes png = test_png::rgba(64, 64, px);
  const Decoded d = thumb_of(png);
  EXPECT_EQ(d.width, 64u);
  EXPECT_EQ(d.height, 64u);
  EXPECT_EQ(d.color_type, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
  EXPECT_EQ(d.bit_depth, 8);
  EXPECT_EQ(d.interlace, 0);
  EXPECT_EQ(d.chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  for (std::uint32_t y = 0; y < 64; ++y) {
    for (std::uint32_t x = 0; x < 64; ++x) ASSERT_EQ(pixel_at(d, x, y), px(x, y));
  }
}

TEST(Thumbnail, GreyGetsOpaqueAlphaAndSixteenBitKeepsTheHighByte) {
  // Samples are packed row by row: (1, 1) is the fifth sample, 50, and grey with no tRNS gets
  // alpha 255.
  Picture grey{3, 2, SPNG_COLOR_TYPE_GRAYSCALE, 8, false, {10, 20, 30, 40, 50, 60}, {}, {}};
  const Decoded g = thumb_of(test_png::encode(grey));
  EXPECT_EQ(pixel_at(g, 1, 1), (std::array<std::uint8_t, 4>{50, 50, 50, 255}));

  // libspng takes 16-bit samples in host order (little-endian here).
  Picture deep{1, 1, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16, false, {0xFF, 0x12, 0x01, 0x34, 0x80, 0x56, 0x7F, 0x78}, {}, {}};
  const Decoded d = thumb_of(test_png::encode(deep));
  EXPECT_EQ(pixel_at(d, 0, 0), (std::array<std::uint8_t, 4>{0x12, 0x34, 0x56, 0x78}));

  Picture ga{2, 1, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 8, false, {90, 10, 30, 250}, {}, {}};
  const Decoded a = thumb_of(test_png::encode(ga));
  EXPECT_EQ(pixel_at(a, 1, 0), (std::array<std::uint8_t, 4>{30, 30, 30, 250}));
}

TEST(Thumbnail, TransparencyChunksBecomeAlpha) {
  // Only palette index 0 has a tRNS entry, so index 1 keeps alpha 255.
  Picture palette{2, 1, SPNG_COLOR_TYPE_INDEXED, 8, false, {0, 1}, {{1, 2, 3}, {4, 5, 6}}, {}};
  spng_trns trns{};
  trns.n_type3_entries = 1;
  trns.type3_alpha[0] = 9;
  palette.trns = trns;
  const Decoded p = thumb_of(test_png::encode(palette));
  EXPECT_EQ(pixel_at(p, 0, 0), (std::array<std::uint8_t, 4>{1, 2, 3, 9}));
  EXPECT_EQ(pixel_at(p, 1, 0), (std::array<std::uint8_t, 4>{4, 5, 6, 255}));

  Picture rgb{2, 1, SPNG_COLOR_TYPE_TRUECOLOR, 8, false, {1, 2, 3, 7, 8, 9}, {}, {}};
  spng_trns key{};
  // The colour key matches the second pixel exactly, which makes it fully transparent; the first
  // pixel stays opaque.
  key.red = 7;
  key.green = 8;
  key.blue = 9;
  rgb.trns = key;
  const Decoded r = thumb_of(test_png::encode(rgb));
  EXPECT_EQ(pixel_at(r, 0, 0)[3], 255);
  EXPECT_EQ(pixel_at(r, 1, 0)[3], 0);
}

TEST(Thumbnail, InterlacedPicturesGiveTheSameThumbnail) {
  auto px = [](std::uint32_t x, std::uint32_t y) {
    return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * 13 + y), static_cast<std::uint8_t>(x ^ y),
                                       static_cast<std::uint8_t>(y * 5), static_cast<std::uint8_t>(255 - x)};
  };
  // 150 x 97 scales to 64 x 41, 7 x 5 keeps its size with some Adam7 passes empty, and 3 x 300
  // scales to 1 x 64.
  for (auto [w, h] : {std::pair{150u, 97u}, std::pair{7u, 5u}, std::pair{3u, 300u}}) {
    const Decoded plain = thumb_of(test_png::rgba(w, h, px, false));
    const Bytes interlaced = test_png::rgba(w, h, px, true);
    ASSERT_EQ(test_png::decode(interlaced)->interlace, 1) << "the test picture is not interlaced";
    const Decoded adam7 = thumb_of(interlaced);
    EXPECT_EQ(plain.rgba, adam7.rgba) << w << "x" << h;
  }
}

TEST(Thumbnail, DataThatIsNotAWholePngGivesNone) {
  const Bytes good = test_png::rgba(80, 80, [](auto x, auto) { return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x), 0, 0, 255}; });
  EXPECT_FALSE(make_thumbnail(Bytes{}).has_value());
  EXPECT_FALSE(make_thumbnail(as_bytes("GIF89a not a png")).has_value());
  // Half the file ends inside the image data, so decoding stops before the end of the image.
  EXPECT_FALSE(make_thumbnail(ByteView(good).first(good.size() / 2)).has_value());
  Bytes damaged = good;
  damaged[damaged.size() / 2] ^= 0xFF;  // inside the image data: the CRC no longer matches
  EXPECT_FALSE(make_thumbnail(damaged).has_value());
}

// Rows written one at a time, so the test never holds the whole picture.
Bytes blank_rgba(std::uint32_t width, std::uint32_t height) {
  test_png::Ctx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(ctx.get(), &ihdr);
  // A progressive encode takes rows through spng_encode_row, and the last row answers SPNG_EOI.
  if (spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE) != 0) {
    return {};
  }
  // Every byte is 0x40, alpha included, so every box mean is 0x40 as well.
  Bytes row(std::size_t{width} * 4, 0x40);
  int ret = 0;
  for (std::uint32_t y = 0; y < height && ret == 0; ++y) ret = spng_encode_row(ctx.get(), row.data(), row.size());
  // A row error, or a loop that ended before the last row, leaves ret at something other than
  // SPNG_EOI.
  if (ret != SPNG_EOI) return {};
  return test_png::take_buffer(ctx.get());
}

TEST(Thumbnail, FortyMillionRgbaPixelsAreTheLargestPictureThatGetsOne) {
  // 8000 x 5000 x 4 = 160,000,000 bytes decoded: still accepted.
  const Bytes at_limit = blank_rgba(8000, 5000);
  ASSERT_FALSE(at_limit.empty());
  const Decoded d = thumb_of(at_limit);
  EXPECT_EQ(d.width, 64u);
  EXPECT_EQ(d.height, 40u);
  EXPECT_EQ(pixel_at(d, 63, 39), (std::array<std::uint8_t, 4>{0x40, 0x40, 0x40, 0x40}));

  // One more row is refused from the header alone.
  const Bytes small = blank_rgba(8000, 2);
  ASSERT_FALSE(small.empty());
  // Rewriting the header with its true size shows the rewrite itself leaves a usable file.
  EXPECT_TRUE(make_thumbnail(test_png::with_header_size(small, 8000, 2)).has_value());
  // 8000 * 4 * 5001 = 160,032,000 bytes exceeds the limit, so the claimed size is refused before
  // any row is decoded.
  EXPECT_FALSE(make_thumbnail(test_png::with_header_size(small, 8000, 5001)).has_value());
}

}  // namespace
}  // namespace tavo
