#pragma once
// Text helpers shared by the whole program. Text is UTF-8 in std::string;
// every count and cut here is in Unicode scalar values ("characters"), never
// in bytes, and "white space" is the Unicode White_Space property.
//
// All functions are pure and thread-safe. Inputs are expected to be valid
// UTF-8; an invalid byte is treated as one character (U+FFFD) so that
// nothing here can run past the end of a string.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavo::text {

inline constexpr std::string_view kEllipsis = "\u2026";  // "…"

// Decodes the character at byte offset `pos` and advances `pos` past it.
// Returns U+FFFD for an ill-formed sequence (advancing one byte).
char32_t next_char(std::string_view s, std::size_t& pos);

// Appends the UTF-8 form of `c` to `out`.
void append_char(std::string& out, char32_t c);

bool is_valid_utf8(std::string_view s);

// Number of characters in `s`.
std::size_t char_count(std::string_view s);

// Byte length of the first `n` characters of `s` (all of `s` when shorter).
std::size_t byte_offset_of_char(std::string_view s, std::size_t n);

// The first `n` characters of `s`.
std::string_view take_chars(std::string_view s, std::size_t n);

// `s` when it has at most `n` characters; otherwise its first `n` characters
// followed by "…".
std::string cut_with_ellipsis(std::string_view s, std::size_t n);

bool is_white_space(char32_t c);

std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

// True when `s` is empty or consists of white space only.
bool is_blank(std::string_view s);

// Lower-cases A-Z only; every other byte stays.
std::string ascii_lower(std::string_view s);

// Full Unicode lower-case mapping (root locale), e.g. "İ" becomes "i̇".
std::string full_lower(std::string_view s);

// Simple (one-to-one) lower-case mapping of one character.
char32_t simple_lower(char32_t c);

}  // namespace tavo::text
