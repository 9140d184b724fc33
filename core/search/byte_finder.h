#pragma once
// Finds the next byte of a UTF-8 text that may start a character of
// interest: given ASCII bytes (letters optionally in either case) and ranges
// of bytes (the lead bytes of non-ASCII characters that may fold onto a
// wanted one, as "é" onto "e"). The caller decodes and checks what it lands
// on.
//
// On x86-64 sixteen bytes are tested at a time against the whole byte set
// with two nibble-indexed shuffle tables (SSSE3, which every Mac able to run
// the program has; elsewhere a byte table is used).
//
// Plain value, no shared state; thread-safe for const use.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tavo::search {

class ByteFinder {
 public:
  // Which bytes may precede a hit of next_after().
  enum class Before : std::uint8_t {
    kWhite,     // ASCII white space, or any byte >= 0x80 (maybe a non-ASCII space)
    kNonAlnum,  // any byte but an ASCII letter or digit
  };

  ByteFinder() = default;

  // Adds an ASCII byte; with `either_case` a letter matches in both cases.
  void add(char byte, bool either_case);
  // Adds the bytes lo..hi.
  void add_range(std::uint8_t lo, std::uint8_t hi);

  bool wanted(std::uint8_t byte) const { return wanted_[byte]; }

  // Index of the first wanted byte at or after `from`; `len` when there is
  // none. `*passed_high` becomes true when a byte >= 0x80 may have been
  // passed over (scanning text free of them needs no character counting).
  std::size_t next(const char* data, std::size_t from, std::size_t len, bool* passed_high) const;

  // Like next(), but only a wanted byte directly after a `before` byte; the
  // byte before `from` is data[from - 1], or for `from` 0 `start_counts`.
  std::size_t next_after(const char* data, std::size_t from, std::size_t len, Before before, bool start_counts,
                         bool* passed_high) const;

  // Bit k set when byte k of the (at most 16) bytes at p is wanted, for k
  // below `avail`; `*continuation` gets the same for UTF-8 continuation
  // bytes (0x80..0xBF).
  std::uint32_t mask16(const char* p, std::size_t avail, std::uint32_t* continuation) const;

  // Number of UTF-8 continuation bytes (0x80..0xBF) in data[0..len).
  static std::size_t continuation_bytes(const char* data, std::size_t len);

 private:
  void set(std::uint8_t byte);

  std::array<bool, 256> wanted_{};
  // Bit (b >> 4) & 7 of entry b & 15 is set when byte b is wanted; one
  // table for bytes below 0x80, one for the others.
  alignas(16) std::array<std::uint8_t, 16> low_table_{};
  alignas(16) std::array<std::uint8_t, 16> high_table_{};
};

}  // namespace tavo::search
