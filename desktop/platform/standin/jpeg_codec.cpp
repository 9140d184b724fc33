#include "desktop/platform/standin/jpeg_codec.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <csetjmp>
#include <memory>

namespace tavo {
namespace {

// libjpeg reports errors by calling error_exit, which must not return: it
// jumps back to the decoder below. Everything the jump crosses is C, and the
// decoder keeps its C++ objects in a heap record made before the jump point,
// so no destructor is skipped.
struct ErrorTrap {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  // The data ended, or a reader's look-ahead reached its end.
  bool ran_out = false;
  // The Huffman decoder needed bits past the end of the data or past a
  // marker, and went on with grey.
  bool cut_short = false;
};

[[noreturn]] void on_error(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorTrap*>(info->err)->jump, 1);
}

void on_message(j_common_ptr info, int level) {
  if (level >= 0) return;
  auto* trap = reinterpret_cast<ErrorTrap*>(info->err);
  if (info->err->msg_code == JWRN_JPEG_EOF) trap->ran_out = true;
  if (info->err->msg_code == JWRN_HIT_MARKER) trap->cut_short = true;
}

struct Decoder {
  jpeg_decompress_struct info{};
  ErrorTrap trap{};
  RgbaImage image;
  PixelBytes row;
  bool created = false;
};

void start(Decoder& d) {
  d.info.err = jpeg_std_error(&d.trap.mgr);
  d.trap.mgr.error_exit = on_error;
  d.trap.mgr.emit_message = on_message;
}

// Reads the header, and the pixels when `pixels` is set. False on any error.
bool run(Decoder& d, ByteView data, bool pixels) {
  start(d);
  if (setjmp(d.trap.jump) != 0) {
    if (d.created) jpeg_destroy_decompress(&d.info);
    d.created = false;
    return false;
  }
  jpeg_create_decompress(&d.info);
  d.created = true;
  jpeg_mem_src(&d.info, const_cast<unsigned char*>(data.data()), static_cast<unsigned long>(data.size()));
  if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&d.info);
    d.created = false;
    return false;
  }
  d.image.width = d.info.image_width;
  d.image.height = d.info.image_height;
  if (!pixels) {
    jpeg_destroy_decompress(&d.info);
    d.created = false;
    return true;
  }
  if (!decodable_size(d.info.image_width, d.info.image_height)) {
    jpeg_destroy_decompress(&d.info);
    d.created = false;
    return false;
  }
  const bool cmyk = d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK;
  d.info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&d.info);
  const unsigned channels = static_cast<unsigned>(d.info.output_components);
  const std::size_t width = d.info.output_width;
  d.image.width = d.info.output_width;
  d.image.height = d.info.output_height;
  d.row.resize(width * channels);
  // Photoshop writes CMYK inverted and says so with an Adobe marker.
  const bool inverted = d.info.saw_Adobe_marker != 0;
  while (d.info.output_scanline < d.info.output_height) {
    const std::size_t y = d.info.output_scanline;
    JSAMPROW row = d.row.data();
    if (jpeg_read_scanlines(&d.info, &row, 1) != 1) break;
    if (y == 0) {
      // A sequential picture whose scan data stopped within its first band
      // of rows, when more follow, holds nothing but grey. Huffman data
      // stopped when bits were missing, whether at the end of the data or
      // at a marker; reading ahead to the end of a file without its end
      // marker misses nothing. Arithmetic data reads on past a marker with
      // zeros by design, so there only the end of the data tells.
      const bool more_bands = d.info.output_height > static_cast<unsigned>(d.info.max_v_samp_factor) * DCTSIZE;
      const bool stopped = d.info.arith_code ? d.trap.ran_out : d.trap.cut_short;
      if (stopped && !jpeg_has_multiple_scans(&d.info) && more_bands) break;
      // Made once the first row decoded: data that fails at once costs no
      // more than one row.
      d.image.pixels.resize(width * d.image.height * 4);
    }
    std::uint8_t* out = d.image.pixels.data() + y * width * 4;
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint8_t* in = d.row.data() + x * channels;
      if (cmyk) {
        const unsigned c = inverted ? in[0] : 255u - in[0];
        const unsigned m = inverted ? in[1] : 255u - in[1];
        const unsigned ye = inverted ? in[2] : 255u - in[2];
        const unsigned k = inverted ? in[3] : 255u - in[3];
        out[x * 4 + 0] = static_cast<std::uint8_t>(c * k / 255);
        out[x * 4 + 1] = static_cast<std::uint8_t>(m * k / 255);
        out[x * 4 + 2] = static_cast<std::uint8_t>(ye * k / 255);
      } else {
        out[x * 4 + 0] = in[0];
        out[x * 4 + 1] = in[1];
        out[x * 4 + 2] = in[2];
      }
      out[x * 4 + 3] = 255;
    }
  }
  const bool complete = d.info.output_scanline == d.info.output_height;
  if (complete) jpeg_finish_decompress(&d.info);
  jpeg_destroy_decompress(&d.info);
  d.created = false;
  return complete;
}

}  // namespace

bool looks_like_jpeg(ByteView data) {
  return data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

std::optional<ImageFrame> jpeg_frame(ByteView data) {
  if (!looks_like_jpeg(data)) return std::nullopt;
  auto d = std::make_unique<Decoder>();
  if (!run(*d, data, false)) return std::nullopt;
  return ImageFrame{d->image.width, d->image.height};
}

std::optional<RgbaImage> decode_jpeg(ByteView data) {
  if (!looks_like_jpeg(data)) return std::nullopt;
  auto d = std::make_unique<Decoder>();
  if (!run(*d, data, true)) return std::nullopt;
  return std::move(d->image);
}

}  // namespace tavo
