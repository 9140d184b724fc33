#include "core/search/pattern.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "core/search/digest.h"
#include "core/search/unicode_fold.h"
#include "core/text.h"

namespace tavo::search {
namespace {

// The atom as typed, with "\ " already turned into a literal blank.
struct RawAtom {
  std::string text;
  std::size_t typed_chars = 0;  // non-white characters, escapes included
};

std::vector<RawAtom> split_atoms(std::string_view words) {
  std::vector<RawAtom> atoms;
  RawAtom current;
  std::size_t pos = 0;
  while (pos < words.size()) {
    if (words[pos] == ' ') {
      if (!current.text.empty() && current.text.back() == '\\') {
        current.text.back() = ' ';  // escaped blank: part of the needle
        ++pos;
        continue;
      }
      if (!current.text.empty()) atoms.push_back(std::move(current));
      current = RawAtom{};
      ++pos;
      continue;
    }
    // The run up to the next blank, whole: a blank never sits inside a
    // character's bytes.
    const std::size_t end = std::min(words.find(' ', pos), words.size());
    current.text.append(words.substr(pos, end - pos));
    while (pos < end) {
      const auto b = static_cast<unsigned char>(words[pos]);
      if (b < 0x80) {
        ++pos;
        if (b < 9 || b > 13) ++current.typed_chars;
        continue;
      }
      if (!text::is_white_space(text::next_char(words, pos))) ++current.typed_chars;
    }
    pos = end;
  }
  if (!current.text.empty()) atoms.push_back(std::move(current));
  return atoms;
}

std::u32string lower_needle(std::string_view s) {
  const bool ascii = std::all_of(s.begin(), s.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
  std::u32string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    const char32_t c = text::next_char(s, pos);
    if (ascii) out.push_back(c >= 'A' && c <= 'Z' ? c + 32 : c);
    else out.push_back(text::simple_lower(c));
  }
  return out;
}

// A finder for bytes that may start `c` once folded: an ASCII character in
// either case and the lead bytes of the non-ASCII characters that fold onto
// it; for a non-ASCII character, every lead byte.
ByteFinder finder_for(char32_t c, ByteFinder finder = {}) {
  std::array<bool, 256> leads{};
  if (c < 0x80) {
    finder.add(static_cast<char>(c), true);
    const auto& folding = lead_bytes_folding_to(c);
    for (int b = 0x80; b < 0x100; ++b) leads[b] = folding[b];
  } else {
    for (int b = 0xC2; b <= 0xF4; ++b) leads[b] = true;
  }
  for (int b = 0x80; b < 0x100;) {
    if (!leads[b]) {
      ++b;
      continue;
    }
    const int lo = b;
    while (b < 0x100 && leads[b]) ++b;
    finder.add_range(static_cast<std::uint8_t>(lo), static_cast<std::uint8_t>(b - 1));
  }
  return finder;
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < s.size(); ++n) (void)text::next_char(s, pos);
  return n;
}

}  // namespace

const ByteFinder& Atom::finder_for_char(char32_t c) {
  // One finder per ASCII character and one for all others, made once: a
  // needle's characters share them.
  static const std::array<ByteFinder, 129> finders = [] {
    std::array<ByteFinder, 129> all;
    for (char32_t a = 0; a < 128; ++a) all[a] = finder_for(a);
    all[128] = finder_for(0x80);
    return all;
  }();
  return finders[c < 0x80 ? c : 128];
}

Atom Atom::make(std::u32string needle, AtomKind kind, bool negated) {
  Atom atom;
  atom.needle_ = std::move(needle);
  atom.kind_ = kind;
  atom.negated_ = negated;
  atom.normalize_ = std::none_of(atom.needle_.begin(), atom.needle_.end(),
                                 [](char32_t c) { return strip_diacritic(c) != c; });
  const std::size_t n = atom.needle_.size();
  atom.char_bits_.resize(n);
  atom.pair_bits_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const int bit = char_bit(atom.needle_[i]);
    atom.char_bits_[i] = static_cast<std::uint8_t>(bit);
    const std::uint64_t mask = std::uint64_t{1} << bit;
    atom.repeated_ |= atom.chars_ & mask;
    atom.chars_ |= mask;
    if (i > 0) {
      const int pair = pair_bit(atom.needle_[i - 1], atom.needle_[i]);
      atom.pair_bits_[i] = static_cast<std::uint8_t>(pair);
      if (atom.contiguous()) atom.pairs_[pair >> 6] |= std::uint64_t{1} << (pair & 63);
    }
  }
  const auto alnum = [](char32_t c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (std::all_of(atom.needle_.begin(), atom.needle_.end(), alnum)) {
    atom.begin_hashes_.assign(2 * n, 0);
    for (std::size_t i = 0; i + 1 < n; ++i) {
      atom.begin_hashes_[2 * i] = word_start_hash(atom.needle_[i], atom.needle_[i + 1]);
      if (i + 2 < n) atom.begin_hashes_[2 * i + 1] = word_start_hash(atom.needle_[i], atom.needle_[i + 1], atom.needle_[i + 2]);
    }
  }
  return atom;
}

