#include "desktop/platform/standin/library_image_codec.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <gtest/gtest.h>
#include <spng.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "desktop/platform/standin/png_codec.h"
#include "desktop/platform/standin/tiff_codec.h"
#include "desktop/platform/standin/tiff_for_tests.h"

namespace tavo {
namespace {

namespace fs = std::filesystem;

// A small picture with every channel varying, alpha included.
RgbaImage gradient(std::uint32_t w, std::uint32_t h, bool opaque) {
  RgbaImage img{w, h, PixelBytes(static_cast<std::size_t>(w) * h * 4)};
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = img.pixels.data() + (static_cast<std::size_t>(y) * w + x) * 4;
      p[0] = static_cast<std::uint8_t>(x * 255 / (w - 1));
      p[1] = static_cast<std::uint8_t>(y * 255 / (h - 1));
      p[2] = static_cast<std::uint8_t>((x + y) * 7);
      p[3] = opaque ? 255 : static_cast<std::uint8_t>(x % 2 == 0 ? 255 : (y * 37) % 256);
    }
  }
  return img;
}

int max_difference(const RgbaImage& a, const RgbaImage& b) {
  int worst = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) worst = std::max(worst, std::abs(a.pixels[i] - b.pixels[i]));
  return worst;
}

// A PNG of another colour type and depth, through libspng directly.
Bytes png_of(std::uint32_t w, std::uint32_t h, std::uint8_t color_type, std::uint8_t depth, const Bytes& samples,
             bool interlaced = false) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = w;
  ihdr.height = h;
  ihdr.bit_depth = depth;
  ihdr.color_type = color_type;
  ihdr.interlace_method = interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
  spng_set_ihdr(ctx, &ihdr);
  EXPECT_EQ(spng_encode_image(ctx, samples.data(), samples.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
  std::size_t len = 0;
  int err = 0;
  auto* buf = static_cast<std::uint8_t*>(spng_get_png_buffer(ctx, &len, &err));
  Bytes out(buf, buf + len);
  std::free(buf);
  spng_ctx_free(ctx);
  return out;
}

// How libjpeg writes a JPEG beyond its colour space.
struct JpegSettings {
  int quality = 100;
  int luma_h = 2;  // the first component's sampling; libjpeg's default is 4:2:0
  int luma_v = 2;
  unsigned restart_mcus = 0;  // a restart marker after every this many MCUs
  int restart_rows = 0;       // or after every this many MCU rows
  bool progressive = false;
  bool arithmetic = false;
};

Bytes jpeg_of(std::uint32_t w, std::uint32_t h, J_COLOR_SPACE space, int components, const Bytes& samples,
              const JpegSettings& settings = {}) {
  jpeg_compress_struct info{};
  jpeg_error_mgr err{};
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* buf = nullptr;
  unsigned long len = 0;
  jpeg_mem_dest(&info, &buf, &len);
  info.image_width = w;
  info.image_height = h;
  info.input_components = components;
  info.in_color_space = space;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, settings.quality, TRUE);
  if (space != JCS_GRAYSCALE && space != JCS_CMYK) {
    info.comp_info[0].h_samp_factor = settings.luma_h;
    info.comp_info[0].v_samp_factor = settings.luma_v;
  }
  info.restart_interval = settings.restart_mcus;
  info.restart_in_rows = settings.restart_rows;
  if (settings.progressive) jpeg_simple_progression(&info);
  info.arith_code = settings.arithmetic;
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < h) {
    JSAMPROW row = const_cast<std::uint8_t*>(samples.data()) + info.next_scanline * w * components;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  Bytes out(buf, buf + len);
  std::free(buf);
  return out;
}

Bytes rgb_of(const RgbaImage& img) {
  Bytes rgb;
  for (std::size_t i = 0; i < img.pixels.size(); i += 4) rgb.insert(rgb.end(), &img.pixels[i], &img.pixels[i + 3]);
  return rgb;
}

