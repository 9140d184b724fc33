#pragma once
// Per-character folding and classes for the fuzzy matcher: simple lower-case,
// diacritic stripping (canonical decomposition with its marks dropped) and the
// character class that decides word-boundary bonuses.
//
// Thread-safe: the Basic Multilingual Plane is tabulated once per process on
// first use (a static initialised under the language's guard); characters
// beyond it go to ICU directly.

#include <cstdint>

namespace tavo::search {

// Order matters: everything from kLower on is a word character.
enum class CharClass : std::uint8_t {
  kWhite = 0,      // Unicode White_Space
  kNonWord = 1,    // punctuation, symbols, anything else
  kDelimiter = 2,  // one of the matcher's delimiter characters
  kLower = 3,
  kUpper = 4,      // upper and title case
  kLetter = 5,     // letters without case, and combining marks
  kNumber = 6,
};
inline constexpr int kCharClassCount = 7;

// Simple (one-to-one) lower-case mapping.
char32_t fold_lower(char32_t c);

// The base character of `c`'s canonical decomposition when every other
// character of it is a combining mark ("é" gives "e", "ḉ" gives "c");
// otherwise `c` itself.
char32_t strip_diacritic(char32_t c);

// Class of a character, not knowing the matcher's delimiters.
CharClass unicode_class(char32_t c);

}  // namespace tavo::search
