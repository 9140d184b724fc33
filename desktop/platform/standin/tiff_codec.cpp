#include "desktop/platform/standin/tiff_codec.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>

namespace tavo {
namespace {

// A growable byte buffer that libtiff reads and writes through callbacks.
struct Stream {
  Bytes owned;                        // written data
  const std::uint8_t* read = nullptr;  // data being read (not owned)
  std::size_t size = 0;
  std::size_t pos = 0;
  bool writing = false;
  bool error = false;  // libtiff reported an error
};

tmsize_t stream_read(thandle_t h, void* buf, tmsize_t n) {
  auto* s = static_cast<Stream*>(h);
  if (n <= 0 || s->pos >= s->size) return 0;
  const std::size_t count = std::min(static_cast<std::size_t>(n), s->size - s->pos);
  const std::uint8_t* src = s->writing ? s->owned.data() : s->read;
  std::memcpy(buf, src + s->pos, count);
  s->pos += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t stream_write(thandle_t h, void* buf, tmsize_t n) {
  auto* s = static_cast<Stream*>(h);
  if (!s->writing || n < 0) return -1;
  const std::size_t end = s->pos + static_cast<std::size_t>(n);
  if (end > s->owned.size()) s->owned.resize(end);
  std::memcpy(s->owned.data() + s->pos, buf, static_cast<std::size_t>(n));
  s->pos = end;
  s->size = std::max(s->size, end);
  return n;
}

toff_t stream_seek(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<Stream*>(h);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = s->pos;
  if (whence == SEEK_END) base = s->size;
  const std::uint64_t target = base + off;
  if (target > (s->writing ? (std::uint64_t{1} << 32) : s->size)) return static_cast<toff_t>(-1);
  if (s->writing && target > s->owned.size()) {
    s->owned.resize(target);
    s->size = target;
  }
  s->pos = static_cast<std::size_t>(target);
  return s->pos;
}

int stream_close(thandle_t) { return 0; }
toff_t stream_size(thandle_t h) { return static_cast<Stream*>(h)->size; }
// Data being read is handed to libtiff as if mapped, as it maps a file:
// some of its readers (small tiles through the RGBA reader among them)
// work only on mapped data. libtiff only reads mapped data it opened for
// reading, so the const view is never written through.
int map_read(thandle_t h, void** base, toff_t* size) {
  auto* s = static_cast<Stream*>(h);
  if (s->writing || s->read == nullptr) return 0;
  *base = const_cast<std::uint8_t*>(s->read);
  *size = s->size;
  return 1;
}
void no_unmap(thandle_t, void*, toff_t) {}

int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Some codecs report a row they cannot decode only here and carry on with
// it filled, so every error is noted; warnings are not.
int note_error(TIFF*, void* stream, const char*, const char*, va_list) {
  static_cast<Stream*>(stream)->error = true;
  return 1;
}

struct TiffClose {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using Tiff = std::unique_ptr<TIFF, TiffClose>;

Tiff open_stream(Stream& s, const char* mode) {
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (opts == nullptr) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(opts, note_error, &s);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, quiet, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(kMaxDecodedPixels * 4 + 4096));
  Tiff t(TIFFClientOpenExt("memory", mode, &s, stream_read, stream_write, stream_seek, stream_close,
                           stream_size, map_read, no_unmap, opts));
  TIFFOpenOptionsFree(opts);
  return t;
}

Tiff open_for_reading(ByteView data, Stream& s) {
  s.read = data.data();
  s.size = data.size();
  return open_stream(s, "r");
}

// The kind of the picture's alpha, or 0 for none: libtiff's RGBA reader
// takes the first extra sample as alpha. One of no stated meaning stays
// plain data here.
std::uint16_t alpha_kind(TIFF* t) {
  std::uint16_t count = 0;
  std::uint16_t* kinds = nullptr;
  if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &count, &kinds) != 1 || count == 0) return 0;
  return kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA ? kinds[0] : 0;
}

// Plain 8-bit RGB(A) strips with straight alpha: read as stored, so no value
// passes through premultiplication.
bool plain_rgba(TIFF* t, std::uint16_t& samples) {
  std::uint16_t bits = 0, photometric = 0, planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  if (TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric) != 1) return false;
  if (TIFFIsTiled(t) || bits != 8 || planar != PLANARCONFIG_CONTIG || photometric != PHOTOMETRIC_RGB) {
    return false;
  }
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
  if (orientation != ORIENTATION_TOPLEFT) return false;
  if (samples == 3) return true;
  if (samples != 4) return false;
  std::uint16_t count = 0;
  std::uint16_t* kinds = nullptr;
  if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &count, &kinds) != 1) return false;
  return count == 1 && kinds[0] == EXTRASAMPLE_UNASSALPHA;
}