struct TiffSpec {
  std::uint32_t width;
  std::uint32_t height;
  std::uint16_t samples;  // 1 grey, 3 RGB, 4 RGB with alpha
  std::uint16_t compression;
  int frames = 1;
  std::uint16_t alpha = EXTRASAMPLE_UNASSALPHA;  // the kind of the fourth sample
  std::uint16_t photometric = 0;                 // 0: grey or RGB by the samples
  std::uint32_t rows_per_strip = 4;
};

// A TIFF written by libtiff, for layouts the codec itself never writes.
Bytes tiff_of(const TiffSpec& spec, const Bytes& samples) {
  return test_support::libtiff_written([&](TIFF* t) {
    for (int f = 0; f < spec.frames; ++f) {
      TIFFSetField(t, TIFFTAG_IMAGEWIDTH, spec.width + f);
      TIFFSetField(t, TIFFTAG_IMAGELENGTH, spec.height);
      TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
      TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spec.samples);
      const std::uint16_t by_samples = spec.samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, spec.photometric != 0 ? spec.photometric : by_samples);
      TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
      TIFFSetField(t, TIFFTAG_COMPRESSION, spec.compression);
      if (spec.compression == COMPRESSION_JPEG) TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, spec.rows_per_strip);
      if (spec.samples == 4) TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &spec.alpha);
      Bytes row(static_cast<std::size_t>(spec.width + f) * spec.samples);
      for (std::uint32_t y = 0; y < spec.height; ++y) {
        for (std::size_t i = 0; i < row.size(); ++i) {
          const std::size_t src = y * spec.width * spec.samples + i;
          row[i] = src < samples.size() && i < spec.width * spec.samples ? samples[src] : 0;
        }
        TIFFWriteScanline(t, row.data(), y, 0);
      }
      TIFFWriteDirectory(t);
    }
  });
}

// Where the last strip of a TIFF's first directory starts.
std::uint64_t last_strip_offset(const Bytes& tiff) {
  const fs::path file = fs::temp_directory_path() / ("tavo-strips-" + std::to_string(::getpid()) + ".tif");
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(tiff.data()), tiff.size());
  TIFF* t = TIFFOpen(file.c_str(), "r");
  const std::uint64_t offset = TIFFGetStrileOffset(t, TIFFNumberOfStrips(t) - 1);
  TIFFClose(t);
  fs::remove(file);
  return offset;
}

class ImageCodecTest : public ::testing::Test {
 protected:
  RgbaImage png_back(const std::optional<Bytes>& png) {
    EXPECT_TRUE(png.has_value());
    if (!png) return {};
    auto img = decode_png(*png);
    EXPECT_TRUE(img.has_value());
    return img.value_or(RgbaImage{});
  }

  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  LibraryImageCodec codec_{recorder_};
};

TEST_F(ImageCodecTest, PngIsReencodedWithEveryPixelKept) {
  const auto img = gradient(13, 7, false);
  const auto back = png_back(codec_.to_png(*encode_png(img)));
  EXPECT_EQ(back.width, 13u);
  EXPECT_EQ(back.height, 7u);
  EXPECT_EQ(back.pixels, img.pixels);
}

TEST_F(ImageCodecTest, GreyAndSixteenBitPngsBecomeEightBitRgba) {
  const Bytes grey = {0, 128, 255, 7, 8, 9};
  const auto g = png_back(codec_.to_png(png_of(3, 2, SPNG_COLOR_TYPE_GRAYSCALE, 8, grey)));
  EXPECT_EQ(g.pixels, (PixelBytes{0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255, 7, 7, 7, 255, 8, 8, 8, 255, 9, 9, 9, 255}));
  // One 16-bit RGBA pixel: the high byte of each sample survives.
  const std::uint16_t values[] = {0x1234, 0xABCD, 0xFF00, 0x8001};  // libspng takes host order
  Bytes wide(sizeof values);
  std::memcpy(wide.data(), values, sizeof values);
  const auto w = png_back(codec_.to_png(png_of(1, 1, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16, wide)));
  EXPECT_EQ(w.pixels, (PixelBytes{0x12, 0xAB, 0xFF, 0x80}));
}

