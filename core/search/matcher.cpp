#include "core/search/matcher.h"

#include <algorithm>
#include <limits>

#include "core/search/digest.h"
#include "core/text.h"

namespace tavo::search {
namespace {

constexpr int kGapStart = 3;
constexpr int kGapExtension = 1;
constexpr int kBonusBoundary = 8;   // a word starting after punctuation
constexpr int kBonusNonWord = 8;    // matching a punctuation character itself
constexpr int kBonusCamel = kBonusBoundary - kGapStart;
constexpr int kBonusConsecutive = kGapStart + kGapExtension;
constexpr int kFirstCharMultiplier = 2;
// The alignment keeps, per needle row, the best (score + position) of its
// earlier matches: that only stands for every gap when each further skipped
// character costs exactly one point.
static_assert(kGapExtension == 1);

constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min() / 4;
constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max() / 4;
constexpr std::size_t kInitialRows = 256;

bool is_word(CharClass c) { return c >= CharClass::kLower; }

// Decodes the character that ends at byte `end` of `s` (end > 0).
char32_t char_ending_at(std::string_view s, std::size_t end, std::size_t* start_out) {
  std::size_t start = end - 1;
  int steps = 0;
  while (start > 0 && steps < 3 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
    --start;
    ++steps;
  }
  std::size_t pos = start;
  char32_t c = text::next_char(s, pos);
  if (pos != end) {  // ill-formed: the last byte stands alone
    start = end - 1;
    c = 0xFFFD;
  }
  *start_out = start;
  return c;
}

}  // namespace

Matcher::Matcher(MatcherConfig config) : config_(std::move(config)) {
  ignore_case_ = config_.ignore_case;
  normalize_ = config_.normalize;
  for (char32_t c = 0; c < 128; ++c) ascii_class_[c] = unicode_class(c);
  for (const char ch : config_.delimiter_chars) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) ascii_class_[b] = CharClass::kDelimiter;
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) alnum_are_words_ = false;
  }
  for (int p = 0; p < kCharClassCount; ++p) {
    for (int c = 0; c < kCharClassCount; ++c) {
      const auto prev = static_cast<CharClass>(p);
      const auto cur = static_cast<CharClass>(c);
      int b = 0;
      if (is_word(cur)) {
        if (prev == CharClass::kWhite) b = config_.bonus_boundary_white;
        else if (prev == CharClass::kDelimiter) b = config_.bonus_boundary_delimiter;
        else if (prev == CharClass::kNonWord) b = kBonusBoundary;
        else if ((prev == CharClass::kLower && cur == CharClass::kUpper) ||
                 (prev != CharClass::kNumber && cur == CharClass::kNumber)) b = kBonusCamel;
      } else if (cur == CharClass::kNonWord || cur == CharClass::kDelimiter) {
        b = kBonusNonWord;
      } else {  // white space
        b = config_.bonus_boundary_white;
      }
      bonus_[p][c] = b;
      max_bonus_ = std::max(max_bonus_, b);
    }
  }
  max_bonus_ = std::max(max_bonus_, kBonusConsecutive);
  // The folding tables are built on first use; build them now, with the
  // engine, rather than on the first keystroke.
  (void)strip_diacritic(0xE9);
  (void)lead_bytes_folding_to('e');
  ensure_rows(kInitialRows);
  run_.reserve(kInitialRows);
  run_prev_.reserve(kInitialRows);
}

void Matcher::ensure_rows(std::size_t n) {
  if (rows_.size() < n) rows_.resize(n);
}

char32_t Matcher::fold(char32_t c) const {
  if (c < 0x80) return (ignore_case_ && c >= 'A' && c <= 'Z') ? c + 32 : c;
  if (ignore_case_) c = fold_lower(c);
  if (normalize_) c = strip_diacritic(c);
  return c;
}

CharClass Matcher::class_of(char32_t c) const {
  return c < 0x80 ? ascii_class_[c] : unicode_class(c);
}

