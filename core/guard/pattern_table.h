#pragma once
// One table of command patterns, compiled once for the life of the process
// and then shared read-only by every thread (all methods are const and
// thread-safe; the engine's objects synchronise their own caches).
//
// A table answers the lowest category among its rows that match anywhere in
// a text. Every pattern is compiled case-insensitively ("(?i)" in front).
// Texts must be in `match_text` form (see match_text.h): the engine's
// \b \s \d \w are ASCII-only.
//
// The table is matched as one set, in a single scan of the text. When the
// set's automaton runs out of memory the engine answers "no match", which
// must never be taken as the answer: the rows are then run one by one,
// lowest category first, stopping at the first match.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/guard/patterns.h"

namespace re2 {
class RE2;
}  // namespace re2

namespace tavo {

class PatternTable {
 public:
  // Compiles `rows`; a pattern that does not compile is a programming error
  // and panics with `failure` ("valid command patterns", …). `set_max_mem`
  // is the memory budget of the set's automaton.
  PatternTable(std::span<const PatternRow> rows, std::string_view failure,
               std::int64_t set_max_mem = kDefaultSetMemory);
  ~PatternTable();
  PatternTable(const PatternTable&) = delete;
  PatternTable& operator=(const PatternTable&) = delete;

  // The lowest category among the rows matching `text`, or kNoReason.
  std::uint8_t lowest_category(std::string_view text) const;

  // Whether any row matches `text` (the set may stop at the first match).
  bool any_match(std::string_view text) const;

  // The answer of `lowest_category` through the single rows only: the
  // fallback, and a cross-check for tests.
  std::uint8_t lowest_by_rows(std::string_view text) const;

  // The engine's usual budget: a 64 KiB text runs without the automaton
  // failing or rebuilding its cache, and the worst case stays bounded.
  static constexpr std::int64_t kDefaultSetMemory = 8 << 20;

 private:
  class Set;

  std::vector<PatternRow> rows_;
  std::vector<std::unique_ptr<re2::RE2>> singles_;  // one per row, in row order
  std::vector<int> by_category_;                    // row indexes, lowest category first
  std::unique_ptr<Set> set_;
};

}  // namespace tavo
