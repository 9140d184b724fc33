#include "desktop/platform/standin/tiff_codec.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "desktop/platform/standin/tiff_for_tests.h"

namespace tavo {
namespace {

using test_support::assembled_tiff;
using test_support::kTiffDataOffset;
using test_support::kTiffLong;
using test_support::kTiffShort;
using test_support::libtiff_written;
using test_support::TiffField;

// A TIFF that libtiff writes: `setup` sets the directory's fields, then the
// samples, given pixel by pixel, are written row by row (rows as libtiff
// takes them after setup), or tile by tile when the directory is tiled;
// plane by plane where each sample has its own.
Bytes written_tiff(std::uint32_t width, std::uint32_t height, std::uint16_t samples,
                   const std::function<void(TIFF*)>& setup, const Bytes& pixels) {
  return libtiff_written([&](TIFF* t) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    setup(t);
    std::uint16_t bits = 8, planar = PLANARCONFIG_CONTIG;
    TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(t, TIFFTAG_PLANARCONFIG, &planar);
    const std::size_t pixel_bytes = std::size_t{samples} * bits / 8;
    const std::uint16_t planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
    const std::size_t unit = pixel_bytes / planes;  // what a row or tile holds of each pixel
    if (!TIFFIsTiled(t)) {
      Bytes row(static_cast<std::size_t>(TIFFScanlineSize64(t)));
      for (std::uint16_t plane = 0; plane < planes; ++plane) {
        for (std::uint32_t y = 0; y < height; ++y) {
          for (std::uint32_t x = 0; x < width; ++x) {
            std::copy_n(pixels.data() + (static_cast<std::size_t>(y) * width + x) * pixel_bytes + plane * unit, unit,
                        row.data() + x * unit);
          }
          EXPECT_EQ(TIFFWriteScanline(t, row.data(), y, plane), 1);
        }
      }
      return;
    }
    const std::size_t stride = static_cast<std::size_t>(width) * pixel_bytes;
    std::uint32_t tw = 0, th = 0;
    TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(t, TIFFTAG_TILELENGTH, &th);
    Bytes tile(static_cast<std::size_t>(tw) * th * unit);
    for (std::uint16_t plane = 0; plane < planes; ++plane) {
      for (std::uint32_t ty = 0; ty < height; ty += th) {
        for (std::uint32_t tx = 0; tx < width; tx += tw) {
          for (std::uint32_t y = 0; y < th; ++y) {
            for (std::uint32_t x = 0; x < tw; ++x) {
              // Past the picture's edge the edge pixel repeats, as writers pad.
              const std::uint32_t sx = std::min(tx + x, width - 1), sy = std::min(ty + y, height - 1);
              std::copy_n(pixels.data() + sy * stride + sx * pixel_bytes + plane * unit, unit,
                          tile.data() + (static_cast<std::size_t>(y) * tw + x) * unit);
            }
          }
          EXPECT_GE(TIFFWriteTile(t, tile.data(), tx, ty, 0, plane), 0);
        }
      }
    }
  });
}

// A smooth picture, as JPEG keeps it well: red across, green down.
Bytes smooth_rgb(std::uint32_t w, std::uint32_t h) {
  Bytes rgb(static_cast<std::size_t>(w) * h * 3);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = rgb.data() + (static_cast<std::size_t>(y) * w + x) * 3;
      p[0] = static_cast<std::uint8_t>(x * 255 / (w - 1));
      p[1] = static_cast<std::uint8_t>(y * 255 / (h - 1));
      p[2] = 96;
    }
  }
  return rgb;
}

class TiffCodecTest : public ::testing::Test {
 protected:
  // Decodes, or fails the test and answers an empty picture.
  static RgbaImage decoded(const Bytes& tiff) {
    auto image = decode_tiff(tiff);
    EXPECT_TRUE(image.has_value());
    return image.value_or(RgbaImage{});
  }
  static const std::uint8_t* pixel(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
    return image.pixels.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
  }
};

