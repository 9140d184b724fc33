#include "core/search/pattern.h"

#include <algorithm>
#include <limits>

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
    const std::size_t start = pos;
    const char32_t c = text::next_char(words, pos);
    current.text.append(words.substr(start, pos - start));
    if (!text::is_white_space(c)) ++current.typed_chars;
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

}  // namespace

Atom Atom::make(std::u32string needle, AtomKind kind, bool negated) {
  Atom atom;
  atom.needle_ = std::move(needle);
  atom.kind_ = kind;
  atom.negated_ = negated;
  atom.normalize_ = std::none_of(atom.needle_.begin(), atom.needle_.end(),
                                 [](char32_t c) { return strip_diacritic(c) != c; });
  atom.ascii_list_.fill(-1);

  // Row lists: for each distinct character, the indices where it occurs,
  // highest first.
  const auto n = static_cast<std::uint32_t>(atom.needle_.size());
  std::vector<char32_t> distinct;
  for (const char32_t c : atom.needle_) {
    if (std::find(distinct.begin(), distinct.end(), c) == distinct.end()) distinct.push_back(c);
  }
  for (const char32_t c : distinct) {
    RowList list{c, static_cast<std::uint32_t>(atom.rows_.size()), 0};
    for (std::uint32_t i = n; i-- > 0;) {
      if (atom.needle_[i] == c) {
        atom.rows_.push_back(i);
        ++list.count;
      }
    }
    if (c < 0x80) atom.ascii_list_[c] = static_cast<std::int16_t>(atom.lists_.size());
    atom.lists_.push_back(list);
  }

  // Letters are looked for in both cases whatever the switches say, so a
  // finder never misses a candidate; the matcher decides on the folded char.
  for (const char32_t c : distinct) {
    if (c < 0x80) atom.any_finder_.add(static_cast<char>(c), true);
  }
  atom.char_finders_.resize(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (atom.needle_[i] < 0x80) atom.char_finders_[i].add(static_cast<char>(atom.needle_[i]), true);
  }
  return atom;
}

std::span<const std::uint32_t> Atom::rows_for(char32_t folded) const {
  if (folded < 0x80) {
    const int index = ascii_list_[folded];
    if (index < 0) return {};
    const RowList& l = lists_[static_cast<std::size_t>(index)];
    return {rows_.data() + l.begin, l.count};
  }
  for (const RowList& l : lists_) {
    if (l.ch == folded) return {rows_.data() + l.begin, l.count};
  }
  return {};
}

Pattern Pattern::parse(std::string_view words) {
  Pattern pattern;
  std::uint64_t counted = 0;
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
    if (needle.empty()) continue;
    pattern.atoms.push_back(Atom::make(lower_needle(needle), kind, negated));
    if (!negated) pattern.has_positive = true;
  }
  const std::uint64_t threshold = counted * kScoreMatch;
  pattern.threshold = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(threshold, std::numeric_limits<std::uint32_t>::max()));
  return pattern;
}

}  // namespace tavo::search
