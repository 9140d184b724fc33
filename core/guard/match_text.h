#pragma once
// The form of a text that the command patterns are run against.
//
// The regular-expression engine treats \b, \s, \d and \w as ASCII-only,
// while the classifier's rules mean them in the Unicode sense. Mapping every
// character to one stand-in of the same class makes the engine's ASCII
// classes give the Unicode answer: "é" before "bcdedit" stays a word
// character, so \bbcdedit does not match, and a no-break space stays white
// space, so "I'm not a robot" with one still matches.
//
// The mapping is one character to one character, so the n-th character of
// the result stands for the n-th character of the input (byte offsets
// differ; see `MatchText::original_offset`). Rules that need the real
// characters (hidden characters, Base64 runs, mixed scripts, backticks) look
// at the original text instead.
//
// Pure functions; safe on any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace tavo {

// The stand-in for one character:
// - White_Space outside the engine's \s set ([\t\n\f\r ]), that is VT, NEL
//   and non-ASCII spaces: form feed;
// - a non-ASCII decimal digit: "0";
// - "ſ" (U+017F) and the Kelvin sign (U+212A), which fold to ASCII letters
//   under case-insensitive matching: "s" and "k";
// - any other non-ASCII letter, mark or connector punctuation: "_";
// - every other character: itself (an ill-formed byte becomes U+FFFD).
char32_t match_char(char32_t c);

// `text` with every character replaced by `match_char` of it.
std::string match_text(std::string_view text);

// Walks a text and its mapped form side by side to turn byte offsets of the
// mapped text into byte offsets of the original. Offsets asked for must not
// decrease and must lie on character boundaries of the mapped text; the
// whole walk is linear in the text.
class OffsetWalker {
 public:
  // Both views must outlive the walker; `mapped` is `match_text(original)`.
  OffsetWalker(std::string_view original, std::string_view mapped)
      : original_(original), mapped_(mapped) {}

  std::size_t original_offset(std::size_t mapped_offset);

 private:
  std::string_view original_;
  std::string_view mapped_;
  std::size_t original_pos_ = 0;
  std::size_t mapped_pos_ = 0;
};

}  // namespace tavo