// libtiff hands subsampled JPEG data out raw, a whole strip or tile at a
// time, unless asked for RGB; the first-rows check must read these as the
// decoder does.
TEST_F(TiffCodecTest, JpegCompressedYCbCrDecodesInEveryLayout) {
  constexpr std::uint32_t kWidth = 100, kHeight = 90;
  const Bytes rgb = smooth_rgb(kWidth, kHeight);
  const struct {
    std::uint16_t h, v;
  } subsamplings[] = {{1, 2}, {2, 1}, {2, 2}, {4, 1}, {4, 2}};
  const struct {
    std::uint32_t rows_per_strip;  // 0: tiled
    std::uint32_t tile;
  } layouts[] = {{16, 0}, {32, 0}, {64, 0}, {kHeight, 0}, {0, 16}, {0, 32}, {0, 64}, {0, 128}};
  for (const auto& s : subsamplings) {
    for (const auto& l : layouts) {
      if (l.tile % (8 * s.h) != 0) continue;  // JPEG tiles are whole blocks of subsampled colour
      const std::string what = std::to_string(s.h) + "x" + std::to_string(s.v) + " " +
                               (l.tile != 0 ? "tile " + std::to_string(l.tile)
                                            : "rows " + std::to_string(l.rows_per_strip));
      const Bytes tiff = written_tiff(kWidth, kHeight, 3, [&](TIFF* t) {
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
        TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, s.h, s.v);
        TIFFSetField(t, TIFFTAG_JPEGQUALITY, 95);
        TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        if (l.tile != 0) {
          TIFFSetField(t, TIFFTAG_TILEWIDTH, l.tile);
          TIFFSetField(t, TIFFTAG_TILELENGTH, l.tile);
        } else {
          TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, l.rows_per_strip);
        }
      }, rgb);
      const auto image = decode_tiff(tiff);
      ASSERT_TRUE(image.has_value()) << what;
      ASSERT_EQ(image->width, kWidth) << what;
      ASSERT_EQ(image->height, kHeight) << what;
      int worst = 0;
      for (std::size_t i = 0; i < rgb.size() / 3; ++i) {
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(image->pixels[i * 4 + c] - rgb[i * 3 + c]));
        ASSERT_EQ(image->pixels[i * 4 + 3], 255) << what;
      }
      EXPECT_LE(worst, 12) << what;
    }
  }
}

// Uncompressed tiles of any size, small ones too: libtiff's RGBA reader
// takes tiles under a kilobyte only from data it sees as mapped.
TEST_F(TiffCodecTest, UncompressedTilesOfEverySizeDecode) {
  constexpr std::uint32_t kWidth = 40, kHeight = 36;
  const Bytes rgb = smooth_rgb(kWidth, kHeight);
  Bytes grey(static_cast<std::size_t>(kWidth) * kHeight);
  for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = rgb[i * 3];
  for (const std::uint16_t samples : {1, 3}) {
    for (const std::uint32_t tile : {16u, 32u, 48u}) {
      const std::string what = std::to_string(samples) + " samples, tile " + std::to_string(tile);
      const Bytes tiff = written_tiff(kWidth, kHeight, samples, [&](TIFF* t) {
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(t, TIFFTAG_TILEWIDTH, tile);
        TIFFSetField(t, TIFFTAG_TILELENGTH, tile);
      }, samples == 1 ? grey : rgb);
      const auto image = decode_tiff(tiff);
      ASSERT_TRUE(image.has_value()) << what;
      ASSERT_EQ(image->width, kWidth) << what;
      ASSERT_EQ(image->height, kHeight) << what;
      for (std::size_t i = 0; i < grey.size(); ++i) {
        const std::uint8_t* p = image->pixels.data() + i * 4;
        const std::uint8_t want[4] = {samples == 1 ? grey[i] : rgb[i * 3], samples == 1 ? grey[i] : rgb[i * 3 + 1],
                                      samples == 1 ? grey[i] : rgb[i * 3 + 2], 255};
        ASSERT_TRUE(std::equal(p, p + 4, want)) << what << " at pixel " << i;
      }
    }
  }
}

