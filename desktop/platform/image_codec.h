#pragma once
// The system's picture reading and writing: looking at picture data without
// decoding it, and re-encoding it as PNG or TIFF. What formats are
// understood is the system's; PNG, TIFF and JPEG always are.
//
// Thread safety: every method may be called from any thread; no state.

#include <cstdint>
#include <optional>
#include <vector>

#include "desktop/platform/error.h"

namespace tavo {

// One frame's size in pixels as its properties give it; each part is
// nothing when the property is missing.
struct ImageFrame {
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
  bool operator==(const ImageFrame&) const = default;
};

class ImageCodec {
 public:
  virtual ~ImageCodec() = default;

  // The frames of the picture in `data`, read from its headers without
  // decoding pixels. Nothing when the data is not a picture this codec reads.
  virtual std::optional<std::vector<ImageFrame>> image_frames(ByteView data) = 0;

  // The picture (its first frame) re-encoded as PNG, or nothing.
  virtual std::optional<Bytes> to_png(ByteView data) = 0;

  // A TIFF rendering of the PNG picture in `png`, or nothing.
  virtual std::optional<Bytes> png_to_tiff(ByteView png) = 0;
};

}  // namespace tavo