// Every strip or tile the directory names lies inside the data, and holds at
// least its rows when stored uncompressed. libtiff would learn otherwise
// only on reaching it, after the picture's buffer was made.
bool strips_inside(TIFF* t, std::uint64_t size) {
  const bool tiled = TIFFIsTiled(t) != 0;
  const std::uint32_t count = tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
  if (count == 0) return false;
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
  std::uint32_t height = 0, rows_per_strip = 0;
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
  rows_per_strip = std::clamp<std::uint32_t>(rows_per_strip, 1, std::max<std::uint32_t>(height, 1));
  const std::uint32_t per_plane = (height + rows_per_strip - 1) / rows_per_strip;
  for (std::uint32_t i = 0; i < count; ++i) {
    int error = 0;
    const std::uint64_t offset = TIFFGetStrileOffsetWithErr(t, i, &error);
    const std::uint64_t bytes = TIFFGetStrileByteCountWithErr(t, i, &error);
    if (error != 0 || bytes == 0 || offset > size || bytes > size - offset) return false;
    if (compression != COMPRESSION_NONE) continue;
    std::uint64_t needed = 0;
    if (tiled) {
      needed = TIFFTileSize64(t);
    } else {
      const std::uint32_t first_row = (i % per_plane) * rows_per_strip;
      needed = TIFFVStripSize64(t, std::min(rows_per_strip, height - first_row));
    }
    if (bytes < needed) return false;
  }
  return true;
}

// JPEG data in YCbCr: libtiff hands it out subsampled and raw, a whole
// strip or tile at once, unless asked for RGB as its RGBA reader asks.
// Then it comes a row at a time, libjpeg decoding the first band for the
// first row.
void ask_jpeg_for_rgb(TIFF* t) {
  std::uint16_t compression = COMPRESSION_NONE, photometric = 0;
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
  if (compression == COMPRESSION_JPEG && TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric) == 1 &&
      photometric == PHOTOMETRIC_YCBCR) {
    TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
}

// The rows that libtiff's codec hands out at once: old-style JPEG gives
// whole bands of eight rows times the vertical subsampling.
std::uint32_t rows_decoded_together(TIFF* t) {
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
  if (compression != COMPRESSION_OJPEG) return 1;
  std::uint16_t horizontal = 1, vertical = 1;
  TIFFGetFieldDefaulted(t, TIFFTAG_YCBCRSUBSAMPLING, &horizontal, &vertical);
  return 8u * std::max<std::uint16_t>(vertical, 1);
}

// The first rows of the first strip or tile decode, read as the picture
// will be and without an error reported: tried before the picture's buffer
// is made, so that data failing at once costs no more than that. On a
// handle of its own, as it leaves libtiff partway through the strip.
bool first_row_reads(ByteView data) {
  Stream s;
  Tiff t = open_for_reading(data, s);
  if (!t) return false;
  ask_jpeg_for_rgb(t.get());
  const bool tiled = TIFFIsTiled(t.get()) != 0;
  const std::uint32_t rows = rows_decoded_together(t.get());
  const std::uint64_t size = tiled ? TIFFVTileSize64(t.get(), rows) : TIFFVStripSize64(t.get(), rows);
  if (size == 0 || size > kMaxDecodedPixels * 4) return false;
  PixelBytes row(static_cast<std::size_t>(size));
  const auto n = static_cast<tmsize_t>(size);
  s.error = false;
  const tmsize_t read =
      tiled ? TIFFReadEncodedTile(t.get(), 0, row.data(), n) : TIFFReadEncodedStrip(t.get(), 0, row.data(), n);
  return read > 0 && !s.error;
}