// Unassociated alpha reaches libtiff's reader premultiplied for colour but
// as stored for grey, unless grey lies in planes of its own: the reader
// takes those as colour. Associated alpha is premultiplied in the file.
// 16-bit samples keep their high byte.
TEST_F(TiffCodecTest, AlphaComesOutStraightForGreyAndColour) {
  // Alpha falls from 255 to 0, pixel by pixel; tiles of 16 hang over the
  // right edge.
  constexpr std::uint32_t kWidth = 8, kHeight = 32;
  const struct {
    const char* what;
    std::uint16_t samples;
    std::uint16_t kind;
    bool tiled;  // colour in tiles is read as grey is, not row by row as stored
    std::uint16_t bits = 8;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
  } cases[] = {
      {"grey, unassociated", 2, EXTRASAMPLE_UNASSALPHA, false},
      {"grey, associated", 2, EXTRASAMPLE_ASSOCALPHA, false},
      {"grey tiles, unassociated", 2, EXTRASAMPLE_UNASSALPHA, true},
      {"grey tiles, associated", 2, EXTRASAMPLE_ASSOCALPHA, true},
      {"colour tiles, unassociated", 4, EXTRASAMPLE_UNASSALPHA, true},
      {"colour tiles, associated", 4, EXTRASAMPLE_ASSOCALPHA, true},
      {"16-bit grey, unassociated", 2, EXTRASAMPLE_UNASSALPHA, false, 16},
      {"16-bit grey, associated", 2, EXTRASAMPLE_ASSOCALPHA, false, 16},
      {"16-bit grey tiles, associated", 2, EXTRASAMPLE_ASSOCALPHA, true, 16},
      {"grey planes, unassociated", 2, EXTRASAMPLE_UNASSALPHA, false, 8, PLANARCONFIG_SEPARATE},
      {"16-bit grey planes, unassociated", 2, EXTRASAMPLE_UNASSALPHA, false, 16, PLANARCONFIG_SEPARATE},
      {"16-bit grey planes, associated", 2, EXTRASAMPLE_ASSOCALPHA, false, 16, PLANARCONFIG_SEPARATE},
  };
  const std::uint8_t colour[] = {116, 200, 40};
  for (const auto& c : cases) {
    Bytes stored;
    for (std::uint32_t i = 0; i < kWidth * kHeight; ++i) {
      const std::uint32_t alpha = 255 - i;
      for (int k = 0; k < c.samples - 1; ++k) {
        const std::uint32_t straight = colour[k];
        const bool associated = c.kind == EXTRASAMPLE_ASSOCALPHA;
        stored.push_back(static_cast<std::uint8_t>(associated ? (straight * alpha + 127) / 255 : straight));
      }
      stored.push_back(static_cast<std::uint8_t>(alpha));
    }
    const auto tiff = [&](std::uint16_t bits, bool tiled) {
      Bytes samples;  // 16 bits: each value v as v * 257, the same in either byte order
      for (const std::uint8_t v : stored) samples.insert(samples.end(), bits / 8, v);
      return written_tiff(kWidth, kHeight, c.samples, [&](TIFF* t) {
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, c.planar);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, c.samples == 2 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &c.kind);
        if (tiled) {
          TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
          TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
        }
      }, samples);
    };
    const auto image = decoded(tiff(c.bits, c.tiled));
    ASSERT_EQ(image.pixels.size(), kWidth * kHeight * 4u) << c.what;
    for (std::uint32_t i = 0; i < kWidth * kHeight; ++i) {
      const std::uint8_t* p = image.pixels.data() + i * 4;
      const int alpha = 255 - static_cast<int>(i);
      ASSERT_EQ(p[3], alpha) << c.what << " at " << i;
      if (alpha == 0) continue;
      // Premultiplied values lose precision as alpha falls.
      const int tolerance = 1 + 128 / alpha;
      for (int k = 0; k < 3; ++k) {
        const int expected = colour[c.samples == 2 ? 0 : k];
        ASSERT_NEAR(p[k], expected, tolerance) << c.what << " at " << i << " channel " << k;
      }
    }
    // The same values in 8 bits, in strips.
    if (c.bits == 16) {
      EXPECT_EQ(image.pixels, decoded(tiff(8, false)).pixels) << c.what << ": unlike its 8-bit form";
    }
  }
}