void Atom::build_tables() const {
  auto t = std::make_unique<Tables>();
  t->ascii_list.fill(-1);
  // Row lists: for each distinct character, the indices where it occurs,
  // highest first; the lists ordered by character.
  const auto n = static_cast<std::uint32_t>(needle_.size());
  std::vector<std::pair<char32_t, std::uint32_t>> by_char;
  by_char.reserve(n);
  for (std::uint32_t i = n; i-- > 0;) by_char.emplace_back(needle_[i], i);
  std::stable_sort(by_char.begin(), by_char.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  t->rows.reserve(n);
  bool any_other = false;
  for (std::size_t k = 0; k < by_char.size();) {
    const char32_t c = by_char[k].first;
    RowList list{c, static_cast<std::uint32_t>(t->rows.size()), 0};
    for (; k < by_char.size() && by_char[k].first == c; ++k) {
      t->rows.push_back(by_char[k].second);
      ++list.count;
    }
    if (c < 0x80) {
      t->ascii_list[c] = static_cast<std::int16_t>(t->lists.size());
      // Letters are looked for in both cases whatever the switches say, so
      // a finder never misses a candidate; the matcher decides on the
      // folded character.
      t->any_finder = finder_for(c, std::move(t->any_finder));
    } else {
      any_other = true;
    }
    t->lists.push_back(list);
  }
  if (any_other) t->any_finder = finder_for(0x80, std::move(t->any_finder));
  // The alignment looks only for the characters of the rows it may reach.
  constexpr std::size_t kPrefixFinders = 16;
  ByteFinder prefix;
  for (std::size_t i = 0; i + 1 < std::min<std::size_t>(n, kPrefixFinders); ++i) {
    prefix = finder_for(needle_[i] < 0x80 ? needle_[i] : 0x80, std::move(prefix));
    t->prefix_finders.push_back(prefix);
  }
  tables_ = std::move(t);
}

std::span<const std::uint32_t> Atom::rows_for_other(char32_t folded) const {
  const Tables& t = tables();
  const auto it = std::lower_bound(t.lists.begin(), t.lists.end(), folded,
                                   [](const RowList& l, char32_t c) { return l.ch < c; });
  if (it == t.lists.end() || it->ch != folded) return {};
  return {t.rows.data() + it->begin, it->count};
}

Pattern Pattern::parse(std::string_view words, std::size_t longest) {
  Pattern pattern;
  std::uint64_t counted = 0;
  bool impossible = false;
  std::unordered_map<std::u32string, std::size_t> index;  // kind, negation and needle: atom
  for (RawAtom& raw : split_atoms(words)) {
    std::string_view s = raw.text;
    bool negated = false;
    if (s.starts_with('!')) {
      negated = true;
      s.remove_prefix(1);
    } else if (s.starts_with("\\!")) {
      s.remove_prefix(1);
    }
    AtomKind kind = AtomKind::kFuzzy;
    if (s.starts_with('^')) {
      kind = AtomKind::kPrefix;
      s.remove_prefix(1);
    } else if (s.starts_with('\'')) {
      kind = AtomKind::kSubstring;
      s.remove_prefix(1);
    } else if (s.starts_with("\\^") || s.starts_with("\\'")) {
      s.remove_prefix(1);
    }
    std::string needle(s);
    if (needle.ends_with("\\$")) {
      needle.erase(needle.size() - 2, 1);  // literal "$"
    } else if (needle.ends_with('$')) {
      needle.pop_back();
      kind = kind == AtomKind::kFuzzy ? AtomKind::kSuffix : AtomKind::kExact;
    }
    if (negated && kind == AtomKind::kFuzzy) kind = AtomKind::kSubstring;
    // Only atoms that can add to the score count toward the threshold.
    if (!negated) {
      counted += raw.typed_chars;
    }
    if (needle.empty() || impossible) continue;
    // A needle longer than every haystack matches none: a negated one
    // excludes nothing, one that must match leaves nothing to find.
    if (longest != SIZE_MAX && char_count(needle) > longest) {
      if (!negated) impossible = true;
      continue;
    }
    std::u32string lowered = lower_needle(needle);
    std::u32string key;
    key.reserve(lowered.size() + 2);
    key.push_back(static_cast<char32_t>(kind));
    key.push_back(negated ? 1 : 0);
    key.append(lowered);
    const auto [seen, fresh] = index.try_emplace(std::move(key), pattern.atoms.size());
    if (!fresh) {
      pattern.atoms[seen->second].add_weight();
      continue;
    }
    pattern.atoms.push_back(Atom::make(std::move(lowered), kind, negated));
    if (!negated) {
      pattern.has_positive = true;
      pattern.chars_needed |= pattern.atoms.back().chars_needed();
    }
  }
  if (impossible) {
    pattern.atoms.clear();
    pattern.has_positive = false;
    pattern.chars_needed = 0;
  }
  const std::uint64_t threshold = counted * kScoreMatch;
  pattern.threshold = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(threshold, std::numeric_limits<std::uint32_t>::max()));
  return pattern;
}

}  // namespace tavo::search
