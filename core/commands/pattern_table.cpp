#include "core/commands/pattern_table.h"

#include <re2/filtered_re2.h>
#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <optional>
#include <string>

#include "core/commands/verdict.h"
#include "core/panic.h"

namespace tavo {

namespace {

// Below this many candidate rows, running them one by one beats a scan of
// the whole set (whose automaton also grows with every new text).
constexpr std::size_t kMaxSingleRows = 4;

// Fragments shorter than this are not worth a lookup: rows that need only
// such fragments always count as candidates.
constexpr int kMinFragmentLength = 3;

std::string case_insensitive(std::string_view pattern) {
  std::string out = "(?i)";
  out += pattern;
  return out;
}

RE2::Options quiet_options() {
  RE2::Options options;
  options.set_log_errors(false);
  return options;
}

}  // namespace

class PatternTable::Set {
 public:
  Set(std::span<const PatternRow> rows, std::string_view failure, std::int64_t max_mem)
      : set_(make_options(max_mem), RE2::UNANCHORED) {
    for (const PatternRow& row : rows) {
      if (set_.Add(case_insensitive(row.pattern), nullptr) < 0) panic(failure);
    }
    if (!set_.Compile()) panic(failure);
  }

  // Whether any row matches; nothing when the automaton gave up.
  std::optional<bool> any(std::string_view text) const {
    RE2::Set::ErrorInfo error{RE2::Set::kNoError};
    if (set_.Match(text, nullptr, &error)) return true;
    if (error.kind != RE2::Set::kNoError) return std::nullopt;
    return false;
  }

  // The matching row indexes, or false when the automaton gave up.
  bool match(std::string_view text, std::vector<int>& found) const {
    RE2::Set::ErrorInfo error{RE2::Set::kNoError};
    if (set_.Match(text, &found, &error)) return true;
    found.clear();
    return error.kind == RE2::Set::kNoError;
  }

 private:
  static RE2::Options make_options(std::int64_t max_mem) {
    RE2::Options options = quiet_options();
    options.set_max_mem(max_mem);
    return options;
  }

  RE2::Set set_;
};

// Keeps the rows that can possibly match: each row needs certain literal
// fragments (lower-case), found here with one scan of a literal set over the
// lower-cased text. Owns the rows' single patterns.
class PatternTable::Prefilter {
 public:
  Prefilter(std::span<const PatternRow> rows, std::string_view failure)
      : filter_(kMinFragmentLength), fragments_(fragment_options(), RE2::UNANCHORED) {
    for (const PatternRow& row : rows) {
      int id = -1;
      if (filter_.Add(case_insensitive(row.pattern), quiet_options(), &id) != RE2::NoError) panic(failure);
    }
    std::vector<std::string> fragments;
    filter_.Compile(&fragments);
    for (const std::string& fragment : fragments) {
      if (fragments_.Add(fragment, nullptr) < 0) panic(failure);
    }
    if (!fragments_.Compile()) panic(failure);
    has_fragments_ = !fragments.empty();
  }

  const RE2& single(int row) const { return filter_.GetRE2(row); }

  // The rows that may match `text`, in ascending row order.
  std::vector<int> candidates(std::string_view text) const {
    std::string lowered(text);
    for (char& ch : lowered) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    std::vector<int> found;
    if (has_fragments_) {
      RE2::Set::ErrorInfo error{RE2::Set::kNoError};
      if (!fragments_.Match(lowered, &found, &error) && error.kind != RE2::Set::kNoError) {
        // Unknown which fragments occur: every row stays a candidate.
        std::vector<int> all(static_cast<std::size_t>(filter_.NumRegexps()));
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
        return all;
      }
    }
    std::vector<int> rows;
    filter_.AllPotentials(found, &rows);
    std::sort(rows.begin(), rows.end());
    return rows;
  }

 private:
  static RE2::Options fragment_options() {
    RE2::Options options = quiet_options();
    options.set_literal(true);
    return options;
  }

  re2::FilteredRE2 filter_;
  RE2::Set fragments_;
  bool has_fragments_ = false;
};

PatternTable::PatternTable(std::span<const PatternRow> rows, std::string_view failure, Options options)
    : rows_(rows.begin(), rows.end()) {
  if (options.prefilter) prefilter_ = std::make_unique<Prefilter>(rows, failure);
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (prefilter_) {
      singles_.push_back(&prefilter_->single(static_cast<int>(i)));
      continue;
    }
    auto single = std::make_unique<RE2>(case_insensitive(rows_[i].pattern), quiet_options());
    if (!single->ok()) panic(failure);
    singles_.push_back(single.get());
    owned_.push_back(std::move(single));
  }
  by_category_.resize(rows_.size());
  for (std::size_t i = 0; i < rows_.size(); ++i) by_category_[i] = static_cast<int>(i);
  std::stable_sort(by_category_.begin(), by_category_.end(),
                   [&](int a, int b) { return rows_[a].category < rows_[b].category; });
  set_ = std::make_unique<Set>(rows, failure, options.set_max_mem);
}

PatternTable::~PatternTable() = default;

std::uint8_t PatternTable::first_match(std::string_view text, std::span<const int> rows) const {
  for (const int row : rows) {
    if (RE2::PartialMatch(text, *singles_[static_cast<std::size_t>(row)])) return rows_[row].category;
  }
  return kNoReason;
}

std::uint8_t PatternTable::lowest_by_rows(std::string_view text) const {
  return first_match(text, by_category_);
}

std::uint8_t PatternTable::lowest_by_set(std::string_view text) const {
  std::vector<int> found;
  if (!set_->match(text, found)) return lowest_by_rows(text);
  std::uint8_t lowest = kNoReason;
  for (const int row : found) lowest = std::min(lowest, rows_[static_cast<std::size_t>(row)].category);
  return lowest;
}

bool PatternTable::any_match(std::string_view text) const {
  if (const std::optional<bool> any = set_->any(text)) return *any;
  return lowest_by_rows(text) != kNoReason;
}

std::uint8_t PatternTable::lowest_category(std::string_view text) const {
  if (!prefilter_) return lowest_by_set(text);
  std::vector<int> rows = prefilter_->candidates(text);
  if (rows.empty()) return kNoReason;
  if (rows.size() > kMaxSingleRows) return lowest_by_set(text);
  std::stable_sort(rows.begin(), rows.end(),
                   [&](int a, int b) { return rows_[a].category < rows_[b].category; });
  return first_match(text, rows);
}

}  // namespace tavo