// Grey of 8 and 16 bits in every layout: strips and tiles that hang over
// the right and bottom edges, with up to two extra samples of each kind,
// black- or white-is-zero, in one plane or a plane for each sample. Each
// pixel comes out as its stored samples say: grey turned where white is
// zero, alpha from the first extra sample where that is alpha, associated
// alpha taken out of the grey. A 16-bit picture comes out as its high bytes
// do in 8 bits; each low byte differs from its high one, by little enough
// that libtiff's rounding of 16-bit samples in planes gives the high byte.
TEST_F(TiffCodecTest, GreyComesOutAsStoredInEveryLayout) {
  const struct {
    const char* what;
    std::uint32_t width, height;
    std::uint32_t tile;  // 0: strips of four rows
    std::uint32_t x = 0, y = 0;
    Bytes planted = {};  // the first samples stored at (x, y)
  } layouts[] = {
      {"strips", 21, 19, 0},
      {"tiles", 21, 19, 16},
      {"63x19 tiles", 63, 19, 16, 48, 1, {235}},
      {"69x26 tiles", 69, 26, 16},
      {"5x20 strips", 5, 20, 0, 3, 17, {34, 40, 86}},
      {"5x20 tiles", 5, 20, 16, 3, 17, {34, 40, 86}},
  };
  const struct {
    const char* what;
    std::vector<std::uint16_t> kinds;
  } extras[] = {
      {"no extra sample", {}},
      {"unspecified", {EXTRASAMPLE_UNSPECIFIED}},
      {"associated", {EXTRASAMPLE_ASSOCALPHA}},
      {"unassociated", {EXTRASAMPLE_UNASSALPHA}},
      {"associated, unspecified", {EXTRASAMPLE_ASSOCALPHA, EXTRASAMPLE_UNSPECIFIED}},
      {"unassociated, unspecified", {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_UNSPECIFIED}},
      {"unspecified, associated", {EXTRASAMPLE_UNSPECIFIED, EXTRASAMPLE_ASSOCALPHA}},
  };
  for (const auto& l : layouts) {
    for (const auto& e : extras) {
      const auto samples = static_cast<std::uint16_t>(1 + e.kinds.size());
      const std::uint16_t first = e.kinds.empty() ? EXTRASAMPLE_UNSPECIFIED : e.kinds[0];
      const bool associated = first == EXTRASAMPLE_ASSOCALPHA;
      const bool alpha = associated || first == EXTRASAMPLE_UNASSALPHA;
      for (const std::uint16_t photometric : {PHOTOMETRIC_MINISBLACK, PHOTOMETRIC_MINISWHITE}) {
        const bool white = photometric == PHOTOMETRIC_MINISWHITE;
        // Grey and alpha straight as seen, and a sample of no meaning; grey
        // stored premultiplied where alpha is associated, turned where white
        // is zero.
        Bytes stored;
        for (std::uint32_t y = 0; y < l.height; ++y) {
          for (std::uint32_t x = 0; x < l.width; ++x) {
            const std::uint32_t grey = (x * 29 + y * 71 + 5) & 255, a = (x * 47 + y * 13 + 130) & 255;
            const std::uint32_t shown = associated ? (grey * a + 127) / 255 : grey;
            stored.push_back(static_cast<std::uint8_t>(white ? 255 - shown : shown));
            for (const std::uint16_t kind : e.kinds) {
              const std::uint32_t v = kind == EXTRASAMPLE_UNSPECIFIED ? (x * 11 + y * 101 + 77) & 255 : a;
              stored.push_back(static_cast<std::uint8_t>(v));
            }
            if (x == l.x && y == l.y && !l.planted.empty()) {
              std::copy_n(l.planted.begin(), std::min<std::size_t>(l.planted.size(), samples), stored.end() - samples);
            }
          }
        }
        // Where the first pixel that comes out wrong lies, and how: unlike
        // `same` where given, else unlike its stored samples.
        const auto first_wrong = [&](const RgbaImage& image, const RgbaImage* same, std::uint16_t planar) {
          for (std::uint32_t y = 0, i = 0; y < l.height; ++y) {
            for (std::uint32_t x = 0; x < l.width; ++x, ++i) {
              const std::uint8_t* p = pixel(image, x, y);
              const std::string at = std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(p[0]) + "," +
                                     std::to_string(p[1]) + "," + std::to_string(p[2]) + "," + std::to_string(p[3]);
              if (same != nullptr) {
                if (!std::equal(p, p + 4, pixel(*same, x, y))) return at + ", unlike its 8-bit form";
                continue;
              }
              const int a = alpha ? stored[i * samples + 1] : 255;
              const int seen = white ? 255 - stored[i * samples] : stored[i * samples];
              const int grey = !associated ? seen : a == 0 ? 0 : std::min(255, (seen * 255 + a / 2) / a);
              // Unassociated alpha in planes passes through libtiff's
              // premultiplication, losing precision as alpha falls.
              const bool rounded = alpha && !associated && planar == PLANARCONFIG_SEPARATE;
              const bool right = p[3] == a && p[0] == p[1] && p[0] == p[2] &&
                                 (a == 0 || std::abs(p[0] - grey) <= (rounded ? 1 + 128 / a : 0));
              if (!right) return at + " for " + std::to_string(grey) + " and alpha " + std::to_string(a);
            }
          }
          return std::string();
        };
        for (const std::uint16_t planar : {PLANARCONFIG_CONTIG, PLANARCONFIG_SEPARATE}) {
          const std::string what = std::string(l.what) + ", " + e.what + (white ? ", white-is-zero" : "") +
                                   (planar == PLANARCONFIG_SEPARATE ? ", planes" : "");
          RgbaImage eight;
          for (const std::uint16_t bits : {8, 16}) {
            Bytes data;
            for (const std::uint8_t v : stored) {
              if (bits == 8) {
                data.push_back(v);
                continue;
              }
              const auto sample = static_cast<std::uint16_t>(v << 8 | (v ^ 0x35));
              const auto* bytes = reinterpret_cast<const std::uint8_t*>(&sample);
              data.insert(data.end(), bytes, bytes + 2);
            }
            const auto image = decoded(written_tiff(l.width, l.height, samples, [&](TIFF* t) {
              TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
              TIFFSetField(t, TIFFTAG_PLANARCONFIG, planar);
              TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
              if (!e.kinds.empty()) TIFFSetField(t, TIFFTAG_EXTRASAMPLES, samples - 1, e.kinds.data());
              if (l.tile != 0) {
                TIFFSetField(t, TIFFTAG_TILEWIDTH, l.tile);
                TIFFSetField(t, TIFFTAG_TILELENGTH, l.tile);
              } else {
                TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 4);
              }
            }, data));
            ASSERT_EQ(image.pixels.size(), l.width * l.height * 4u) << what;
            EXPECT_EQ(first_wrong(image, bits == 16 ? &eight : nullptr, planar), "") << what << ", " << bits << " bits";
            eight = image;
          }
        }
      }
    }
  }
}

