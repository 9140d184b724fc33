#pragma once
// The stand-in's picture codec on Debian's libraries: PNG (libspng), TIFF
// (libtiff) and JPEG (libjpeg-turbo) are read, PNG and TIFF written, so that
// a copied TIFF or JPEG picture becomes PNG as ImageIO makes it on macOS.
// Other formats (GIF, BMP, HEIC, WebP) are not read here.
//
// Records "image_codec.<method>" with the data's length; each method can be
// made to fail (answering nothing).
//
// Thread safety: every method may be called from any thread.

#include <memory>

#include "desktop/platform/image_codec.h"
#include "desktop/platform/standin/recorder.h"

namespace tavo {

class LibraryImageCodec final : public ImageCodec {
 public:
  explicit LibraryImageCodec(std::shared_ptr<Recorder> recorder);

  std::optional<std::vector<ImageFrame>> image_frames(ByteView data) override;
  std::optional<Bytes> to_png(ByteView data) override;
  std::optional<Bytes> png_to_tiff(ByteView png) override;

 private:
  const std::shared_ptr<Recorder> recorder_;
};

}  // namespace tavo
