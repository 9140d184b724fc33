#include "core/search/byte_finder.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define TAVO_SIMD 1
#define TAVO_SSSE3 __attribute__((target("ssse3")))
#else
#define TAVO_SIMD 0
#define TAVO_SSSE3
#endif

namespace tavo::search {
namespace {

bool is_ascii_alnum(std::uint8_t b) {
  return (b >= '0' && b <= '9') || ((b | 0x20) >= 'a' && (b | 0x20) <= 'z');
}

bool is_ascii_white(std::uint8_t b) { return b == ' ' || (b >= 9 && b <= 13); }

bool before_ok(std::uint8_t byte, ByteFinder::Before before) {
  if (byte >= 0x80) return true;
  return before == ByteFinder::Before::kWhite ? is_ascii_white(byte) : !is_ascii_alnum(byte);
}

#if TAVO_SIMD
// A 16-byte load at `p` stays within the page of p's first byte, so it
// cannot fault even where fewer than 16 of the bytes belong to the text
// (the bytes beyond it are masked off). Address sanitizer builds, which
// would report it, read the tail byte by byte instead.
bool load_is_safe(const char* p) {
#if defined(__SANITIZE_ADDRESS__)
  (void)p;
  return false;
#else
  return (reinterpret_cast<std::uintptr_t>(p) & 4095) <= 4096 - 16;
#endif
}

TAVO_SSSE3 inline __m128i load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

struct SetTables {
  __m128i low;
  __m128i high;
};

// Bytes of v that belong to the set, as 0xFF lanes.
TAVO_SSSE3 inline __m128i members(__m128i v, const SetTables& t) {
  const __m128i bit_of = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  // A shuffle yields 0 for index bytes with the high bit set: each table
  // answers only for its own half of the byte values.
  const __m128i low = _mm_shuffle_epi8(t.low, v);
  const __m128i high = _mm_shuffle_epi8(t.high, _mm_xor_si128(v, _mm_set1_epi8(-128)));
  const __m128i column = _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(0x07));
  const __m128i bits = _mm_shuffle_epi8(bit_of, column);
  const __m128i hit = _mm_and_si128(_mm_or_si128(low, high), bits);
  return _mm_xor_si128(_mm_cmpeq_epi8(hit, _mm_setzero_si128()), _mm_set1_epi8(-1));
}

struct BeforeTables {
  SetTables white;
  SetTables non_alnum;
};

SetTables tables_of(bool (*in)(std::uint8_t)) {
  alignas(16) std::uint8_t low[16] = {};
  alignas(16) std::uint8_t high[16] = {};
  for (int b = 0; b < 256; ++b) {
    if (!in(static_cast<std::uint8_t>(b))) continue;
    (b < 0x80 ? low : high)[b & 15] |= static_cast<std::uint8_t>(1u << ((b >> 4) & 7));
  }
  return SetTables{_mm_load_si128(reinterpret_cast<const __m128i*>(low)),
                   _mm_load_si128(reinterpret_cast<const __m128i*>(high))};
}

const BeforeTables& before_tables() {
  static const BeforeTables t{
      tables_of([](std::uint8_t b) { return before_ok(b, ByteFinder::Before::kWhite); }),
      tables_of([](std::uint8_t b) { return before_ok(b, ByteFinder::Before::kNonAlnum); }),
  };
  return t;
}

TAVO_SSSE3 std::size_t find_next_narrow(const SetTables& t, const char* data, std::size_t from, std::size_t len,
                                        int& high) {
  std::size_t i = from;
  while (i + 64 <= len) {
    const __m128i a = load(data + i);
    const __m128i b = load(data + i + 16);
    const __m128i c = load(data + i + 32);
    const __m128i d = load(data + i + 48);
    high |= _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)));
    const std::uint64_t m =
        static_cast<std::uint32_t>(_mm_movemask_epi8(members(a, t))) |
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(members(b, t)))) << 16) |
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(members(c, t)))) << 32) |
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(members(d, t)))) << 48);
    if (m != 0) return i + static_cast<std::size_t>(__builtin_ctzll(m));
    i += 64;
  }
  while (i < len) {
    const std::size_t left = len - i;
    if (left < 16 && !load_is_safe(data + i)) return i;  // the caller finishes byte by byte
    const __m128i v = load(data + i);
    high |= _mm_movemask_epi8(v);
    auto m = static_cast<std::uint32_t>(_mm_movemask_epi8(members(v, t)));
    if (left < 16) m &= (1u << left) - 1;
    if (m != 0) return i + static_cast<std::size_t>(__builtin_ctz(m));
    if (left <= 16) return len;
    i += 16;
  }
  return len;
}