// Where stored pixel (x, y) of a w x h raster is seen under each
// orientation: 2 to 4 mirror or turn it half way, 5 to 8 swap its sides.
std::pair<std::uint32_t, std::uint32_t> seen_at(std::uint16_t orientation, std::uint32_t x, std::uint32_t y,
                                                std::uint32_t w, std::uint32_t h) {
  switch (orientation) {
    case ORIENTATION_TOPRIGHT: return {w - 1 - x, y};
    case ORIENTATION_BOTRIGHT: return {w - 1 - x, h - 1 - y};
    case ORIENTATION_BOTLEFT: return {x, h - 1 - y};
    case ORIENTATION_LEFTTOP: return {y, x};
    case ORIENTATION_RIGHTTOP: return {h - 1 - y, x};
    case ORIENTATION_RIGHTBOT: return {h - 1 - y, w - 1 - x};
    case ORIENTATION_LEFTBOT: return {y, w - 1 - x};
    default: return {x, y};
  }
}

TEST_F(TiffCodecTest, ThePictureIsTurnedAsItsOrientationSays) {
  constexpr std::uint32_t kWidth = 5, kHeight = 3;
  Bytes rgb;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) rgb.insert(rgb.end(), {std::uint8_t(x * 50), std::uint8_t(y * 100), 7});
  }
  for (std::uint16_t orientation = ORIENTATION_TOPLEFT; orientation <= ORIENTATION_LEFTBOT; ++orientation) {
    const auto image = decoded(written_tiff(kWidth, kHeight, 3, [&](TIFF* t) {
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
      TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
    }, rgb));
    const bool sideways = orientation >= ORIENTATION_LEFTTOP;
    ASSERT_EQ(image.width, sideways ? kHeight : kWidth) << orientation;
    ASSERT_EQ(image.height, sideways ? kWidth : kHeight) << orientation;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        const auto [sx, sy] = seen_at(orientation, x, y, kWidth, kHeight);
        const std::uint8_t* p = pixel(image, sx, sy);
        EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{int(x * 50), int(y * 100), 7, 255}))
            << "orientation " << orientation << ", stored " << x << "," << y;
      }
    }
  }
}