TEST_F(ImageCodecTest, TiffBecomesPngWithTheSamePixels) {
  const auto img = gradient(9, 11, false);
  const auto tiff = encode_tiff(img);
  ASSERT_TRUE(tiff.has_value());
  EXPECT_EQ(png_back(codec_.to_png(*tiff)).pixels, img.pixels);
}

TEST_F(ImageCodecTest, RgbGreyAndCompressedTiffsBecomeOpaquePng) {
  const auto img = gradient(8, 6, true);
  for (std::uint16_t compression : {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE}) {
    const auto back = png_back(codec_.to_png(tiff_of({8, 6, 3, compression}, rgb_of(img))));
    EXPECT_EQ(back.pixels, img.pixels) << compression;
  }
  // JPEG inside, with subsampled colour: its codec decodes bands of 16 rows.
  RgbaImage smooth{40, 36, PixelBytes(40 * 36 * 4, 255)};
  for (std::size_t i = 0; i < smooth.pixels.size(); i += 4) {
    smooth.pixels[i] = static_cast<std::uint8_t>(i / 4 % 40 * 5);
    smooth.pixels[i + 1] = static_cast<std::uint8_t>(i / 4 / 40 * 6);
  }
  const auto jpeg = png_back(codec_.to_png(
      tiff_of({40, 36, 3, COMPRESSION_JPEG, 1, EXTRASAMPLE_UNASSALPHA, PHOTOMETRIC_YCBCR, 16}, rgb_of(smooth))));
  ASSERT_EQ(jpeg.height, 36u);
  EXPECT_LE(max_difference(jpeg, smooth), 12);

  const Bytes grey = {10, 20, 30, 40};
  const auto g = png_back(codec_.to_png(tiff_of({2, 2, 1, COMPRESSION_NONE}, grey)));
  EXPECT_EQ(g.pixels, (PixelBytes{10, 10, 10, 255, 20, 20, 20, 255, 30, 30, 30, 255, 40, 40, 40, 255}));
}

// libtiff's picture reader can fill the strips it cannot read with nothing
// and call the picture read.
TEST_F(ImageCodecTest, ATiffWithAStripThatDoesNotDecodeIsNoPicture) {
  Bytes tiff = tiff_of({8, 12, 1, COMPRESSION_ADOBE_DEFLATE}, Bytes(8 * 12, 77));  // three strips of four rows
  ASSERT_TRUE(codec_.to_png(tiff).has_value());
  const std::uint64_t last = last_strip_offset(tiff);
  ASSERT_LT(last + 2, tiff.size());
  tiff[last] = tiff[last + 1] = 0xFF;  // no zlib stream starts so
  EXPECT_EQ(codec_.to_png(tiff), std::nullopt);
}

