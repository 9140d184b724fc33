#include "core/search/utf8_fast.h"

#include <string>

#include "core/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavo::search {
namespace {

bool is_lead_byte(char ch) { return (static_cast<unsigned char>(ch) & 0xC0) != 0x80; }

#if defined(__SSE2__)
unsigned lead_mask(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(v, _mm_set1_epi8(-65))));  // not 0x80..0xBF
}

// Bit count without relying on a POPCNT instruction.
std::size_t bits(unsigned m) {
  m = m - ((m >> 1) & 0x5555u);
  m = (m & 0x3333u) + ((m >> 2) & 0x3333u);
  m = (m + (m >> 4)) & 0x0F0Fu;
  return (m + (m >> 8)) & 0x1Fu;
}
#endif

}  // namespace

std::size_t fast_char_count(std::string_view s) {
  std::size_t count = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= s.size(); i += 16) count += bits(lead_mask(s.data() + i));
#endif
  for (; i < s.size(); ++i) count += is_lead_byte(s[i]) ? 1 : 0;
  return count;
}

std::size_t fast_prefix_bytes(std::string_view s, std::size_t n) {
  if (s.size() <= n) return s.size();  // fewer bytes than n means fewer characters
  std::size_t i = 0;
  std::size_t chars = 0;
#if defined(__SSE2__)
  while (i + 16 <= s.size()) {
    const std::size_t leads = bits(lead_mask(s.data() + i));
    if (chars + leads > n) break;
    chars += leads;
    i += 16;
  }
#endif
  for (; i < s.size(); ++i) {
    if (is_lead_byte(s[i])) {
      if (chars == n) return i;
      ++chars;
    }
  }
  return s.size();
}

std::string fast_cut_with_ellipsis(std::string_view s, std::size_t n) {
  const std::size_t end = fast_prefix_bytes(s, n);
  std::string out(s.substr(0, end));
  if (end < s.size()) out.append(text::kEllipsis);
  return out;
}

std::string_view fast_trim(std::string_view s) {
  const std::string_view start = text::trim_start(s);
  std::size_t end = start.size();
  while (end > 0) {
    std::size_t lead = end - 1;
    while (lead > 0 && end - lead < 4 && !is_lead_byte(start[lead])) --lead;
    std::size_t pos = lead;
    const char32_t c = text::next_char(start, pos);
    if (pos != end || !text::is_white_space(c)) break;
    end = lead;
  }
  return start.substr(0, end);
}

bool has_white_space(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    const auto b = static_cast<unsigned char>(s[pos]);
    if (b < 0x80) {
      if (b == ' ' || (b >= 9 && b <= 13)) return true;
      ++pos;
      continue;
    }
    if (text::is_white_space(text::next_char(s, pos))) return true;
  }
  return false;
}

}  // namespace tavo::search