// CMYK as stored, 0 meaning no ink, with a fifth sample of each kind.
TEST_F(TiffCodecTest, CmykKeepsItsAlpha) {
  const struct {
    std::uint8_t ink[4];
    std::uint8_t alpha;
    std::uint8_t rgb[3];
  } pixels[] = {
      {{0, 0, 0, 0}, 255, {255, 255, 255}},
      {{255, 0, 0, 0}, 128, {0, 255, 255}},
      {{0, 255, 255, 0}, 200, {255, 0, 0}},
      {{0, 0, 0, 255}, 64, {0, 0, 0}},
      {{0, 0, 0, 0}, 0, {255, 255, 255}},
  };
  constexpr std::uint32_t kCount = std::size(pixels);
  for (std::uint16_t kind : {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_ASSOCALPHA, EXTRASAMPLE_UNSPECIFIED}) {
    Bytes stored;
    for (const auto& p : pixels) {
      for (std::uint8_t ink : p.ink) {
        stored.push_back(static_cast<std::uint8_t>(kind == EXTRASAMPLE_ASSOCALPHA ? (ink * p.alpha + 127) / 255 : ink));
      }
      stored.push_back(p.alpha);
    }
    const auto image = decoded(written_tiff(kCount, 1, 5, [&](TIFF* t) {
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
      TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
      TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }, stored));
    ASSERT_EQ(image.width, kCount) << kind;
    for (std::uint32_t i = 0; i < kCount; ++i) {
      const std::uint8_t* p = pixel(image, i, 0);
      // An extra sample of no stated meaning is data, not alpha.
      const int alpha = kind == EXTRASAMPLE_UNSPECIFIED ? 255 : pixels[i].alpha;
      EXPECT_EQ(p[3], alpha) << "kind " << kind << " pixel " << i;
      if (alpha == 0) continue;
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], pixels[i].rgb[k], 2) << "kind " << kind << " pixel " << i;
    }
  }
}

