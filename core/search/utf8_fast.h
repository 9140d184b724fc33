#pragma once
// Character counting and cutting for long texts, sixteen bytes at a time:
// the search cuts and measures clip texts on every query. Inputs are
// expected to be valid UTF-8 (a stray continuation byte counts with the
// character before it). Pure functions; thread-safe.

#include <cstddef>
#include <string_view>

namespace tavo::search {

// Number of characters of `s`.
std::size_t fast_char_count(std::string_view s);

// Byte length of the first `n` characters of `s` (all of it when shorter).
std::size_t fast_prefix_bytes(std::string_view s, std::size_t n);

// `s` when it has at most `n` characters, else its first `n` and "…".
std::string fast_cut_with_ellipsis(std::string_view s, std::size_t n);

// `s` without Unicode white space at either end; reads only the ends.
std::string_view fast_trim(std::string_view s);

// Whether `s` holds a Unicode white-space character.
bool has_white_space(std::string_view s);

}  // namespace tavo::search