bool read_plain(TIFF* t, std::uint16_t samples, RgbaImage& image) {
  PixelBytes row(static_cast<std::size_t>(TIFFScanlineSize(t)));
  if (row.size() < static_cast<std::size_t>(image.width) * samples) return false;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    if (TIFFReadScanline(t, row.data(), y, 0) < 0) return false;
    std::uint8_t* out = image.pixels.data() + static_cast<std::size_t>(y) * image.width * 4;
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const std::uint8_t* in = row.data() + static_cast<std::size_t>(x) * samples;
      out[x * 4 + 0] = in[0];
      out[x * 4 + 1] = in[1];
      out[x * 4 + 2] = in[2];
      out[x * 4 + 3] = samples == 4 ? in[3] : 255;
    }
  }
  return true;
}

// libtiff's CMYK routine drops the alpha sample; this one, put in its
// place, keeps it. It writes the reader's packed pixels, with straight
// alpha: associated alpha is taken out of the inks first.
void put_cmyk_with_alpha(TIFFRGBAImage* img, std::uint32_t* cp, std::uint32_t, std::uint32_t, std::uint32_t w,
                         std::uint32_t h, std::int32_t fromskew, std::int32_t toskew, unsigned char* pp) {
  const int samples = img->samplesperpixel;
  const bool associated = img->alpha == EXTRASAMPLE_ASSOCALPHA;
  for (; h > 0; --h) {
    for (std::uint32_t x = 0; x < w; ++x, pp += samples) {
      const std::uint32_t a = pp[4];
      const auto paper = [&](int i) {  // the share of light the ink leaves
        std::uint32_t ink = pp[i];
        if (associated) ink = a == 0 ? 0 : std::min<std::uint32_t>(255, (ink * 255 + a / 2) / a);
        return 255 - ink;
      };
      const std::uint32_t k = paper(3);
      *cp++ = (k * paper(0) / 255) | (k * paper(1) / 255) << 8 | (k * paper(2) / 255) << 16 | a << 24;
    }
    cp += toskew;
    pp += fromskew * samples;
  }
}

// libtiff's grey routines skip the part of a tile past the picture's right
// edge as if each pixel were one byte, misplacing the rows of such tiles
// unless the grey is of 8 bits with no extra sample, and keep alpha only
// where it is the one extra sample of 8-bit grey. This one, put in their
// place, takes grey through the reader's grey map (white-is-zero turned
// there) and the first extra sample, if any, into the alpha byte, both as
// stored and of each sample its high byte; whether that byte is alpha is
// decided on unpacking. Other extra samples are skipped.
template <typename Sample>
void put_grey(TIFFRGBAImage* img, std::uint32_t* cp, std::uint32_t, std::uint32_t, std::uint32_t w, std::uint32_t h,
              std::int32_t fromskew, std::int32_t toskew, unsigned char* pp) {
  constexpr int kShift = (sizeof(Sample) - 1) * 8;
  const int samples = img->samplesperpixel;
  for (; h > 0; --h) {
    for (std::uint32_t x = 0; x < w; ++x, pp += samples * sizeof(Sample)) {
      Sample grey = 0, extra = 0;
      std::memcpy(&grey, pp, sizeof(Sample));
      if (samples > 1) std::memcpy(&extra, pp + sizeof(Sample), sizeof(Sample));
      *cp++ = (img->BWmap[grey >> kShift][0] & 0x00ffffffu) | static_cast<std::uint32_t>(extra >> kShift) << 24;
    }
    cp += toskew;
    pp += fromskew * samples * static_cast<std::int32_t>(sizeof(Sample));
  }
}