TEST_F(ImageCodecTest, PremultipliedTiffAlphaBecomesStraightAlpha) {
  // (100, 50, 0) at half opacity, stored premultiplied; then clear, then opaque.
  const Bytes stored = {50, 25, 0, 128, 0, 0, 0, 0, 9, 8, 7, 255};
  const auto back = png_back(codec_.to_png(tiff_of({3, 1, 4, COMPRESSION_NONE, 1, EXTRASAMPLE_ASSOCALPHA}, stored)));
  const Bytes expected = {100, 50, 0, 128, 0, 0, 0, 0, 9, 8, 7, 255};
  ASSERT_EQ(back.pixels.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(back.pixels[i], expected[i], 1) << i;
}

TEST_F(ImageCodecTest, JpegBecomesPngCloseToTheOriginal) {
  const auto img = gradient(16, 16, true);
  const auto back = png_back(codec_.to_png(jpeg_of(16, 16, JCS_RGB, 3, rgb_of(img))));
  ASSERT_EQ(back.width, 16u);
  EXPECT_LE(max_difference(back, img), 12);  // lossy, but at quality 100 only just

  const Bytes grey(8 * 8, 200);
  const auto g = png_back(codec_.to_png(jpeg_of(8, 8, JCS_GRAYSCALE, 1, grey)));
  for (std::size_t i = 0; i < g.pixels.size(); i += 4) {
    EXPECT_NEAR(g.pixels[i], 200, 2);
    EXPECT_EQ(g.pixels[i], g.pixels[i + 2]);
    EXPECT_EQ(g.pixels[i + 3], 255);
  }
}

TEST_F(ImageCodecTest, AdobeCmykJpegTurnsIntoItsColours) {
  // Stored inverted, as Photoshop writes CMYK: 255 means no ink.
  const Bytes cmyk = {255, 255, 255, 255,  // paper: white
                      0, 255, 255, 255,    // full cyan
                      255, 255, 255, 0};   // full black
  Bytes samples;
  for (int rep = 0; rep < 8 * 8 / 3 + 1; ++rep) samples.insert(samples.end(), cmyk.begin(), cmyk.end());
  samples.resize(8 * 8 * 4);
  const auto img = png_back(codec_.to_png(jpeg_of(8, 8, JCS_CMYK, 4, samples)));
  ASSERT_EQ(img.width, 8u);
  const std::uint8_t expected[3][3] = {{255, 255, 255}, {0, 255, 255}, {0, 0, 0}};
  for (int px = 0; px < 3; ++px) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(img.pixels[px * 4 + c], expected[px][c], 12) << px << " " << c;
  }
}

TEST_F(ImageCodecTest, FramesAreReadFromTheHeadersOfEachKind) {
  const auto img = gradient(5, 3, true);
  EXPECT_EQ(codec_.image_frames(*encode_png(img)), (std::vector<ImageFrame>{{5, 3}}));
  EXPECT_EQ(codec_.image_frames(jpeg_of(5, 3, JCS_RGB, 3, rgb_of(img))), (std::vector<ImageFrame>{{5, 3}}));
  const auto frames = codec_.image_frames(tiff_of({4, 2, 3, COMPRESSION_NONE, 17}, Bytes(4 * 2 * 3, 9)));
  ASSERT_TRUE(frames.has_value());
  ASSERT_EQ(frames->size(), 17u);
  EXPECT_EQ((*frames)[0], (ImageFrame{4, 2}));
  EXPECT_EQ((*frames)[16], (ImageFrame{20, 2}));
}

void put_be32(Bytes& out, std::uint32_t v) {
  out.insert(out.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
}

void put_png_chunk(Bytes& png, std::string_view type, const Bytes& body) {
  Bytes chunk(type.begin(), type.end());
  chunk.insert(chunk.end(), body.begin(), body.end());
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::uint8_t b : chunk) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  put_be32(png, static_cast<std::uint32_t>(body.size()));
  png.insert(png.end(), chunk.begin(), chunk.end());
  put_be32(png, crc ^ 0xFFFFFFFF);
}

// An 8-bit RGBA PNG header claiming `w` x `h` pixels, with `idat` as its
// compressed data when given.
Bytes png_claiming(std::uint32_t w, std::uint32_t h, std::optional<Bytes> idat = std::nullopt) {
  Bytes png(std::begin(kPngSignature), std::end(kPngSignature));
  Bytes ihdr;
  put_be32(ihdr, w);
  put_be32(ihdr, h);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  put_png_chunk(png, "IHDR", ihdr);
  if (!idat) return png;
  put_png_chunk(png, "IDAT", *idat);
  put_png_chunk(png, "IEND", {});
  return png;
}

