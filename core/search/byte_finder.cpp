#include "core/search/byte_finder.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavo::search {

void ByteFinder::add(char byte, bool either_case) {
  const auto b = static_cast<std::uint8_t>(byte);
  const bool letter = (b | 0x20) >= 'a' && (b | 0x20) <= 'z';
  if (letter && either_case) {
    const std::uint8_t lower = b | 0x20;
    if (wanted_[lower] && wanted_[lower & ~0x20]) return;
    wanted_[lower] = wanted_[lower & ~0x20] = true;
    if (folded_count_ < kMaxVectorBytes) folded_[folded_count_++].fill(lower);
    else too_many_ = true;
    return;
  }
  if (wanted_[b]) return;
  wanted_[b] = true;
  if (exact_count_ < kMaxVectorBytes) exact_[exact_count_++].fill(b);
  else too_many_ = true;
}

std::size_t ByteFinder::next(const char* data, std::size_t from, std::size_t len) const {
  std::size_t i = from;
#if defined(__SSE2__)
  if (!too_many_) {
    const __m128i case_bit = _mm_set1_epi8(0x20);
    const auto load = [](const std::array<std::uint8_t, 16>& a) {
      return _mm_load_si128(reinterpret_cast<const __m128i*>(a.data()));
    };
    while (i + 16 <= len) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
      __m128i hit = v;  // the high bit marks non-ASCII bytes
      if (folded_count_ > 0) {
        const __m128i lowered = _mm_or_si128(v, case_bit);
        for (int k = 0; k < folded_count_; ++k) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(lowered, load(folded_[k])));
      }
      for (int k = 0; k < exact_count_; ++k) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, load(exact_[k])));
      const int mask = _mm_movemask_epi8(hit);
      if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
      i += 16;
    }
  }
#endif
  for (; i < len; ++i) {
    if (wanted_[static_cast<std::uint8_t>(data[i])]) return i;
  }
  return len;
}

}  // namespace tavo::search