// Where a stored pixel is seen when the orientation puts the first row on a
// side (5 to 8): the picture's width and height swap.
std::size_t turned_index(std::uint16_t orientation, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                         std::uint32_t height) {
  const bool first_row_left = orientation == ORIENTATION_LEFTTOP || orientation == ORIENTATION_LEFTBOT;
  const bool first_column_top = orientation == ORIENTATION_LEFTTOP || orientation == ORIENTATION_RIGHTTOP;
  const std::uint32_t across = first_row_left ? y : height - 1 - y;
  const std::uint32_t down = first_column_top ? x : width - 1 - x;
  return static_cast<std::size_t>(down) * height + across;
}

// Everything else through libtiff's RGBA reader. It premultiplies colour
// by alpha, and grey in planes of its own, which it reads as colour, but
// hands grey in one plane out as stored; that is undone here where needed,
// because PNG holds straight alpha. The reader stops at the first strip it
// cannot read: a picture that does not decode is not a picture. Its packed
// pixels are written into the picture's own buffer, four bytes each, and
// unpacked there.
//
// The reader mirrors or turns by half as the orientation says (2 to 4), but
// cannot swap sides: those (5 to 8) are read as stored and turned here,
// into a second buffer.
bool read_general(TIFF* t, RgbaImage& image) {
  char message[1024] = {};
  if (TIFFRGBAImageOK(t, message) != 1) return false;
  TIFFRGBAImage reader{};
  if (TIFFRGBAImageBegin(&reader, t, /*stop=*/1, message) != 1) return false;
  const std::uint16_t alpha = alpha_kind(t);
  bool premultiplied = alpha != 0;
  const bool grey = reader.photometric == PHOTOMETRIC_MINISBLACK || reader.photometric == PHOTOMETRIC_MINISWHITE;
  if (grey && reader.isContig != 0) premultiplied = alpha == EXTRASAMPLE_ASSOCALPHA;
  // Separated is CMYK here: the reader takes no other inks.
  if (alpha != 0 && reader.photometric == PHOTOMETRIC_SEPARATED && reader.isContig != 0 &&
      reader.bitspersample == 8 && reader.samplesperpixel == 5 && reader.put.contig != nullptr) {
    reader.put.contig = put_cmyk_with_alpha;
    premultiplied = false;
  }
  // Grey of fewer bits, several pixels to a byte, stays with libtiff's
  // routines, which take no extra sample.
  if (grey && reader.isContig != 0 && reader.put.contig != nullptr) {
    if (reader.bitspersample == 8) reader.put.contig = put_grey<std::uint8_t>;
    if (reader.bitspersample == 16) reader.put.contig = put_grey<std::uint16_t>;
  }
  // Grey in planes of its own comes as colour, white-is-zero unturned. It
  // is turned on unpacking as the grey map turns grey in one plane, before
  // associated alpha is taken out; unassociated alpha libtiff has already
  // multiplied in, so there the turned grey is the alpha less the value.
  const bool white_planes = reader.photometric == PHOTOMETRIC_MINISWHITE && reader.isContig == 0;
  const std::uint16_t orientation = reader.orientation;
  const bool turned = orientation >= ORIENTATION_LEFTTOP && orientation <= ORIENTATION_LEFTBOT;
  // Asking for the stored orientation leaves the raster as stored.
  reader.req_orientation = turned ? orientation : ORIENTATION_TOPLEFT;
  auto* raster = reinterpret_cast<std::uint32_t*>(image.pixels.data());
  const bool read = TIFFRGBAImageGet(&reader, raster, image.width, image.height) == 1;
  TIFFRGBAImageEnd(&reader);
  if (!read) return false;

  const auto unpack = [&](const std::uint8_t* in, std::uint8_t* out) {
    std::uint32_t p = 0;
    std::memcpy(&p, in, sizeof p);
    std::uint32_t r = TIFFGetR(p), g = TIFFGetG(p), b = TIFFGetB(p);
    const std::uint32_t a = alpha != 0 ? TIFFGetA(p) : 255;
    if (white_planes) r = g = b = (alpha == EXTRASAMPLE_UNASSALPHA ? a : 255) - r;
    if (premultiplied && a < 255) {
      auto straight = [a](std::uint32_t c) { return a == 0 ? 0 : std::min<std::uint32_t>(255, (c * 255 + a / 2) / a); };
      r = straight(r);
      g = straight(g);
      b = straight(b);
    }
    out[0] = static_cast<std::uint8_t>(r);
    out[1] = static_cast<std::uint8_t>(g);
    out[2] = static_cast<std::uint8_t>(b);
    out[3] = static_cast<std::uint8_t>(a);
  };
  if (!turned) {
    const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
    for (std::size_t i = 0; i < count; ++i) unpack(image.pixels.data() + i * 4, image.pixels.data() + i * 4);
    return true;
  }
  PixelBytes seen(image.pixels.size());
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const std::size_t from = static_cast<std::size_t>(y) * image.width + x;
      const std::size_t to = turned_index(orientation, x, y, image.width, image.height);
      unpack(image.pixels.data() + from * 4, seen.data() + to * 4);
    }
  }
  image.pixels = std::move(seen);
  std::swap(image.width, image.height);
  return true;
}

}  // namespace

