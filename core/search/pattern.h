#pragma once
// The search words read as a pattern of atoms for the fuzzy matcher.
//
// Syntax, atom by atom (atoms are separated by blanks; "\ " is a literal
// blank inside an atom):
//   !x   negated: the clip must not contain x (a negated fuzzy atom is a
//        substring atom); "\!" is a literal "!"
//   ^x   prefix, 'x substring; "\^" and "\'" are literal and keep x fuzzy
//   x$   fuzzy becomes suffix, prefix or substring becomes exact; "\$" is a
//        literal "$"
// Needles are lower-cased; diacritic folding stays on for an atom unless its
// needle holds a character that folding would change ("é").
//
// Plain values; a Pattern lives for one search.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/search/byte_finder.h"

namespace tavo::search {

enum class AtomKind : std::uint8_t { kFuzzy, kSubstring, kPrefix, kSuffix, kExact };

class Atom {
 public:
  // `needle` must already be lower-cased as the pattern does it.
  static Atom make(std::u32string needle, AtomKind kind, bool negated);

  const std::u32string& needle() const { return needle_; }
  AtomKind kind() const { return kind_; }
  bool negated() const { return negated_; }
  bool ignore_case() const { return true; }  // case folding is always on
  bool normalize() const { return normalize_; }

  // Needle indices holding `folded`, highest first (the order the alignment
  // needs); empty when the character is not in the needle.
  std::span<const std::uint32_t> rows_for(char32_t folded) const;
  // Bytes that may start any needle character / needle character `i`.
  const ByteFinder& any_finder() const { return any_finder_; }
  const ByteFinder& char_finder(std::size_t i) const { return char_finders_[i]; }

 private:
  struct RowList {
    char32_t ch;
    std::uint32_t begin;
    std::uint32_t count;
  };

  std::u32string needle_;
  AtomKind kind_ = AtomKind::kFuzzy;
  bool negated_ = false;
  bool normalize_ = true;
  std::vector<std::uint32_t> rows_;       // concatenated row lists
  std::vector<RowList> lists_;            // one per distinct character
  std::array<std::int16_t, 128> ascii_list_{};  // index into lists_, -1 for none
  ByteFinder any_finder_;
  std::vector<ByteFinder> char_finders_;
};

struct Pattern {
  std::vector<Atom> atoms;  // in the order typed; empty atoms dropped
  // 16 points per character typed in atoms that are not negated (operators
  // and escapes included, white space not): what a clip's summed score must
  // reach. Saturates at the 32-bit maximum.
  std::uint32_t threshold = 0;
  // False when no atom is left that is not negated: such a pattern matches
  // nothing, since negated atoms can only exclude.
  bool has_positive = false;

  static Pattern parse(std::string_view words);
};

// Score every matched character earns; the threshold counts in these units.
inline constexpr std::uint32_t kScoreMatch = 16;

}  // namespace tavo::search