constexpr std::uint32_t kSide = 6325;  // the most pixels a copy may have

// A bilevel picture of `w` x `h` pixels, run-length coded as fax machines
// do, in strips of `rows` rows; the last of `strips` stands for any after it.
Bytes fax_tiff(std::uint32_t w, std::uint32_t h, std::uint32_t rows, const std::vector<Bytes>& strips) {
  Bytes data;
  std::vector<std::uint32_t> offsets, counts;
  for (std::uint32_t i = 0; i < (h + rows - 1) / rows; ++i) {
    const Bytes& strip = strips[std::min<std::size_t>(i, strips.size() - 1)];
    if (i < strips.size()) data.insert(data.end(), strip.begin(), strip.end());
    offsets.push_back(kTiffDataOffset + static_cast<std::uint32_t>(data.size() - strip.size()));
    counts.push_back(static_cast<std::uint32_t>(strip.size()));
  }
  return assembled_tiff({{TIFFTAG_IMAGEWIDTH, kTiffLong, {w}},
                         {TIFFTAG_IMAGELENGTH, kTiffLong, {h}},
                         {TIFFTAG_BITSPERSAMPLE, kTiffShort, {1}},
                         {TIFFTAG_COMPRESSION, kTiffShort, {COMPRESSION_CCITTRLE}},
                         {TIFFTAG_PHOTOMETRIC, kTiffShort, {PHOTOMETRIC_MINISWHITE}},
                         {TIFFTAG_STRIPOFFSETS, kTiffLong, offsets},
                         {TIFFTAG_SAMPLESPERPIXEL, kTiffShort, {1}},
                         {TIFFTAG_ROWSPERSTRIP, kTiffLong, {rows}},
                         {TIFFTAG_STRIPBYTECOUNTS, kTiffLong, counts}},
                        data);
}

// The fax decoder reports a row it cannot read and carries on; a picture
// of such rows is nothing, and when the first are so it is refused before
// its buffer is made.
TEST_F(TiffCodecTest, RowsThatLibtiffReportsAsErrorsAreNoPicture) {
  Bytes bad_rows;  // no code word starts with eight zero bits and a one
  for (int i = 0; i < 108; ++i) bad_rows.insert(bad_rows.end(), {0x00, 0x80});
  const std::uint64_t before = pixel_bytes_allocated;
  EXPECT_EQ(decode_tiff(fax_tiff(kSide, kSide, kSide, {bad_rows})), std::nullopt);
  EXPECT_LT(pixel_bytes_allocated - before, std::uint64_t{1} << 20);

  // Eight rows of 64 white pixels each: the code for 64, then for 0.
  Bytes white_rows;
  for (int row = 0; row < 8; ++row) white_rows.insert(white_rows.end(), {0xD9, 0xA8});
  const auto white = decoded(fax_tiff(64, 24, 8, {white_rows}));
  ASSERT_EQ(white.height, 24u);
  EXPECT_TRUE(std::all_of(white.pixels.begin(), white.pixels.end(), [](std::uint8_t v) { return v == 255; }));
  EXPECT_EQ(decode_tiff(fax_tiff(64, 24, 8, {white_rows, white_rows, bad_rows})), std::nullopt);
}

// libtiff warns of what it does not know and reads on; so does the codec.
TEST_F(TiffCodecTest, WarningsDoNotRefuseAPicture) {
  auto fields = std::vector<TiffField>{{TIFFTAG_IMAGEWIDTH, kTiffLong, {4}},
                                   {TIFFTAG_IMAGELENGTH, kTiffLong, {2}},
                                   {TIFFTAG_BITSPERSAMPLE, kTiffShort, {8}},
                                   {TIFFTAG_PHOTOMETRIC, kTiffShort, {PHOTOMETRIC_MINISBLACK}},
                                   {TIFFTAG_STRIPOFFSETS, kTiffLong, {kTiffDataOffset}},
                                   {TIFFTAG_ROWSPERSTRIP, kTiffLong, {2}},
                                   {TIFFTAG_STRIPBYTECOUNTS, kTiffLong, {8}},
                                   {65000, kTiffLong, {1}}};  // a tag of no one's
  const auto image = decoded(assembled_tiff(fields, {0, 10, 20, 30, 40, 50, 60, 70}));
  ASSERT_EQ(image.pixels.size(), 4u * 2 * 4);
  EXPECT_EQ(pixel(image, 3, 1)[0], 70);
}