bool looks_like_tiff(ByteView data) {
  if (data.size() < 4) return false;
  const bool intel = data[0] == 'I' && data[1] == 'I' && (data[2] == 42 || data[2] == 43) && data[3] == 0;
  const bool motorola = data[0] == 'M' && data[1] == 'M' && data[2] == 0 && (data[3] == 42 || data[3] == 43);
  return intel || motorola;
}

std::optional<std::vector<ImageFrame>> tiff_frames(ByteView data) {
  if (!looks_like_tiff(data)) return std::nullopt;
  Stream s;
  Tiff t = open_for_reading(data, s);
  if (!t) return std::nullopt;
  std::vector<ImageFrame> frames;
  do {
    ImageFrame frame;
    std::uint32_t width = 0, height = 0;
    if (TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &width) == 1) frame.width = width;
    if (TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &height) == 1) frame.height = height;
    frames.push_back(frame);
  } while (frames.size() <= kMaxTiffFrames && TIFFReadDirectory(t.get()) == 1);
  return frames;
}

std::optional<RgbaImage> decode_tiff(ByteView data) {
  if (!looks_like_tiff(data)) return std::nullopt;
  Stream s;
  Tiff t = open_for_reading(data, s);
  if (!t) return std::nullopt;
  std::uint32_t width = 0, height = 0;
  if (TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &width) != 1) return std::nullopt;
  if (TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &height) != 1) return std::nullopt;
  if (!decodable_size(width, height) || !strips_inside(t.get(), data.size()) || !first_row_reads(data)) {
    return std::nullopt;
  }
  RgbaImage image{width, height, PixelBytes(static_cast<std::size_t>(width) * height * 4)};
  std::uint16_t samples = 0;
  s.error = false;
  const bool ok = plain_rgba(t.get(), samples) ? read_plain(t.get(), samples, image) : read_general(t.get(), image);
  if (!ok || s.error) return std::nullopt;
  return image;
}

std::optional<Bytes> encode_tiff(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0) return std::nullopt;
  if (image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) return std::nullopt;
  Stream s;
  s.writing = true;
  Tiff t = open_stream(s, "w");
  if (!t) return std::nullopt;
  const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
  TIFFSetField(t.get(), TIFFTAG_IMAGEWIDTH, image.width);
  TIFFSetField(t.get(), TIFFTAG_IMAGELENGTH, image.height);
  TIFFSetField(t.get(), TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t.get(), TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(t.get(), TIFFTAG_EXTRASAMPLES, 1, extra);
  TIFFSetField(t.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t.get(), TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(t.get(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(t.get(), TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t.get(), 0));
  const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
  PixelBytes row(stride);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    std::memcpy(row.data(), image.pixels.data() + y * stride, stride);
    if (TIFFWriteScanline(t.get(), row.data(), y, 0) != 1) return std::nullopt;
  }
  if (TIFFFlush(t.get()) != 1) return std::nullopt;
  t.reset();  // writes the directory
  return std::move(s.owned);
}

}  // namespace tavo