#define TAVO_AVX2 __attribute__((target("avx2")))

struct WideTables {
  __m256i low;
  __m256i high;
};

TAVO_AVX2 inline __m256i members256(__m256i v, const WideTables& t) {
  const __m256i bit_of = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16,
                                          32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  const __m256i low = _mm256_shuffle_epi8(t.low, v);
  const __m256i high = _mm256_shuffle_epi8(t.high, _mm256_xor_si256(v, _mm256_set1_epi8(-128)));
  const __m256i column = _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x07));
  const __m256i bits = _mm256_shuffle_epi8(bit_of, column);
  const __m256i hit = _mm256_and_si256(_mm256_or_si256(low, high), bits);
  return _mm256_xor_si256(_mm256_cmpeq_epi8(hit, _mm256_setzero_si256()), _mm256_set1_epi8(-1));
}

// The same scan 64 bytes a round in two 32-byte halves, where the
// processor has AVX2; leaves the last (len - from) % 64 bytes to the
// narrow scan. Sets *found when it stopped at a wanted byte.
TAVO_AVX2 std::size_t find_next_wide(const std::uint8_t* low_table, const std::uint8_t* high_table, const char* data,
                                     std::size_t from, std::size_t len, int& high, bool* found) {
  const WideTables t{
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(low_table))),
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(high_table)))};
  std::size_t i = from;
  *found = false;
  while (i + 64 <= len) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 32));
    high |= _mm256_movemask_epi8(_mm256_or_si256(a, b));
    const std::uint64_t m =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(members256(a, t))) |
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(members256(b, t)))) << 32);
    if (m != 0) {
      *found = true;
      return i + static_cast<std::size_t>(__builtin_ctzll(m));
    }
    i += 64;
  }
  return i;
}

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

TAVO_SSSE3 std::size_t find_next(const std::array<std::uint8_t, 16>& low_table,
                                 const std::array<std::uint8_t, 16>& high_table, const char* data, std::size_t from,
                                 std::size_t len, int& high) {
  std::size_t i = from;
  if (len - i >= 128 && has_avx2()) {
    bool found = false;
    i = find_next_wide(low_table.data(), high_table.data(), data, i, len, high, &found);
    if (found) return i;
  }
  const SetTables t{_mm_load_si128(reinterpret_cast<const __m128i*>(low_table.data())),
                    _mm_load_si128(reinterpret_cast<const __m128i*>(high_table.data()))};
  return find_next_narrow(t, data, i, len, high);
}

TAVO_SSSE3 std::size_t find_next_after(const SetTables& t, const SetTables& before, const char* data,
                                       std::size_t from, std::size_t len, int& high) {
  // from >= 1 here, so data[i - 1] lies in the text as well.
  std::size_t i = from;
  for (; i + 16 <= len; i += 16) {
    const __m128i v = load(data + i);
    high |= _mm_movemask_epi8(v);
    const __m128i hit = members(v, t);
    if (_mm_movemask_epi8(hit) == 0) continue;
    const auto m =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_and_si128(hit, members(load(data + i - 1), before))));
    if (m != 0) return i + static_cast<std::size_t>(__builtin_ctz(m));
  }
  return i;  // the caller finishes byte by byte
}
#endif

}  // namespace

void ByteFinder::set(std::uint8_t byte) {
  if (wanted_[byte]) return;
  wanted_[byte] = true;
  (byte < 0x80 ? low_table_ : high_table_)[byte & 15] |= static_cast<std::uint8_t>(1u << ((byte >> 4) & 7));
}

void ByteFinder::add(char byte, bool either_case) {
  const auto b = static_cast<std::uint8_t>(byte);
  set(b);
  if (either_case && (b | 0x20) >= 'a' && (b | 0x20) <= 'z') set(b ^ 0x20);
}