// A PNG that is only a header claiming 20000 x 20000 pixels: its size is
// told, but it is never decoded.
Bytes huge_png_header() { return png_claiming(20000, 20000); }

// A grey TIFF claiming `w` x `h` pixels in one strip at `offset` of
// `bytes` bytes; 16 bytes of data lie at kTiffData.
constexpr std::uint32_t kTiffData = test_support::kTiffDataOffset;
Bytes tiff_claiming(std::uint32_t w, std::uint32_t h, std::uint16_t compression, std::uint32_t offset,
                    std::uint32_t bytes) {
  using test_support::kTiffLong, test_support::kTiffShort;
  Bytes data;
  for (std::uint8_t i = 0; i < 16; ++i) data.push_back(0x5A + i);
  return test_support::assembled_tiff({{TIFFTAG_IMAGEWIDTH, kTiffLong, {w}},
                                       {TIFFTAG_IMAGELENGTH, kTiffLong, {h}},
                                       {TIFFTAG_BITSPERSAMPLE, kTiffShort, {8}},
                                       {TIFFTAG_COMPRESSION, kTiffShort, {compression}},
                                       {TIFFTAG_PHOTOMETRIC, kTiffShort, {PHOTOMETRIC_MINISBLACK}},
                                       {TIFFTAG_STRIPOFFSETS, kTiffLong, {offset}},
                                       {TIFFTAG_SAMPLESPERPIXEL, kTiffShort, {1}},
                                       {TIFFTAG_ROWSPERSTRIP, kTiffLong, {h}},
                                       {TIFFTAG_STRIPBYTECOUNTS, kTiffLong, {bytes}}},
                                      data);
}

// Where the scan data of a JPEG's first scan starts.
std::size_t scan_data_start(const Bytes& jpeg) {
  for (std::size_t i = 0; i + 3 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) return i + 2 + (jpeg[i + 2] << 8 | jpeg[i + 3]);
  }
  return jpeg.size();
}

// A baseline JPEG whose frame header claims `w` x `h` pixels and whose scan
// data ends four bytes in, followed by `ending`.
Bytes jpeg_claiming(std::uint16_t w, std::uint16_t h, const Bytes& ending = {}) {
  Bytes jpeg = jpeg_of(16, 16, JCS_RGB, 3, Bytes(16 * 16 * 3, 100));
  jpeg.resize(scan_data_start(jpeg) + 4);
  for (std::size_t i = 0; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = std::uint8_t(h >> 8);
      jpeg[i + 6] = std::uint8_t(h);
      jpeg[i + 7] = std::uint8_t(w >> 8);
      jpeg[i + 8] = std::uint8_t(w);
      break;
    }
  }
  jpeg.insert(jpeg.end(), ending.begin(), ending.end());
  return jpeg;
}

TEST_F(ImageCodecTest, DataThatIsNotAReadablePictureGivesNothing) {
  const auto png = *encode_png(gradient(4, 4, true));
  const auto tiff = *encode_tiff(gradient(4, 4, true));
  const auto jpeg = jpeg_of(4, 4, JCS_RGB, 3, rgb_of(gradient(4, 4, true)));
  const Bytes cases[] = {
      {},
      {'h', 'e', 'l', 'l', 'o'},
      {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0},
      Bytes(png.begin(), png.begin() + 8),                   // signature only
      Bytes(png.begin(), png.begin() + png.size() / 2),      // cut short
      Bytes(tiff.begin(), tiff.begin() + 8),
      Bytes(tiff.begin(), tiff.begin() + tiff.size() / 2),
      Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 2),
      huge_png_header(),
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(codec_.to_png(cases[i]), std::nullopt) << i;
  EXPECT_EQ(codec_.image_frames(cases[1]), std::nullopt);
  EXPECT_EQ(codec_.image_frames(cases[3]), std::nullopt);
  EXPECT_EQ(codec_.image_frames(huge_png_header()), (std::vector<ImageFrame>{{20000, 20000}}));
}

