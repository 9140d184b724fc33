#include "core/guard/match_text.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "core/text.h"

namespace tavo {

namespace {

bool is_word_class(char32_t c) {
  const auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  const std::int32_t mask = U_GET_GC_MASK(u);
  return (mask & (U_GC_M_MASK | U_GC_PC_MASK)) != 0;
}

}  // namespace

char32_t match_char(char32_t c) {
  // VT is the only ASCII character outside the engine's \s that is still White_Space, so it alone
  // among ASCII becomes form feed.
  if (c < 0x80) return c == 0x0B ? U'\f' : c;
  if (text::is_white_space(c)) return U'\f';
  if (u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER) return U'0';
  // These two are alphabetic, so they must be tested before is_word_class, which would otherwise
  // turn them into "_".
  if (c == 0x017F) return U's';
  if (c == 0x212A) return U'k';
  if (is_word_class(c)) return U'_';
  return c;
}

std::string match_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Runs of ASCII, the common case, are copied whole; only VT changes.
    std::size_t end = pos;
    while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80) ++end;
    if (end > pos) {
      const std::size_t from = out.size();
      out.append(text.substr(pos, end - pos));
      // Starting at `from` limits the swap to the bytes just appended.
      std::replace(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(), '\v', '\f');
      pos = end;
      continue;
    }
    text::append_char(out, match_char(text::next_char(text, pos)));
  }
  return out;
}

std::size_t OffsetWalker::original_offset(std::size_t mapped_offset) {
  while (mapped_pos_ < mapped_offset && mapped_pos_ < mapped_.size()) {
    text::next_char(mapped_, mapped_pos_);
    text::next_char(original_, original_pos_);
  }
  return original_pos_;
}

}  // namespace tavo
