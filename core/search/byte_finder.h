#pragma once
// Finds the next byte of a UTF-8 text that may start a character of
// interest: one of a few ASCII bytes (letters optionally in either case) or
// any byte of 0x80 and above, since a non-ASCII character may fold onto an
// ASCII one ("é" onto "e"). The caller decodes and checks what it lands on.
//
// Sixteen bytes at a time with SSE2 (part of every x86-64); other targets
// use the byte table. Plain value, cheap to copy, no shared state.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tavo::search {

class ByteFinder {
 public:
  ByteFinder() = default;

  // Adds an ASCII byte; with `either_case` a letter matches in both cases.
  void add(char byte, bool either_case);

  // Index of the first byte at or after `from` that is wanted or >= 0x80;
  // `len` when there is none.
  std::size_t next(const char* data, std::size_t from, std::size_t len) const;

 private:
  static constexpr int kMaxVectorBytes = 10;
  std::array<bool, 256> wanted_ = [] {
    std::array<bool, 256> t{};
    for (int b = 0x80; b < 0x100; ++b) t[b] = true;
    return t;
  }();
  // Each wanted byte repeated 16 times, ready for a vector load.
  alignas(16) std::array<std::array<std::uint8_t, 16>, kMaxVectorBytes> folded_{};  // compared after OR 0x20
  alignas(16) std::array<std::array<std::uint8_t, 16>, kMaxVectorBytes> exact_{};
  int folded_count_ = 0;
  int exact_count_ = 0;
  bool too_many_ = false;  // more distinct bytes than vector compares: table only
};

}  // namespace tavo::search