// Each header claims 6325 x 6325 pixels, the most a copy may have; the data
// after it fails at once. Decoding gives up before the 160 MB buffer for the
// whole picture is made, and a TIFF strip that cannot be read is no blank
// strip.
TEST_F(ImageCodecTest, PicturesFailingInTheirFirstRowAreRefusedBeforeTheirBufferIsMade) {
  constexpr std::uint32_t kSide = 6325;
  // A zlib stream holding one stored block of 100 bytes, not the last: the
  // filter byte and the first pixels of a row of 25300 bytes.
  Bytes first_row_part = {0x78, 0x01, 0x00, 100, 0, 155, 255};
  first_row_part.resize(first_row_part.size() + 100, 0);
  const struct {
    const char* what;
    Bytes data;
  } cases[] = {
      {"PNG without image data", png_claiming(kSide, kSide, Bytes{})},
      {"PNG whose data does not inflate", png_claiming(kSide, kSide, Bytes{0x78, 0x9C, 0xFF, 0xFF, 0xFF, 1, 2, 3})},
      {"PNG whose data ends within its first row", png_claiming(kSide, kSide, first_row_part)},
      {"JPEG whose scan data ends at once", jpeg_claiming(kSide, kSide)},
      {"JPEG whose scan data stops at its end marker", jpeg_claiming(kSide, kSide, {0xFF, 0xD9})},
      {"JPEG whose scan data stops at a restart marker", jpeg_claiming(kSide, kSide, {0xFF, 0xD0})},
      {"JPEG whose scan data stops at another marker", jpeg_claiming(kSide, kSide, {0xFF, 0xFC})},
      {"TIFF strip past the end", tiff_claiming(kSide, kSide, COMPRESSION_NONE, 1'000'000, 100)},
      {"uncompressed TIFF strip shorter than its rows", tiff_claiming(kSide, kSide, COMPRESSION_NONE, kTiffData, 16)},
      {"TIFF strip that does not inflate", tiff_claiming(kSide, kSide, COMPRESSION_ADOBE_DEFLATE, kTiffData, 16)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(codec_.image_frames(c.data), (std::vector<ImageFrame>{{kSide, kSide}})) << c.what;
    const std::uint64_t before = pixel_bytes_allocated;
    EXPECT_EQ(codec_.to_png(c.data), std::nullopt) << c.what;
    EXPECT_LT(pixel_bytes_allocated - before, std::uint64_t{1} << 20) << c.what << ": a row or two at most";
  }
}

TEST_F(ImageCodecTest, RowsArriveInAnyOrderOrWithoutAnEndMarker) {
  const auto img = gradient(13, 11, false);
  const Bytes samples(img.pixels.begin(), img.pixels.end());
  const Bytes interlaced = png_of(13, 11, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, samples, true);
  EXPECT_EQ(png_back(codec_.to_png(interlaced)).pixels, img.pixels);

  // A JPEG whose data is all there but whose end marker is missing.
  const Bytes whole = jpeg_of(16, 40, JCS_RGB, 3, rgb_of(gradient(16, 40, true)));
  ASSERT_EQ(whole.back(), 0xD9);
  const Bytes unended(whole.begin(), whole.end() - 2);
  const auto back = png_back(codec_.to_png(unended));
  EXPECT_EQ(back.height, 40u);
  EXPECT_EQ(back.pixels, png_back(codec_.to_png(whole)).pixels);

  // Flat colour at 4:4:4, nine rows, common quality: the second band's data
  // is so short that decoding the first reads ahead to the end of the data.
  Bytes flat;
  for (int i = 0; i < 8 * 9; ++i) flat.insert(flat.end(), {200, 30, 90});
  const Bytes flat_whole = jpeg_of(8, 9, JCS_RGB, 3, flat, {.quality = 75, .luma_h = 1, .luma_v = 1});
  const Bytes flat_unended(flat_whole.begin(), flat_whole.end() - 2);
  const auto flat_back = png_back(codec_.to_png(flat_unended));
  EXPECT_EQ(flat_back.height, 9u);
  EXPECT_EQ(flat_back.pixels, png_back(codec_.to_png(flat_whole)).pixels);
}

// `png` with its image data cut to half its length, the chunks around it
// kept whole.
Bytes with_image_data_halved(const Bytes& png) {
  Bytes out(png.begin(), png.begin() + 8);
  Bytes data;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length = std::size_t{png[at]} << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
    const std::string_view type(reinterpret_cast<const char*>(&png[at + 4]), 4);
    const Bytes body(png.begin() + at + 8, png.begin() + at + 8 + length);
    if (type == "IDAT") {
      data.insert(data.end(), body.begin(), body.end());
    } else {
      if (type == "IEND") put_png_chunk(out, "IDAT", Bytes(data.begin(), data.begin() + data.size() / 2));
      put_png_chunk(out, type, body);
    }
    at += 12 + length;
  }
  return out;
}