CharClass Matcher::class_before(const Haystack& h, int segment, std::size_t byte) const {
  std::string_view s = segment == 0 ? h.head : h.tail;
  if (byte == 0) {
    if (segment == 0 || h.head.empty()) return CharClass::kWhite;  // the start counts as after white space
    s = h.head;
    byte = s.size();
  }
  const auto b = static_cast<unsigned char>(s[byte - 1]);
  if (b < 0x80) return ascii_class_[b];
  std::size_t start = 0;
  return class_of(char_ending_at(s, byte, &start));
}

std::uint32_t Matcher::max_score(const Atom& atom) const {
  const std::uint64_t n = atom.needle().size();
  if (n == 0) return 0;
  const std::uint64_t best = n * (kScoreMatch + max_bonus_) + (kFirstCharMultiplier - 1) * max_bonus_;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(best, std::numeric_limits<std::uint32_t>::max()));
}

std::optional<std::uint32_t> Matcher::max_score_in(const Atom& atom, const ClipDigest& d) const {
  const std::u32string& needle = atom.needle();
  const std::size_t n = needle.size();
  if (n == 0) return 0;
  // Each needle character needs a haystack character of its own that folds
  // to it; neighbours of a contiguous atom stand side by side.
  if ((atom.chars_needed() & ~d.chars) != 0 || (atom.repeated_needed() & ~d.repeated) != 0) return std::nullopt;
  const std::uint64_t* pairs = atom.pairs_needed();
  if ((pairs[0] & ~d.pairs[0]) != 0 || (pairs[1] & ~d.pairs[1]) != 0) return std::nullopt;
  if (n > d.haystack_chars) return std::nullopt;
  if (atom.negated()) return 0;
  // A character earns a bonus only where it starts a word (or is
  // punctuation, or white space); one that does not follow its needle
  // neighbour directly comes after a gap, which costs at least kGapStart.
  const auto bonus_at = [&](std::size_t i) {
    return (d.starts >> atom.char_bit_at(i)) & 1 ? max_bonus_ : 0;
  };
  std::uint64_t best = kScoreMatch + kFirstCharMultiplier * bonus_at(0);
  for (std::size_t i = 1; i < n; ++i) {
    const int pair = atom.pair_bit_at(i);
    const bool side_by_side = (d.pairs[pair >> 6] >> (pair & 63)) & 1;
    best += side_by_side ? kScoreMatch + max_bonus_ : kScoreMatch + bonus_at(i) - kGapStart;
  }
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(best, max_score(atom)));
}

// The needle's characters are ASCII letters and digits, so each meets a word
// character; a word character after another earns at most the camel-case
// bonus. The best score is then made of runs of consecutive characters: a
// run that begins a word (after white space, a delimiter or punctuation) earns
// up to the boundary bonus on each of its characters, any other run at
// most the camel-case or run bonus. A run that begins a word with two or
// three of its characters needs that word beginning in the haystack, and
// every step within a run needs its pair. A character after a gap pays at
// least kGapStart. Dynamic programming over the needle with the run's kind
// and length (1, 2, 3 or more) gives the best such sum: at least the score.
std::optional<std::uint32_t> Matcher::max_score_by_word_starts(const Atom& atom, const ClipDigest& d) const {
  if (!alnum_are_words_ || !atom.has_begin_hashes() || !may_begin_word(d, 0)) return std::nullopt;
  constexpr std::int64_t kNo = std::numeric_limits<std::int64_t>::min() / 4;
  const std::size_t n = atom.needle().size();
  const std::int64_t high = std::max({static_cast<int>(config_.bonus_boundary_white),
                                      static_cast<int>(config_.bonus_boundary_delimiter), kBonusBoundary});
  const std::int64_t low = kBonusCamel;
  const std::int64_t high_step = kScoreMatch + std::max({high, low, static_cast<std::int64_t>(kBonusConsecutive)});
  const std::int64_t low_step = kScoreMatch + std::max(low, static_cast<std::int64_t>(kBonusConsecutive));
  const auto starts = [&](std::size_t i) { return ((d.starts >> atom.char_bit_at(i)) & 1) != 0; };
  const auto begins = [&](std::uint64_t hash) { return may_begin_word(d, hash).value_or(true); };
  // Best sums ending with a word-beginning run of length 1, 2, 3+, or
  // another run.
  std::int64_t h1 = starts(0) ? kScoreMatch + kFirstCharMultiplier * high : kNo;
  std::int64_t h2 = kNo, h3 = kNo;
  std::int64_t other = kScoreMatch + kFirstCharMultiplier * (starts(0) ? low : 0);
  for (std::size_t i = 1; i < n; ++i) {
    const std::int64_t best = std::max({h1, h2, h3, other});
    const int pair = atom.pair_bit_at(i);
    const bool side_by_side = ((d.pairs[pair >> 6] >> (pair & 63)) & 1) != 0;
    std::int64_t n1 = starts(i) ? best + kScoreMatch + high - kGapStart : kNo;
    std::int64_t n2 = kNo, n3 = kNo;
    std::int64_t n_other = best + kScoreMatch + (starts(i) ? low : 0) - kGapStart;
    if (side_by_side) {
      if (h1 != kNo && begins(atom.begin2_hash(i - 1))) n2 = h1 + high_step;
      if (h2 != kNo && begins(atom.begin3_hash(i - 2))) n3 = h2 + high_step;
      if (h3 != kNo) n3 = std::max(n3, h3 + high_step);
      n_other = std::max(n_other, other + low_step);
    }
    h1 = n1;
    h2 = n2;
    h3 = n3;
    other = n_other;
  }
  const std::int64_t best = std::max({h1, h2, h3, other});
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(best, 0, max_score(atom)));
}

