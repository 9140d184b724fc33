/*
 * Compiles a table of rows two ways: as one case-insensitive RE2::Set, and as one RE2 per row.
 * Queries go to the set first. When the set reports an error, they fall back to the single rows,
 * tried in category order. The nested Set class tells an engine error apart from "no match". Any
 * pattern that fails to compile in either form panics during construction, so a built table always
 * has both forms.
 */
#include "core/guard/pattern_table.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <optional>
#include <string>

#include "core/guard/verdict.h"
#include "core/panic.h"

namespace tavo {

namespace {

std::string case_insensitive(std::string_view pattern) {
  std::string out = "(?i)";
  out += pattern;
  return out;
}

// Failures are handled here, not logged by the engine.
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
      // Add returns a negative index when the pattern does not parse; passing nullptr drops the
      // message, since the panic carries `failure` instead.
      if (set_.Add(case_insensitive(row.pattern), nullptr) < 0) panic(failure);
    }
    if (!set_.Compile()) panic(failure);
  }

  // The indexes of the matching rows (all of them when `found` is given,
  // else the set may stop at the first); nothing when the automaton failed.
  std::optional<bool> match(std::string_view text, std::vector<int>* found) const {
    // Starting from kNoError means a false return with the kind unchanged is a real "no match".
    // Any other kind means the automaton failed.
    RE2::Set::ErrorInfo error{RE2::Set::kNoError};
    if (set_.Match(text, found, &error)) return true;
    if (error.kind != RE2::Set::kNoError) return std::nullopt;
    return false;
  }

 private:
  static RE2::Options make_options(std::int64_t max_mem) {
    RE2::Options options = quiet_options();
    options.set_max_mem(max_mem);
    return options;
  }

  RE2::Set set_;
};

PatternTable::PatternTable(std::span<const PatternRow> rows, std::string_view failure,
                           std::int64_t set_max_mem)
    : rows_(rows.begin(), rows.end()) {
  for (const PatternRow& row : rows_) {
    auto single = std::make_unique<RE2>(case_insensitive(row.pattern), quiet_options());
    if (!single->ok()) panic(failure);
    singles_.push_back(std::move(single));
  }
  // Row indexes are ordered by category. stable_sort keeps rows of equal category in table order:
  // categories 2, 0, 0 give the order 1, 2, 0.
  by_category_.resize(rows_.size());
  for (std::size_t i = 0; i < rows_.size(); ++i) by_category_[i] = static_cast<int>(i);
  std::stable_sort(by_category_.begin(), by_category_.end(),
                   [&](int a, int b) { return rows_[a].category < rows_[b].category; });
  set_ = std::make_unique<Set>(rows, failure, set_max_mem);
}

PatternTable::~PatternTable() = default;

std::uint8_t PatternTable::lowest_by_rows(std::string_view text) const {
  // The first hit has the lowest category because by_category_ is sorted, so later rows need not
  // run.
  for (const int row : by_category_) {
    if (RE2::PartialMatch(text, *singles_[static_cast<std::size_t>(row)])) return rows_[row].category;
  }
  return kNoReason;
}

std::uint8_t PatternTable::lowest_category(std::string_view text) const {
  std::vector<int> found;
  const std::optional<bool> matched = set_->match(text, &found);
  if (!matched) return lowest_by_rows(text);
  std::uint8_t lowest = kNoReason;
  // `found` may list rows in any order, so each one is compared.
  for (const int row : found) lowest = std::min(lowest, rows_[static_cast<std::size_t>(row)].category);
  return lowest;
}

bool PatternTable::any_match(std::string_view text) const {
  // A null `found` lets the set stop at its first match; on error, the row-by-row answer is used
  // instead.
  if (const std::optional<bool> matched = set_->match(text, nullptr)) return *matched;
  return lowest_by_rows(text) != kNoReason;
}

}  // namespace tavo