TEST_F(ImageCodecTest, InterlacedPngsOfAnySizeDecodeAsTheirPlainForm) {
  // One row high, the last of the seven passes is empty; one column wide,
  // the passes that only add columns are.
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {9, 1}, {2, 1}, {1, 9}, {2, 2}, {3, 5}, {8, 8}, {13, 11}};
  for (const auto& [w, h] : sizes) {
    Bytes samples(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 37 + 11);
    const Bytes interlaced = png_of(w, h, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, samples, true);
    const auto plain = png_back(codec_.to_png(png_of(w, h, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, samples)));
    ASSERT_EQ(plain.pixels, PixelBytes(samples.begin(), samples.end())) << w << "x" << h;
    EXPECT_EQ(png_back(codec_.to_png(interlaced)).pixels, plain.pixels) << w << "x" << h;
    const auto tiff = codec_.png_to_tiff(interlaced);
    ASSERT_TRUE(tiff.has_value()) << w << "x" << h;
    EXPECT_EQ(decode_tiff(*tiff).value().pixels, plain.pixels) << w << "x" << h;
    EXPECT_EQ(codec_.to_png(with_image_data_halved(interlaced)), std::nullopt) << w << "x" << h;
  }
}

// Scan data that stops within the first band leaves every later row grey,
// whether the data ends there or a marker follows; a picture whose rows are
// all there decodes however its file ends.
TEST_F(ImageCodecTest, JpegScanDataStoppingInItsFirstBandIsRefusedWhateverEndsIt) {
  constexpr std::uint32_t kW = 256, kH = 40;  // more than two bands; the first takes kilobytes
  Bytes noise(kW * kH * 4);
  std::uint32_t seed = 12345;
  for (auto& b : noise) b = static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  const struct {
    const char* what;
    J_COLOR_SPACE space;
    int components;
    JpegSettings settings;
  } layouts[] = {
      {"4:4:4", JCS_RGB, 3, {.luma_h = 1, .luma_v = 1}},
      {"4:2:2", JCS_RGB, 3, {.luma_h = 2, .luma_v = 1}},
      {"4:2:0", JCS_RGB, 3, {}},
      {"4:4:0", JCS_RGB, 3, {.luma_h = 1, .luma_v = 2}},
      {"4:1:1", JCS_RGB, 3, {.luma_h = 4, .luma_v = 1}},
      {"grey", JCS_GRAYSCALE, 1, {}},
      {"Adobe CMYK", JCS_CMYK, 4, {}},
      {"restart after each MCU", JCS_RGB, 3, {.restart_mcus = 1}},
      {"restart after each MCU row", JCS_RGB, 3, {.luma_h = 1, .luma_v = 1, .restart_rows = 1}},
      {"progressive", JCS_RGB, 3, {.progressive = true}},
      {"arithmetic", JCS_RGB, 3, {.arithmetic = true}},
  };
  for (const auto& l : layouts) {
    const Bytes whole =
        jpeg_of(kW, kH, l.space, l.components, Bytes(noise.begin(), noise.begin() + kW * kH * l.components), l.settings);
    const auto expected = codec_.to_png(whole);
    ASSERT_TRUE(expected.has_value()) << l.what;
    Bytes unended(whole.begin(), whole.end() - 2);
    EXPECT_EQ(codec_.to_png(unended), expected) << l.what;
    Bytes trailed = whole;
    trailed.insert(trailed.end(), {0, 'j', 'u', 'n', 'k', 0xFF, 0xD8, 0xFF});
    EXPECT_EQ(codec_.to_png(trailed), expected) << l.what;
    // A progressive picture's rows come from all its scans, read in full
    // before its first row.
    if (l.settings.progressive) continue;

    const std::size_t start = scan_data_start(whole);
    const auto refused_at_once = [&](const Bytes& jpeg) {
      const std::uint64_t before = pixel_bytes_allocated;
      return codec_.to_png(jpeg) == std::nullopt && pixel_bytes_allocated - before < kW * kH * 4;
    };
    Bytes cut(whole.begin(), whole.begin() + start + 300);
    while (cut.back() == 0xFF) cut.pop_back();
    // Arithmetic data goes on past a marker with zeros by design: only the
    // end of the data tells.
    if (l.settings.arithmetic) {
      EXPECT_TRUE(refused_at_once(cut)) << l.what;
      continue;
    }
    for (const Bytes& ending : {Bytes{}, Bytes{0xFF, 0xD9}, Bytes{0xFF, 0xD0}, Bytes{0xFF, 0xD0, 0xFF, 0xD9},
                                Bytes{0xFF, 0xFC}}) {
      Bytes stopped = cut;
      stopped.insert(stopped.end(), ending.begin(), ending.end());
      EXPECT_TRUE(refused_at_once(stopped)) << l.what << ", ending of " << ending.size() << " bytes";
    }
    // One stuffed FF 00 made a marker, everything after it kept.
    Bytes marked = whole;
    std::size_t at = start;
    while (at < start + 1000 && !(marked[at] == 0xFF && marked[at + 1] == 0x00)) ++at;
    ASSERT_LT(at, start + 1000) << l.what;
    marked[at + 1] = 0xFC;
    EXPECT_TRUE(refused_at_once(marked)) << l.what << ", marker at " << at - start;
  }
}

TEST_F(ImageCodecTest, PngGetsATiffRenderingWithTheSamePixels) {
  const auto img = gradient(6, 5, false);
  const auto tiff = codec_.png_to_tiff(*encode_png(img));
  ASSERT_TRUE(tiff.has_value());
  EXPECT_TRUE(looks_like_tiff(*tiff));
  EXPECT_EQ(decode_tiff(*tiff).value().pixels, img.pixels);
  EXPECT_EQ(codec_.png_to_tiff(Bytes{1, 2, 3}), std::nullopt);
}

TEST_F(ImageCodecTest, EachOperationCanBeMadeToFail) {
  const auto png = *encode_png(gradient(4, 4, true));
  for (const char* op : {"image_codec.image_frames", "image_codec.to_png", "image_codec.png_to_tiff"}) {
    recorder_->fail(op, 1);
  }
  EXPECT_EQ(codec_.image_frames(png), std::nullopt);
  EXPECT_EQ(codec_.to_png(png), std::nullopt);
  EXPECT_EQ(codec_.png_to_tiff(png), std::nullopt);
  EXPECT_TRUE(codec_.to_png(png).has_value());
  EXPECT_EQ(recorder_->count("image_codec.to_png"), 2u);
}

}  // namespace
}  // namespace tavo