// Characters in stretches two or more apart have every character of the
// stretches between them skipped: from stretch a to stretch b > a + 1 at
// least (b - a - 1) * kBlockChars, which costs that plus 2. Within one
// stretch or two neighbouring ones they may stand side by side (two needle
// characters of one bit in one stretch need it there twice). Each character
// earns at most kScoreMatch plus the highest bonus; a character that earns
// no bonus anywhere in the haystack (its bit is not among the digest's word
// starts) gets none of its own, and while no needle character before it
// earns one, a run it continues has none to pass on either: then at most
// the run bonus. The first character's bonus counts twice. Dynamic
// programming over needle characters and stretches gives the best such
// sum, which is at least the score.
std::optional<std::uint32_t> Matcher::max_score_by_stretches(const Atom& atom, const ClipDigest& d) {
  // Keep the cost near that of a glance at the digest (and the sums far
  // from overflow).
  constexpr std::size_t kLongestNeedle = 64;
  constexpr std::size_t kMostStretches = 4096;
  const Stretches s = stretches_of(d);
  const std::size_t n = atom.needle().size();
  if (s.count == 0 || s.count > kMostStretches || n == 0 || n > kLongestNeedle) return std::nullopt;
  constexpr std::int32_t kNo = std::numeric_limits<std::int32_t>::min() / 4;
  const std::size_t blocks = s.count;
  stretch_best_.assign(2 * blocks, kNo);
  std::int32_t* prev = stretch_best_.data();
  std::int32_t* cur = prev + blocks;
  const auto starts = [&](std::size_t i) { return ((d.starts >> atom.char_bit_at(i)) & 1) != 0; };
  bool any_start = starts(0);
  const std::int32_t first = kScoreMatch + (any_start ? kFirstCharMultiplier * max_bonus_ : 0);
  const int bit0 = atom.char_bit_at(0);
  for (std::size_t b = 0; b < blocks; ++b) {
    if ((s.chars[b] >> bit0) & 1) prev[b] = first;
  }
  const std::int32_t stretch = static_cast<std::int32_t>(kBlockChars);
  for (std::size_t i = 1; i < n; ++i) {
    const int bit = atom.char_bit_at(i);
    const bool same_bit = bit == atom.char_bit_at(i - 1);
    any_start = any_start || starts(i);
    const std::int32_t step = kScoreMatch + (any_start ? max_bonus_ : kBonusConsecutive);
    // Best of prev[a] + a * stretch over a <= b - 2: a character there is
    // reached over a gap of at least (b - a - 1) stretches.
    std::int32_t far = kNo;
    bool alive = false;
    for (std::size_t b = 0; b < blocks; ++b) {
      const auto sb = static_cast<std::int32_t>(b);
      if (b >= 2 && prev[b - 2] != kNo) far = std::max(far, prev[b - 2] + (sb - 2) * stretch);
      if (((s.chars[b] >> bit) & 1) == 0) {
        cur[b] = kNo;
        continue;
      }
      std::int32_t best = kNo;
      if (!same_bit || ((s.repeated[b] >> bit) & 1) != 0) best = prev[b];
      if (b >= 1) best = std::max(best, prev[b - 1]);
      if (far != kNo) best = std::max(best, far - (sb - 1) * stretch - (kGapStart - 1));
      cur[b] = best == kNo ? kNo : best + step;
      alive = alive || best != kNo;
    }
    if (!alive) return 0;  // not in order at all: no score, and the in-order test says no
    std::swap(prev, cur);
  }
  std::int32_t best = kNo;
  for (std::size_t b = 0; b < blocks; ++b) best = std::max(best, prev[b]);
  return static_cast<std::uint32_t>(std::clamp<std::int32_t>(best, 0, static_cast<std::int32_t>(max_score(atom))));
}

