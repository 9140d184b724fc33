/*
 * Sniffs picture bytes for a PNG, TIFF or JPEG signature and sends them to the matching decoder,
 * encoder or header reader. Each method first records its name with the data's length and may be
 * made to fail, answering nothing.
 */
#include "desktop/platform/standin/library_image_codec.h"

#include <string>
#include <utility>

#include "desktop/platform/standin/jpeg_codec.h"
#include "desktop/platform/standin/png_codec.h"
#include "desktop/platform/standin/tiff_codec.h"

namespace tavo {
namespace {

// Tries PNG, then TIFF, then JPEG; the first match decides. Data that matches but does not decode
// gives nothing, without trying the other formats.
std::optional<RgbaImage> decode_any(ByteView data) {
  if (looks_like_png(data)) return decode_png(data);
  if (looks_like_tiff(data)) return decode_tiff(data);
  if (looks_like_jpeg(data)) return decode_jpeg(data);
  return std::nullopt;
}

}  // namespace

LibraryImageCodec::LibraryImageCodec(std::shared_ptr<Recorder> recorder) : recorder_(std::move(recorder)) {}

std::optional<std::vector<ImageFrame>> LibraryImageCodec::image_frames(ByteView data) {
  recorder_->record("image_codec.image_frames", std::to_string(data.size()));
  if (recorder_->should_fail("image_codec.image_frames")) return std::nullopt;
  // A TIFF answers one frame per directory, so a 17-directory file gives 17 sizes. PNG and JPEG
  // give one frame read from the header alone, so a huge header is sized without being decoded.
  if (looks_like_tiff(data)) return tiff_frames(data);
  std::optional<ImageFrame> frame;
  if (looks_like_png(data)) frame = png_frame(data);
  if (looks_like_jpeg(data)) frame = jpeg_frame(data);
  // Empty when no signature matches or the header cannot be read.
  if (!frame) return std::nullopt;
  return std::vector<ImageFrame>{*frame};
}

std::optional<Bytes> LibraryImageCodec::to_png(ByteView data) {
  recorder_->record("image_codec.to_png", std::to_string(data.size()));
  if (recorder_->should_fail("image_codec.to_png")) return std::nullopt;
  auto image = decode_any(data);
  if (!image) return std::nullopt;
  return encode_png(*image);
}

std::optional<Bytes> LibraryImageCodec::png_to_tiff(ByteView png) {
  recorder_->record("image_codec.png_to_tiff", std::to_string(png.size()));
  if (recorder_->should_fail("image_codec.png_to_tiff")) return std::nullopt;
  // Only PNG input is accepted here; anything else gives nothing.
  auto image = decode_png(png);
  if (!image) return std::nullopt;
  return encode_tiff(*image);
}

}  // namespace tavo
