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
// Routes to the same answer:
// - the whole table as one set, one scan of the text;
// - the rows one by one, lowest category first, stopping at the first
//   match. This is the fallback when the set's automaton runs out of memory
//   (the set then says "no match", which must never be taken as the answer).
// - with the prefilter on: the literal fragments each row needs are looked
//   up first in one cheap scan, rows whose fragments are absent are skipped,
//   and when only a few rows remain they are run one by one instead of the
//   set. Long texts then no longer grow the set's automaton for nothing.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/commands/patterns.h"

namespace re2 {
class RE2;
class FilteredRE2;
}  // namespace re2

namespace tavo {

class PatternTable {
 public:
  struct Options {
    bool prefilter = false;
    // Memory budget of the set's automaton; tests shrink it to force the
    // out-of-memory fallback.
    std::int64_t set_max_mem = 32 << 20;
  };

  // Compiles `rows`; a pattern that does not compile is a programming error
  // and panics with `failure` ("valid command patterns", …).
  PatternTable(std::span<const PatternRow> rows, std::string_view failure, Options options);
  ~PatternTable();
  PatternTable(const PatternTable&) = delete;
  PatternTable& operator=(const PatternTable&) = delete;

  // The lowest category among the rows matching `text`, or kNoReason.
  std::uint8_t lowest_category(std::string_view text) const;

  // Whether any row matches `text` (the set may stop at the first match).
  bool any_match(std::string_view text) const;

  // The same answer through one route only, for tests and the fallback.
  std::uint8_t lowest_by_set(std::string_view text) const;
  std::uint8_t lowest_by_rows(std::string_view text) const;

 private:
  class Prefilter;
  class Set;

  // `rows` are indexes into rows_, lowest category first.
  std::uint8_t first_match(std::string_view text, std::span<const int> rows) const;

  std::vector<PatternRow> rows_;
  std::vector<std::unique_ptr<re2::RE2>> owned_;  // rows compiled alone, unless the prefilter owns them
  std::vector<const re2::RE2*> singles_;          // one per row, in row order
  std::vector<int> by_category_;  // every row index, lowest category first
  std::unique_ptr<Set> set_;
  std::unique_ptr<Prefilter> prefilter_;  // null when the prefilter is off
};

}  // namespace tavo
