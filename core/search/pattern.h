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
#include <cstdint>
#include <memory>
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

  Atom() = default;
  Atom(Atom&&) noexcept = default;
  Atom& operator=(Atom&&) noexcept = default;
  // A copy makes its own tables when it needs them.
  Atom(const Atom& other) { *this = other; }
  Atom& operator=(const Atom& other) {
    if (this == &other) return *this;
    needle_ = other.needle_;
    kind_ = other.kind_;
    negated_ = other.negated_;
    normalize_ = other.normalize_;
    weight_ = other.weight_;
    chars_ = other.chars_;
    repeated_ = other.repeated_;
    pairs_[0] = other.pairs_[0];
    pairs_[1] = other.pairs_[1];
    char_bits_ = other.char_bits_;
    pair_bits_ = other.pair_bits_;
    begin_hashes_ = other.begin_hashes_;
    tables_.reset();
    return *this;
  }

  const std::u32string& needle() const { return needle_; }
  AtomKind kind() const { return kind_; }
  bool negated() const { return negated_; }
  bool ignore_case() const { return true; }  // case folding is always on
  bool normalize() const { return normalize_; }
  // How many times it was typed: the same atom typed twice scores twice.
  std::uint32_t weight() const { return weight_; }
  void add_weight() { ++weight_; }
  // Whether its characters must stand side by side in the haystack.
  bool contiguous() const { return kind_ != AtomKind::kFuzzy; }

  // Needle indices holding `folded`, highest first (the order the alignment
  // needs); empty when the character is not in the needle.
  std::span<const std::uint32_t> rows_for(char32_t folded) const {
    const Tables& t = tables();
    if (folded < 0x80) {
      const int index = t.ascii_list[folded];
      if (index < 0) return {};
      const RowList& l = t.lists[static_cast<std::size_t>(index)];
      return {t.rows.data() + l.begin, l.count};
    }
    return rows_for_other(folded);
  }
  // Bytes that may start any needle character / needle character `i`.
  const ByteFinder& any_finder() const { return tables().any_finder; }
  // Bytes that may start any of the needle characters 0..i (all of them
  // for a longer needle than the finders kept).
  const ByteFinder& finder_upto(std::size_t i) const {
    const Tables& t = tables();
    return i < t.prefix_finders.size() ? t.prefix_finders[i] : t.any_finder;
  }
  const ByteFinder& char_finder(std::size_t i) const { return finder_for_char(needle_[i]); }

  // What a haystack must hold for the atom to match (when it is not
  // negated): the characters of the needle as bits of the digest's sets
  // (ClipDigest), those the needle holds twice or more, and, for an atom
  // whose characters stand side by side, their pairs.
  std::uint64_t chars_needed() const { return chars_; }
  std::uint64_t repeated_needed() const { return repeated_; }
  const std::uint64_t* pairs_needed() const { return pairs_; }
  // Digest bits of needle character `i`, and of the pair it ends (i > 0).
  std::uint8_t char_bit_at(std::size_t i) const { return char_bits_[i]; }
  std::uint8_t pair_bit_at(std::size_t i) const { return pair_bits_[i]; }
  // For a needle of ASCII letters and digits only: the hashes of its two
  // and three characters from `i` on as a word beginning
  // (word_start_hash); empty for any other needle.
  bool has_begin_hashes() const { return !begin_hashes_.empty(); }
  std::uint64_t begin2_hash(std::size_t i) const { return begin_hashes_[2 * i]; }
  std::uint64_t begin3_hash(std::size_t i) const { return begin_hashes_[2 * i + 1]; }

 private:
  struct RowList {
    char32_t ch;
    std::uint32_t begin;
    std::uint32_t count;
  };
  // Built on first use: a pattern's atoms are often ruled out by the
  // digests alone.
  struct Tables {
    std::vector<std::uint32_t> rows;  // concatenated row lists
    std::vector<RowList> lists;       // one per distinct character, by character
    std::array<std::int16_t, 128> ascii_list{};  // index into lists, -1 for none
    ByteFinder any_finder;
    std::vector<ByteFinder> prefix_finders;  // of needle characters 0..i, for the first few i
  };

  const Tables& tables() const {
    if (!tables_) build_tables();
    return *tables_;
  }
  void build_tables() const;
  std::span<const std::uint32_t> rows_for_other(char32_t folded) const;
  static const ByteFinder& finder_for_char(char32_t c);

  std::u32string needle_;
  AtomKind kind_ = AtomKind::kFuzzy;
  bool negated_ = false;
  bool normalize_ = true;
  std::uint32_t weight_ = 1;
  std::uint64_t chars_ = 0;
  std::uint64_t repeated_ = 0;
  std::uint64_t pairs_[2] = {0, 0};
  std::vector<std::uint8_t> char_bits_;
  std::vector<std::uint8_t> pair_bits_;
  std::vector<std::uint64_t> begin_hashes_;
  mutable std::unique_ptr<Tables> tables_;
};

struct Pattern {
  // In the order first typed; empty atoms dropped; an atom typed again
  // (same needle, kind and negation) counts in the first one's weight.
  std::vector<Atom> atoms;
  // 16 points per character typed in atoms that are not negated (operators
  // and escapes included, white space not): what a clip's summed score must
  // reach. Saturates at the 32-bit maximum.
  std::uint32_t threshold = 0;
  // False when no atom is left that is not negated: such a pattern matches
  // nothing, since negated atoms can only exclude.
  bool has_positive = false;
  // Digest bits every matching haystack holds: the union of what the atoms
  // that are not negated need.
  std::uint64_t chars_needed = 0;

  // With `longest` set to the number of characters of the longest haystack
  // to be searched: an atom with more characters cannot match any of them,
  // so it is not built (one that is not negated then empties the pattern:
  // no atoms, has_positive false). Reading costs time and memory in
  // proportion to the words, never more.
  static Pattern parse(std::string_view words, std::size_t longest = SIZE_MAX);
};

// Score every matched character earns; the threshold counts in these units.
inline constexpr std::uint32_t kScoreMatch = 16;

}  // namespace tavo::search