void ByteFinder::add_range(std::uint8_t lo, std::uint8_t hi) {
  for (int b = lo; b <= hi; ++b) set(static_cast<std::uint8_t>(b));
}

std::size_t ByteFinder::next(const char* data, std::size_t from, std::size_t len, bool* passed_high) const {
  std::size_t i = from;
  int high = 0;
#if TAVO_SIMD
  i = find_next(low_table_, high_table_, data, i, len, high);
#endif
  for (; i < len; ++i) {
    const auto b = static_cast<std::uint8_t>(data[i]);
    if (wanted_[b]) break;
    high |= b & 0x80;
  }
  // `high` may also cover bytes after the hit: harmless, the caller counts
  // exactly and finds nothing more.
  if (passed_high != nullptr && high != 0) *passed_high = true;
  return i < len ? i : len;
}

std::size_t ByteFinder::next_after(const char* data, std::size_t from, std::size_t len, Before before,
                                   bool start_counts, bool* passed_high) const {
  std::size_t i = from;
  int high = 0;
  if (i == 0 && i < len) {
    if (start_counts && wanted_[static_cast<std::uint8_t>(data[0])]) return 0;
    high |= static_cast<std::uint8_t>(data[0]) & 0x80;
    i = 1;
  }
#if TAVO_SIMD
  const SetTables t{_mm_load_si128(reinterpret_cast<const __m128i*>(low_table_.data())),
                    _mm_load_si128(reinterpret_cast<const __m128i*>(high_table_.data()))};
  const BeforeTables& bt = before_tables();
  i = find_next_after(t, before == Before::kWhite ? bt.white : bt.non_alnum, data, i, len, high);
#endif
  for (; i < len; ++i) {
    const auto b = static_cast<std::uint8_t>(data[i]);
    if (wanted_[b] && before_ok(static_cast<std::uint8_t>(data[i - 1]), before)) break;
    high |= b & 0x80;
  }
  if (passed_high != nullptr && high != 0) *passed_high = true;
  return i < len ? i : len;
}

#if TAVO_SIMD
TAVO_SSSE3 static std::uint32_t simd_mask16(const std::array<std::uint8_t, 16>& low,
                                            const std::array<std::uint8_t, 16>& high, const char* p,
                                            std::uint32_t* continuation) {
  const SetTables t{_mm_load_si128(reinterpret_cast<const __m128i*>(low.data())),
                    _mm_load_si128(reinterpret_cast<const __m128i*>(high.data()))};
  const __m128i v = load(p);
  *continuation = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(-64))));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(members(v, t)));
}
#endif

std::uint32_t ByteFinder::mask16(const char* p, std::size_t avail, std::uint32_t* continuation) const {
  const std::size_t n = avail < 16 ? avail : 16;
  const std::uint32_t valid = n == 16 ? 0xFFFFu : (1u << n) - 1;
#if TAVO_SIMD
  if (n == 16 || load_is_safe(p)) {
    const std::uint32_t m = simd_mask16(low_table_, high_table_, p, continuation);
    *continuation &= valid;
    return m & valid;
  }
#endif
  std::uint32_t m = 0;
  std::uint32_t cont = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const auto b = static_cast<std::uint8_t>(p[k]);
    if (wanted_[b]) m |= 1u << k;
    if ((b & 0xC0) == 0x80) cont |= 1u << k;
  }
  *continuation = cont;
  return m;
}

std::size_t ByteFinder::continuation_bytes(const char* data, std::size_t len) {
  std::size_t count = 0;
  std::size_t i = 0;
#if TAVO_SIMD
  const __m128i lead_min = _mm_set1_epi8(-64);  // 0xC0 as a signed byte
  for (; i + 16 <= len; i += 16) {
    const __m128i cont = _mm_cmplt_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)), lead_min);
    count += static_cast<std::size_t>(__builtin_popcount(static_cast<unsigned>(_mm_movemask_epi8(cont))));
  }
#endif
  for (; i < len; ++i) {
    if ((static_cast<std::uint8_t>(data[i]) & 0xC0) == 0x80) ++count;
  }
  return count;
}

}  // namespace tavo::search