bool Matcher::may_match(const Haystack& h, const Atom& atom) const { return find_in_order(h, atom, nullptr); }

bool Matcher::find_in_order(const Haystack& h, const Atom& atom, Start* first) const {
  const std::u32string& needle = atom.needle();
  std::size_t idx = 0;
  for (int seg = 0; seg < 2 && idx < needle.size(); ++seg) {
    const std::string_view s = seg == 0 ? h.head : h.tail;
    std::size_t i = 0;
    while (idx < needle.size()) {
      i = atom.char_finder(idx).next(s.data(), i, s.size(), nullptr);
      if (i >= s.size()) break;
      const std::size_t at = i;
      char32_t c = static_cast<unsigned char>(s[i]);
      if (c < 0x80) ++i;
      else c = text::next_char(s, i);
      if (fold(c) == needle[idx]) {
        if (idx == 0 && first != nullptr) *first = Start{seg, at};
        ++idx;
      }
    }
  }
  return idx == needle.size();
}

// Column by column over the haystack, keeping per needle row only its latest
// match and the best (score + position) of the ones before, which is all a
// later row needs: a consecutive step reads the latest match, a step over a
// gap of g skipped characters costs g + 2 from any earlier one. Characters
// that no needle character folds to are skipped in bulk by the byte finder.
//
// With a positive `min_score` a row state that cannot reach it even with the
// best bonus on every remaining character is dropped; once no row can help a
// later one, only the needle's first character is looked for.
std::optional<std::uint16_t> Matcher::align(const Haystack& h, const Atom& atom, Start start, bool contiguous,
                                            std::uint32_t min_score, bool first_hit) {
  const std::u32string& needle = atom.needle();
  const std::size_t n = needle.size();
  const std::int64_t ub = max_score(atom);
  const std::int64_t min_value = min_score;
  if (n == 0 || min_value > ub) return std::nullopt;
  ensure_rows(n);
  Row* const row = rows_.data();
  for (std::size_t r = 0; r < n; ++r) row[r] = Row{kNone, kNone, kNone, 0};
  const std::int64_t step_ub = kScoreMatch + max_bonus_;
  // What a partial alignment must still be able to reach: the caller's
  // minimum, and once a full match is known, more than it (only the best
  // counts; an existence test stops at the first anyway).
  std::int64_t bar = min_value;
  bool prune = contiguous || bar > 0;
  // The last position at which a row other than the last may still be of use.
  std::int64_t expiry = prune ? kNone : kNever;
  std::int64_t best = kNone;
  const ByteFinder& first = atom.char_finder(0);
  // The highest row given a match since the rows were last all out of use:
  // a character of a row above the next one cannot change anything, so
  // the live scan looks only for those of the rows up to the next one.
  std::int64_t frontier = -1;
  bool widened = false;  // the frontier rose: the scan looks for more

  // When no row is live, only a first character with enough bonus can
  // still start a good enough match: then only word starts need a look.
  const char32_t c0 = needle[0];
  const bool word_start_needle = c0 < 0x80 && ((c0 >= 'a' && c0 <= 'z') || (c0 >= '0' && c0 <= '9'));
  const int word_bonus_below_white =
      std::max({static_cast<int>(config_.bonus_boundary_delimiter), kBonusBoundary, kBonusCamel});
  std::optional<ByteFinder::Before> anchor;
  bool hopeless = false;  // no first character can start a good enough match
  const auto choose_anchor = [&] {
    const std::int64_t first_need = bar - kScoreMatch - static_cast<std::int64_t>(n - 1) * step_ub;
    const std::int64_t min_first_bonus =
        first_need <= 0 ? 0 : (first_need + kFirstCharMultiplier - 1) / kFirstCharMultiplier;
    hopeless = min_first_bonus > max_bonus_;
    anchor.reset();
    if (word_start_needle && min_first_bonus > word_bonus_below_white) anchor = ByteFinder::Before::kWhite;
    else if (word_start_needle && min_first_bonus > kBonusCamel) anchor = ByteFinder::Before::kNonAlnum;
  };
  choose_anchor();
  if (hopeless) return std::nullopt;

  // Positions count characters: byte offset from the start of the head
  // minus the continuation bytes passed so far.
  std::int64_t offset = start.segment == 0 ? 0 : static_cast<std::int64_t>(h.head.size());
  std::int64_t adjust = 0;

  // Handles the candidate character at byte `at` of segment `seg`; returns
  // the byte after it, or npos when the alignment is complete.
  const auto visit = [&](int seg, std::string_view s, std::size_t at) __attribute__((always_inline)) -> std::size_t {
    const std::int64_t pos = offset + static_cast<std::int64_t>(at) - adjust;
    std::size_t after = at;
    char32_t c = static_cast<unsigned char>(s[at]);
    if (c < 0x80) {
      ++after;
    } else {
      c = text::next_char(s, after);
      adjust += static_cast<std::int64_t>(after - at) - 1;
    }
    const auto rows = atom.rows_for(fold(c));
    if (rows.empty()) return after;
    CharClass before;
    if (at > 0 && static_cast<unsigned char>(s[at - 1]) < 0x80) before = ascii_class_[static_cast<unsigned char>(s[at - 1])];
    else before = class_before(h, seg, at);
    const int b = bonus(before, class_of(c));
    for (const std::uint32_t r : rows) {
      std::int64_t score;
      int first_bonus;
      if (r == 0) {
        score = kScoreMatch + kFirstCharMultiplier * b;
        first_bonus = b;
      } else {
        std::int64_t step = kNone;  // arriving directly after the previous row's match
        int step_first_bonus = 0;
        std::int64_t gap_key = row[r - 1].key;
        if (row[r - 1].last_pos == pos - 1) {
          const int fb = row[r - 1].last_first_bonus;
          int run_bonus;
          if (b >= kBonusBoundary && b > fb) {  // a stronger boundary starts a new run
            run_bonus = b;
            step_first_bonus = b;
          } else {
            run_bonus = std::max({b, kBonusConsecutive, fb});
            step_first_bonus = fb;
          }
          step = row[r - 1].last_score + kScoreMatch + run_bonus;
        } else if (row[r - 1].last_score != kNone) {
          gap_key = std::max(gap_key, row[r - 1].last_score + row[r - 1].last_pos);
        }
        std::int64_t jump = kNone;
        if (!contiguous && gap_key != kNone) jump = gap_key - pos + 2 - kGapStart + kScoreMatch + b;
        if (step == kNone && jump == kNone) continue;
        if (step >= jump) {
          score = step;
          first_bonus = step_first_bonus;
        } else {
          score = jump;
          first_bonus = b;
        }
      }
      const std::int64_t rest_ub = static_cast<std::int64_t>(n - 1 - r) * step_ub;
      if (prune && score + rest_ub < bar) continue;
      if (row[r].last_score != kNone) row[r].key = std::max(row[r].key, row[r].last_score + row[r].last_pos);
      row[r].last_pos = pos;
      row[r].last_score = score;
      row[r].last_first_bonus = first_bonus;
      if (static_cast<std::int64_t>(r) > frontier) {
        frontier = static_cast<std::int64_t>(r);
        widened = true;
      }
      if (r + 1 == n) {
        if (first_hit || score >= ub) {
          best = std::max(best, score);
          return std::string_view::npos;
        }
        if (score > best) {
          best = score;
          if (best + 1 > bar) {
            bar = best + 1;
            if (!prune) {
              prune = true;
              expiry = kNone;  // rows recorded so far stay usable through their keys until expiry is recomputed
              for (std::size_t k = 0; k + 1 < n; ++k) {
                if (row[k].last_score == kNone) continue;
                const std::int64_t k_rest = static_cast<std::int64_t>(n - 1 - k) * step_ub;
                const std::int64_t k_key = std::max(row[k].key, row[k].last_score + row[k].last_pos);
                expiry = std::max({expiry, row[k].last_pos + 1,
                                   k_key + 2 - kGapStart + kScoreMatch + max_bonus_ + k_rest - step_ub - bar});
              }
            }
            choose_anchor();  // live rows may still do better even when a new start cannot
          }
        }
      } else if (prune) {
        std::int64_t until = pos + 1;
        if (!contiguous) {
          until = std::max(until, score + pos + 2 - kGapStart + kScoreMatch + max_bonus_ + rest_ub - step_ub - bar);
        }
        expiry = std::max(expiry, until);
      }
    }
    return after;
  };

  for (int seg = start.segment; seg < 2; ++seg) {
    const std::string_view s = seg == 0 ? h.head : h.tail;
    const char* d = s.data();
    const std::size_t len = s.size();
    std::size_t i = seg == start.segment ? start.byte : 0;
    while (i < len) {
      if (offset + static_cast<std::int64_t>(i) - adjust > expiry) {
        // No live row: skip ahead to where a match could start.
        if (hopeless) goto done;
        frontier = -1;
        const std::size_t from = i;
        bool passed_high = false;
        if (anchor) {
          bool start_counts = false;
          if (i == 0) {
            const CharClass before = class_before(h, seg, 0);
            start_counts = *anchor == ByteFinder::Before::kWhite ? before == CharClass::kWhite : !is_word(before);
          }
          i = first.next_after(d, i, len, *anchor, start_counts, &passed_high);
        } else {
          i = first.next(d, i, len, &passed_high);
        }
        if (passed_high) adjust += static_cast<std::int64_t>(ByteFinder::continuation_bytes(d + from, i - from));
        if (i >= len) break;
        i = visit(seg, s, i);
        if (i == std::string_view::npos) goto done;
        continue;
      }
      // Live rows: every needle character matters; walk this block's
      // candidates in order.
      const std::size_t block = i;
      std::uint32_t cont = 0;
      widened = false;
      const ByteFinder& live = atom.finder_upto(static_cast<std::size_t>(frontier + 1));
      std::uint32_t m = live.mask16(d + block, len - block, &cont);
      const auto below = [](std::size_t k) { return k >= 32 ? ~0u : (1u << k) - 1; };
      std::size_t counted = 0;  // continuation bytes of the block below this offset are in `adjust`
      while (m != 0) {
        const auto bit = static_cast<std::size_t>(__builtin_ctz(m));
        if (cont != 0) adjust += __builtin_popcount(cont & below(bit) & ~below(counted));
        i = visit(seg, s, block + bit);
        if (i == std::string_view::npos) goto done;
        counted = std::min<std::size_t>(i - block, 16);
        m &= ~below(counted);
        if (widened || offset + static_cast<std::int64_t>(i) - adjust > expiry) break;
      }
      if (m == 0 && !widened && i - block < 16) {
        const std::size_t end = std::min<std::size_t>(16, len - block);
        if (cont != 0) adjust += __builtin_popcount(cont & below(end) & ~below(counted));
        i = block + end;
      }
    }
    offset += static_cast<std::int64_t>(len);
  }
done:
  if (best == kNone) return std::nullopt;
  const std::int64_t clamped = std::clamp<std::int64_t>(best, 0, std::numeric_limits<std::uint16_t>::max());
  if (clamped < min_value) return std::nullopt;
  return static_cast<std::uint16_t>(clamped);
}

