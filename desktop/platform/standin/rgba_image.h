#pragma once
// A decoded picture as the stand-in's codecs pass it between them: 8-bit
// red, green, blue and straight (not premultiplied) alpha per pixel, rows
// top to bottom, no padding.

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "desktop/platform/error.h"

namespace tavo {

// Bytes that pixel buffers asked for on this thread, so far: lets a test see
// that a picture was refused before its buffer was made.
inline thread_local std::uint64_t pixel_bytes_allocated = 0;

// Makes buffers that the decoders write in full without zero-filling them
// first: a picture that fails partway costs only the pages it reached.
template <class T>
struct PixelAllocator : std::allocator<T> {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = PixelAllocator<U>;
  };
  PixelAllocator() = default;
  template <class U>
  PixelAllocator(const PixelAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    pixel_bytes_allocated += n * sizeof(T);
    return std::allocator<T>::allocate(n);
  }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using PixelBytes = std::vector<std::uint8_t, PixelAllocator<std::uint8_t>>;

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelBytes pixels;  // width * height * 4 bytes
};

// The stand-in decodes no picture larger than this (ImageIO has bounds of
// its own); callers check their own, smaller limit before decoding.
inline constexpr std::uint64_t kMaxDecodedPixels = 100'000'000;

inline bool decodable_size(std::uint64_t width, std::uint64_t height) {
  return width > 0 && height > 0 && width <= kMaxDecodedPixels && height <= kMaxDecodedPixels &&
         width * height <= kMaxDecodedPixels;
}

}  // namespace tavo
