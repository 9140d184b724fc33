#pragma once
// TIFF files for the picture tests, made two ways: written by libtiff, for
// the layouts its writers make, or put together field by field, for
// layouts no writer makes. Test-only.

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "desktop/platform/error.h"

namespace tavo::test_support {

// The bytes of the TIFF that `write` writes through libtiff: it sets each
// directory's fields and writes its samples. libtiff writes to files only,
// so the TIFF passes through a temporary one.
inline Bytes libtiff_written(const std::function<void(TIFF*)>& write) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("tavo-tiff-" + std::to_string(::getpid()) + ".tif");
  TIFF* t = TIFFOpen(file.c_str(), "w");
  write(t);
  TIFFClose(t);
  std::ifstream in(file, std::ios::binary);
  Bytes out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(file);
  return out;
}

// One field of a TIFF directory.
struct TiffField {
  std::uint16_t tag;
  std::uint16_t type;  // 3 short, 4 long
  std::vector<std::uint32_t> values;
};
inline constexpr std::uint16_t kTiffShort = 3, kTiffLong = 4;

// Where assembled_tiff puts its data.
inline constexpr std::uint32_t kTiffDataOffset = 8;

// A little-endian TIFF of one directory: `data` lies at kTiffDataOffset,
// the directory after it, arrays longer than one value after that.
inline Bytes assembled_tiff(std::vector<TiffField> fields, const Bytes& data) {
  std::sort(fields.begin(), fields.end(), [](const TiffField& a, const TiffField& b) { return a.tag < b.tag; });
  Bytes out = {'I', 'I', 42, 0};
  const auto put = [&out](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  const std::uint32_t ifd = kTiffDataOffset + static_cast<std::uint32_t>((data.size() + 1) / 2 * 2);
  put(ifd, 4);
  out.insert(out.end(), data.begin(), data.end());
  out.resize(ifd);
  const std::uint32_t spill = ifd + 2 + static_cast<std::uint32_t>(fields.size()) * 12 + 4;
  Bytes arrays;
  put(static_cast<std::uint32_t>(fields.size()), 2);
  for (const TiffField& f : fields) {
    const int size = f.type == kTiffShort ? 2 : 4;
    put(f.tag, 2);
    put(f.type, 2);
    put(static_cast<std::uint32_t>(f.values.size()), 4);
    if (f.values.size() * size <= 4) {
      for (std::uint32_t v : f.values) put(v, size);
      for (std::size_t pad = f.values.size() * size; pad < 4; ++pad) out.push_back(0);
      continue;
    }
    put(spill + static_cast<std::uint32_t>(arrays.size()), 4);
    for (std::uint32_t v : f.values) {
      for (int i = 0; i < size; ++i) arrays.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
  }
  put(0, 4);
  out.insert(out.end(), arrays.begin(), arrays.end());
  return out;
}

}  // namespace tavo::test_support