// Each strip is one row, all at the same bytes but the second, which lies
// past the end: the first rows read, the picture's later ones cannot.
TEST_F(TiffCodecTest, AStripPastTheEndIsRefusedBeforeTheBufferIsMade) {
  std::vector<std::uint32_t> offsets(kSide, kTiffDataOffset);
  offsets[1] = 100'000'000;
  const Bytes tiff = assembled_tiff({{TIFFTAG_IMAGEWIDTH, kTiffLong, {kSide}},
                                     {TIFFTAG_IMAGELENGTH, kTiffLong, {kSide}},
                                     {TIFFTAG_BITSPERSAMPLE, kTiffShort, {8}},
                                     {TIFFTAG_PHOTOMETRIC, kTiffShort, {PHOTOMETRIC_MINISBLACK}},
                                     {TIFFTAG_STRIPOFFSETS, kTiffLong, offsets},
                                     {TIFFTAG_ROWSPERSTRIP, kTiffLong, {1}},
                                     {TIFFTAG_STRIPBYTECOUNTS, kTiffLong, std::vector<std::uint32_t>(kSide, kSide)}},
                                    Bytes(kSide, 90));
  const std::uint64_t before = pixel_bytes_allocated;
  EXPECT_EQ(decode_tiff(tiff), std::nullopt);
  EXPECT_LT(pixel_bytes_allocated - before, std::uint64_t{1} << 20);
}

// As wide as JPEG goes, in strips of sixteen rows that hold no JPEG data:
// sixteen rows of it take 3 MB, the one row the first-rows check asks for
// under 200 kB.
TEST_F(TiffCodecTest, AWideJpegPictureFailingInItsFirstStripIsRefusedHavingAskedForOneRow) {
  constexpr std::uint32_t kWidth = 65500, kHeight = 1526, kRows = 16;  // 99.95 million pixels
  const std::vector<std::uint32_t> offsets((kHeight + kRows - 1) / kRows, kTiffDataOffset), counts(offsets.size(), 64);
  const Bytes tiff = assembled_tiff({{TIFFTAG_IMAGEWIDTH, kTiffLong, {kWidth}},
                                     {TIFFTAG_IMAGELENGTH, kTiffLong, {kHeight}},
                                     {TIFFTAG_BITSPERSAMPLE, kTiffShort, {8, 8, 8}},
                                     {TIFFTAG_COMPRESSION, kTiffShort, {COMPRESSION_JPEG}},
                                     {TIFFTAG_PHOTOMETRIC, kTiffShort, {PHOTOMETRIC_YCBCR}},
                                     {TIFFTAG_STRIPOFFSETS, kTiffLong, offsets},
                                     {TIFFTAG_SAMPLESPERPIXEL, kTiffShort, {3}},
                                     {TIFFTAG_ROWSPERSTRIP, kTiffLong, {kRows}},
                                     {TIFFTAG_STRIPBYTECOUNTS, kTiffLong, counts},
                                     {TIFFTAG_YCBCRSUBSAMPLING, kTiffShort, {2, 2}}},
                                    Bytes(64, 0x5A));
  const std::uint64_t before = pixel_bytes_allocated;
  EXPECT_EQ(decode_tiff(tiff), std::nullopt);
  EXPECT_LT(pixel_bytes_allocated - before, std::uint64_t{1} << 20);
}

}  // namespace
}  // namespace tavo
