#pragma once
// Turning what was copied into PNG data, with the limits that bound what one
// copy may cost: picture data of any format the system's codec reads (the
// pasteboard's TIFF, a copied JPEG) becomes PNG after its frame count and
// pixel sizes were checked from the headers alone; a single copied image
// file is read only after every cheap check passed; and the header check
// that every captured PNG must pass before it is hashed or stored.
//
// No state, no locks; every function may run on any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/platform/error.h"
#include "desktop/platform/image_codec.h"
#include "desktop/platform/volumes.h"

namespace tavo {

// Frames a picture may have, and the pixels of its largest frame.
inline constexpr std::size_t kMaxPictureFrames = 16;
inline constexpr std::uint64_t kMaxPicturePixels = 40'000'000;
// The largest PNG the watcher keeps (20 MiB).
inline constexpr std::size_t kMaxPngBytes = 20'971'520;
// The largest copied image file read (64 MiB).
inline constexpr std::size_t kMaxCopiedFileBytes = 67'108'864;

// `data` re-encoded as PNG, when the codec reads it, it has 1 to 16 frames,
// every frame states both sizes, and no frame has more than 40,000,000
// pixels. Nothing otherwise.
std::optional<Bytes> image_data_to_png(ImageCodec& codec, ByteView data);

// The picture of the one copied image file: only for a list of exactly one
// local path with a picture extension (png, jpg, jpeg, gif, tif, tiff, bmp,
// heic, heif, webp; any letter case) naming a regular file on a local
// volume, of at most 64 MiB. PNG data is taken as it is, anything else goes
// through image_data_to_png. Nothing otherwise.
std::optional<Bytes> image_from_copied_file(ImageCodec& codec, Volumes& volumes,
                                            const std::vector<std::string>& files);

// The size a PNG's header gives, when the data is a PNG the program keeps:
// 8 to 20 MiB long, the PNG signature, an IHDR chunk first, a non-zero
// width and height, and at most 40,000,000 pixels. Nothing otherwise.
struct PngSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PngSize&) const = default;
};
std::optional<PngSize> checked_png_size(ByteView png);

}  // namespace tavo
