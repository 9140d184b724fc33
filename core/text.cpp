/*
 * Decodes, encodes, validates, measures, cuts, trims and lower-cases UTF-8 text held in
 * std::string and std::string_view. next_char is the decoder that the character-based helpers
 * build on. byte_offset_of_char steps it n times, and take_chars and cut_with_ellipsis cut at that
 * offset. trim_start and trim_end classify each decoded character with is_white_space, while
 * is_valid_utf8 and char_count work on raw bytes. Non-ASCII white space and case mapping go to
 * ICU, and ASCII input takes a faster path that avoids it.
 */
#include "core/text.h"

#include <cstring>

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace tavo::text {

// The lead byte picks the sequence length and its payload bits, then six bits are folded in per
// continuation byte. Example: C3 A9 has a 110xxxxx lead, so len is 2 and c starts at 0x03; folding
// 0x29 gives (3 << 6) | 0x29 = 0xE9. Every failure advances pos by one byte only, so the caller
// resumes at the next byte. pos must be below s.size() on entry.
char32_t next_char(std::string_view s, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  std::size_t len = 0;
  char32_t c = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2; c = b0 & 0x1F; min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3; c = b0 & 0x0F; min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4; c = b0 & 0x07; min = 0x10000;
  } else {
    ++pos;
    return 0xFFFD;
  }
  // A sequence cut off by the end of s is rejected before any continuation byte is read, so no
  // read passes the end.
  if (pos + len > s.size()) {
    ++pos;
    return 0xFFFD;
  }
  for (std::size_t i = 1; i < len; ++i) {
    const unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    c = (c << 6) | (b & 0x3F);
  }
  // Rejects overlong forms (C0 AF decodes to 0x2F, below min 0x80), values above U+10FFFF and
  // UTF-16 surrogates.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++pos;
    return 0xFFFD;
  }
  pos += len;
  return c;
}

// The inverse of next_char: 0xE9 becomes 0xC3 (0xC0 | 0xE9 >> 6), then 0xA9 (0x80 | 0x29).
void append_char(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

namespace {
// memcpy reads eight bytes with no alignment requirement. The mask keeps the top bit of each byte,
// which is set only on non-ASCII bytes.
inline bool ascii_word(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return (w & 0x8080808080808080ULL) == 0;
}
// Four words at once: one test per 32 bytes of a long ASCII run.
inline bool ascii_block(const unsigned char* p) {
  std::uint64_t w[4];
  std::memcpy(w, p, sizeof w);
  return ((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ULL) == 0;
}
// Continuation bytes have the form 10xxxxxx.
inline bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }
}  // namespace

// Loading checks every text of the history, so runs of ASCII are skipped
// eight bytes at a time.
bool is_valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    // The block and word tests run only while that many bytes remain, so the last few bytes are
    // always checked one at a time.
    if (end - p >= 32 && ascii_block(p)) {
      p += 32;
      continue;
    }
    if (end - p >= 8 && ascii_word(p)) {
      p += 8;
      continue;
    }
    const unsigned char b = *p;
    if (b < 0x80) {
      ++p;
    } else if (b >= 0xC2 && b <= 0xDF) {
      if (end - p < 2 || !continuation(p[1])) return false;
      p += 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      if (end - p < 3 || !continuation(p[1]) || !continuation(p[2])) return false;
      if (b == 0xE0 && p[1] < 0xA0) return false;  // overlong
      if (b == 0xED && p[1] > 0x9F) return false;  // surrogates
      p += 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      if (end - p < 4 || !continuation(p[1]) || !continuation(p[2]) || !continuation(p[3])) return false;
      if (b == 0xF0 && p[1] < 0x90) return false;  // overlong
      if (b == 0xF4 && p[1] > 0x8F) return false;  // above U+10FFFF
      p += 4;
    } else {
      return false;  // continuation byte, C0, C1 or F5..FF
    }
  }
  return true;
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  // Every byte that is not a continuation byte starts a character; for
  // valid UTF-8 this equals decoding, and it is much faster.
  for (const char ch : s) {
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Stops early at the end of s, so a large n yields s.size(). Example: "héllo" with n 2 steps over
// h (to 1) and é (to 3) and returns 3.
std::size_t byte_offset_of_char(std::string_view s, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n && pos < s.size(); ++i) next_char(s, pos);
  return pos;
}

std::string_view take_chars(std::string_view s, std::size_t n) {
  return s.substr(0, byte_offset_of_char(s, n));
}

std::string cut_with_ellipsis(std::string_view s, std::size_t n) {
  const std::size_t end = byte_offset_of_char(s, n);
  // end reaching s.size() means s has no more than n characters, so it is returned whole without
  // the ellipsis.
  if (end >= s.size()) return std::string(s);
  std::string out(s.substr(0, end));
  out += kEllipsis;
  return out;
}

bool is_white_space(char32_t c) {
  // Space, tab, line feed, vertical tab, form feed and carriage return cover ASCII; every other
  // character, U+0085 included, is asked of ICU.
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::string_view trim_start(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    // Decodes into a copy, so pos stops before the first non-space character instead of past it.
    std::size_t next = pos;
    if (!is_white_space(next_char(s, next))) break;
    pos = next;
  }
  return s.substr(pos);
}

std::string_view trim_end(std::string_view s) {
  // Scans forward over the whole string, remembering where the last non-space character ends; an
  // all-space string leaves end at 0 and yields an empty view.
  std::size_t pos = 0;
  std::size_t end = 0;  // byte just past the last non-space character
  while (pos < s.size()) {
    const char32_t c = next_char(s, pos);
    if (!is_white_space(c)) end = pos;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

bool is_blank(std::string_view s) { return trim_start(s).empty(); }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

// Pure ASCII skips the round trip through ICU's UTF-16 string and gives the same result as
// ascii_lower. The full mapping can change length, so the output may be longer than s.
std::string full_lower(std::string_view s) {
  bool ascii = true;
  for (const char ch : s) {
    if (static_cast<unsigned char>(ch) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return ascii_lower(s);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  // The root locale keeps the result independent of the user's language settings.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

char32_t simple_lower(char32_t c) {
  // 'A' (0x41) plus 32 is 'a' (0x61).
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

}  // namespace tavo::text
