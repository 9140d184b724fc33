#include "desktop/state/text_util.h"

#include "core/text.h"

namespace tavo {

std::string_view before_quote(std::string_view text) {
  // The three marks are ASCII, so a byte search cannot split a character.
  const std::size_t cut = text.find_first_of("\"'`");
  return text::trim_end(text.substr(0, cut));
}

}  // namespace tavo
