/*
 * Decodes two-digit percent escapes to bytes and, when the bytes are not valid UTF-8, rebuilds the
 * text character by character so ill-formed sequences become replacement characters.
 */
#include "desktop/app/percent_decode.h"

#include "core/text.h"

namespace tavo {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode_lossy(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Needs two characters after the '%'; for "%2E" the value is 2 * 16 + 14, the byte '.'.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  // Valid text is returned as decoded.
  if (text::is_valid_utf8(bytes)) return bytes;
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) text::append_char(out, text::next_char(bytes, pos));
  return out;
}

}  // namespace tavo