// Prefix, suffix and exact atoms: the alignment is fixed, at the start or
// the end of the haystack, with white space there skipped unless the needle
// itself begins (or ends) with white space.
std::optional<std::uint16_t> Matcher::anchored(const Haystack& h, const Atom& atom) {
  const std::u32string& needle = atom.needle();
  const std::size_t n = needle.size();
  if (n == 0) return std::nullopt;
  run_.clear();
  run_prev_.clear();
  const AtomKind kind = atom.kind();

  if (kind == AtomKind::kPrefix || kind == AtomKind::kExact) {
    bool skipping = !text::is_white_space(needle.front());
    const bool tail_may_be_white = kind == AtomKind::kExact && !text::is_white_space(needle.back());
    CharClass prev = CharClass::kWhite;
    for (int seg = 0; seg < 2; ++seg) {
      const std::string_view s = seg == 0 ? h.head : h.tail;
      std::size_t i = 0;
      while (i < s.size()) {
        const char32_t c = text::next_char(s, i);
        const CharClass cls = class_of(c);
        if (run_.size() == n) {
          if (kind == AtomKind::kPrefix) goto matched;
          if (!(tail_may_be_white && cls == CharClass::kWhite)) return std::nullopt;  // more than the needle
          continue;
        }
        if (skipping && cls == CharClass::kWhite) {
          prev = cls;
          continue;
        }
        skipping = false;
        if (fold(c) != needle[run_.size()]) return std::nullopt;
        run_.push_back(c);
        run_prev_.push_back(prev);
        prev = cls;
      }
    }
    if (run_.size() < n) return std::nullopt;
  } else {  // suffix: walk backwards
    bool skipping = !text::is_white_space(needle.back());
    bool have_before = false;
    char32_t before = 0;
    for (int seg = 1; seg >= 0 && !have_before; --seg) {
      const std::string_view s = seg == 0 ? h.head : h.tail;
      std::size_t end = s.size();
      while (end > 0) {
        std::size_t start = 0;
        const char32_t c = char_ending_at(s, end, &start);
        end = start;
        if (run_.size() == n) {
          before = c;
          have_before = true;
          break;
        }
        if (skipping && class_of(c) == CharClass::kWhite) continue;
        skipping = false;
        if (fold(c) != needle[n - 1 - run_.size()]) return std::nullopt;
        run_.push_back(c);
      }
    }
    if (run_.size() < n) return std::nullopt;
    std::reverse(run_.begin(), run_.end());
    CharClass prev = have_before ? class_of(before) : CharClass::kWhite;
    for (const char32_t c : run_) {
      run_prev_.push_back(prev);
      prev = class_of(c);
    }
  }
matched:
  std::int64_t total = 0;
  int first_bonus = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const int b = bonus(run_prev_[k], class_of(run_[k]));
    if (k == 0) {
      total += kScoreMatch + kFirstCharMultiplier * b;
      first_bonus = b;
    } else if (b >= kBonusBoundary && b > first_bonus) {
      total += kScoreMatch + b;
      first_bonus = b;
    } else {
      total += kScoreMatch + std::max({b, kBonusConsecutive, first_bonus});
    }
  }
  return static_cast<std::uint16_t>(std::min<std::int64_t>(total, std::numeric_limits<std::uint16_t>::max()));
}

std::optional<std::uint16_t> Matcher::match(const Haystack& h, const Atom& atom, std::uint32_t min_score,
                                            bool checked) {
  switch (atom.kind()) {
    case AtomKind::kFuzzy:
    case AtomKind::kSubstring: {
      Start start;
      if (!checked && !find_in_order(h, atom, &start)) return std::nullopt;
      return align(h, atom, start, atom.kind() == AtomKind::kSubstring, min_score, false);
    }
    case AtomKind::kPrefix:
    case AtomKind::kSuffix:
    case AtomKind::kExact: {
      const auto score = anchored(h, atom);
      if (score && *score < min_score) return std::nullopt;
      return score;
    }
  }
  return std::nullopt;
}

bool Matcher::contains(const Haystack& h, const Atom& atom) {
  switch (atom.kind()) {
    case AtomKind::kFuzzy:
      return find_in_order(h, atom, nullptr);
    case AtomKind::kSubstring: {
      Start start;
      if (!find_in_order(h, atom, &start)) return false;
      return align(h, atom, start, true, 0, true).has_value();
    }
    default:
      return anchored(h, atom).has_value();
  }
}

}  // namespace tavo::search
