#pragma once
// The fuzzy matcher of the search. The engine makes one when the history is
// loaded and every search reuses it, with its working memory, one search at
// a time.
//
// Scores: every matched character earns 16 points; bonuses are added for a
// character at a word boundary (10 after white space, 9 after a delimiter,
// 8 after other punctuation), for camel case and digits after letters (5)
// and for runs of consecutive characters (at least 4, and a run keeps the
// bonus of its first character); the first needle character's bonus counts
// twice. A gap between matched characters costs 3 for its first skipped
// character and 1 for each further one. The start of the haystack counts as
// a position after white space; there is no preference for matches near the
// start. A contiguous match thus scores at least 16 per needle character.
// The fuzzy score is the best over all alignments.
//
// Not thread-safe: the search holds the history lock while it uses it.
// Movable, not copyable.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.h"
#include "core/search/pattern.h"
#include "core/search/unicode_fold.h"

namespace tavo::search {

struct MatcherConfig {
  // Characters after which a word boundary gets the delimiter bonus (ASCII).
  std::string delimiter_chars = "/,:;|";
  std::uint16_t bonus_boundary_white = 10;
  std::uint16_t bonus_boundary_delimiter = 9;
  // Initial values of the switches.
  bool ignore_case = true;
  bool normalize = true;
};

// The text a clip is matched through: `head` directly followed by `tail`
// (two parts so that a clip's text need not be copied to append its source
// application's name). Both are UTF-8 and must outlive the call.
struct Haystack {
  std::string_view head;
  std::string_view tail;
};

class Matcher {
 public:
  explicit Matcher(MatcherConfig config = {});
  Matcher(Matcher&&) noexcept = default;
  Matcher& operator=(Matcher&&) noexcept = default;
  Matcher(const Matcher&) = delete;
  Matcher& operator=(const Matcher&) = delete;

  const MatcherConfig& config() const { return config_; }

  // Case folding and diacritic folding of the haystack; the search sets both
  // from each atom before matching it.
  void set_ignore_case(bool on) { ignore_case_ = on; }
  void set_normalize(bool on) { normalize_ = on; }
  bool ignore_case() const { return ignore_case_; }
  bool normalize() const { return normalize_; }

  // Cheap test: every needle character occurs in the haystack, in order.
  // False means no match of any kind is possible.
  bool may_match(const Haystack& haystack, const Atom& atom) const;

  // Matches the atom's needle by the atom's kind (negation is the caller's)
  // and returns its score, or nothing. A score below `min_score` is reported
  // as no match, which lets a caller that needs that much stop early.
  // `checked`: may_match() already said yes for this haystack, so it is not
  // repeated.
  std::optional<std::uint16_t> match(const Haystack& haystack, const Atom& atom, std::uint32_t min_score = 0,
                                     bool checked = false);

  // True when the needle matches by the atom's kind at all; faster than
  // match() since any occurrence will do.
  bool contains(const Haystack& haystack, const Atom& atom);

  // The highest score the atom can reach in any haystack.
  std::uint32_t max_score(const Atom& atom) const;
  // The highest score it can reach in a haystack with this digest; nothing
  // when the digest shows that it cannot match there at all (for a negated
  // atom: that it cannot occur there).
  std::optional<std::uint32_t> max_score_in(const Atom& atom, const ClipDigest& digest) const;
  // A bound often tighter than max_score_in() for a needle of ASCII letters
  // and digits in a haystack whose digest keeps its word beginnings (longer
  // ones do); nothing when it does not apply. Dearer: it reads the digest's
  // detail.
  std::optional<std::uint32_t> max_score_by_word_starts(const Atom& atom, const ClipDigest& digest) const;
  // A bound that knows where the needle's characters stand, to the
  // stretch, for a haystack whose digest keeps its stretches (the longest
  // ones do); nothing when it does not apply. Its cost grows with the
  // needle's length times the number of stretches.
  std::optional<std::uint32_t> max_score_by_stretches(const Atom& atom, const ClipDigest& digest);

 private:
  struct Start {
    int segment = 0;
    std::size_t byte = 0;
  };

  char32_t fold(char32_t c) const;
  CharClass class_of(char32_t c) const;
  CharClass class_before(const Haystack& h, int segment, std::size_t byte) const;
  int bonus(CharClass prev, CharClass cur) const { return bonus_[static_cast<int>(prev)][static_cast<int>(cur)]; }

  bool find_in_order(const Haystack& h, const Atom& atom, Start* first) const;
  std::optional<std::uint16_t> align(const Haystack& h, const Atom& atom, Start start, bool contiguous,
                                     std::uint32_t min_score, bool first_hit);
  std::optional<std::uint16_t> anchored(const Haystack& h, const Atom& atom);
  void ensure_rows(std::size_t n);

  MatcherConfig config_;
  bool ignore_case_ = true;
  bool normalize_ = true;
  CharClass ascii_class_[128];
  int bonus_[kCharClassCount][kCharClassCount];
  int max_bonus_ = 0;
  // Whether letters and digits are word characters under this configuration
  // (no delimiter among them), as the digest's word beginnings assume.
  bool alnum_are_words_ = true;

  // Working memory of the alignment, one entry per needle character; sized
  // once for ordinary needles and grown only for a longer one.
  struct Row {
    std::int64_t key;        // best (score + position) of the matches before the latest
    std::int64_t last_pos;   // position of the latest match
    std::int64_t last_score;
    std::int32_t last_first_bonus;  // bonus of that match's run start
  };
  std::vector<Row> rows_;
  std::vector<std::int32_t> stretch_best_;  // two rows of max_score_by_stretches()
  std::vector<char32_t> run_;           // characters of an anchored match
  std::vector<CharClass> run_prev_;
};

}  // namespace tavo::search
