#pragma once
// Matching clips against the search words and ordering them. Each clip is
// matched through its haystack: a secret only through words describing its
// kind (never its content), a picture or file list through fixed words, a
// text through its first 10,000 characters; and every clip through the name
// of the application it came from.
//
// Uses the engine's matcher, so it runs under the history lock like the
// search; the buffers live for one call.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <queue>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.h"
#include "core/search/matcher.h"
#include "core/search/pattern.h"

namespace tavo::search {

// Characters of a clip's text that take part in matching.
inline constexpr std::size_t kHaystackChars = 10000;

// Words longer than this (in bytes) are checked against the longest
// haystack before their atoms are built.
inline constexpr std::size_t kLongWords = 1024;

// An upper bound of the number of characters of a clip's haystack.
std::size_t haystack_chars_at_most(const Clip& clip);

// The words a secret of the given kind is found by; empty for none.
std::string_view secret_keywords(std::uint8_t kind);

// Builds a clip's haystack into buffers that are reused for every clip.
class HaystackBuilder {
 public:
  // The haystack refers to the clip and to this builder until the next call.
  Haystack build(const Clip& clip);

 private:
  std::string body_;
  std::string tail_;
};

// The clips a ranking reads, in list order: a whole list of clips, or
// pointers picked out of one. Refers to them; they must outlive it. A
// search without filters ranks the engine's list itself, so that a long
// history needs no list of pointers written afresh for every keystroke.
class ClipSet {
 public:
  ClipSet(std::span<const Clip> all) : all_(all.data()), size_(all.size()) {}
  ClipSet(const std::vector<Clip>& all) : ClipSet(std::span<const Clip>(all)) {}
  ClipSet(std::span<const Clip* const> picked) : picked_(picked), size_(picked.size()) {}
  ClipSet(const std::vector<const Clip*>& picked) : ClipSet(std::span<const Clip* const>(picked)) {}

  std::size_t size() const { return size_; }
  const Clip& operator[](std::size_t i) const { return all_ != nullptr ? all_[i] : *picked_[i]; }

 private:
  const Clip* all_ = nullptr;
  std::span<const Clip* const> picked_;
  std::size_t size_ = 0;
};

struct RankedClip {
  std::uint32_t score = 0;
  const Clip* clip = nullptr;
  std::size_t position = 0;  // index in the clip list given to the ranking
};

// Yields, one at a time, the clips that match the pattern well enough, with
// their scores: in the given order when all are wanted.
class ScoredMatches {
 public:
  // With `keep` below the unlimited default only the best `keep` matter: a
  // clip that can no longer be among them may be skipped, and clips with
  // high scores are looked for first (so the order is no longer the
  // list's). The best `keep` come out the same. `matcher`,
  // `pattern` and `clips` must outlive this object.
  ScoredMatches(Matcher& matcher, const Pattern& pattern, ClipSet clips,
                std::size_t keep = std::numeric_limits<std::size_t>::max());

  std::optional<RankedClip> next_scored_match();

 private:
  // kTooLow: it may still reach a lower floor.
  enum class Outcome { kMatch, kNoMatch, kTooLow };
  static constexpr std::uint32_t kNoSlot = (1u << 26) - 1;
  // What is known of a clip: at first only its place; a clip put off to a
  // later pass keeps what was learnt, so that pass need not learn it again.
  // Small, as a long history puts off many.
  struct Known {
    std::int64_t bound = 0;           // the most it can score
    std::uint32_t position = 0;       // in the clips given
    std::uint32_t slot : 26 = kNoSlot;  // its atoms' bounds in atom_bounds_, once worth keeping
    std::uint32_t tight : 1 = 0;      // those bounds include the word beginnings of the digest's detail
    std::uint32_t placed : 1 = 0;     // and where its stretches place the atoms
    std::uint32_t stretched : 1 = 0;  // and its stretches
    std::uint32_t checked : 1 = 0;    // it passed the in-order test
    std::uint32_t exact : 1 = 0;      // `bound` is its score (the negated atoms aside)
  };
  // `floor`: what the clip must reach in this pass on top of what the kept
  // entries ask of it; `next_floor`: the next pass's.
  Outcome score_clip(Known& clip, std::int64_t floor, std::int64_t next_floor, RankedClip* out);
  void keep_bounds(Known& clip);

  Matcher& matcher_;
  const Pattern& pattern_;
  ClipSet clips_;
  std::size_t keep_;
  std::size_t next_ = 0;
  // Passes over the clips with falling floors: a clip that falls short of
  // one pass's floor waits for the next. The last floor is 0.
  std::vector<std::int64_t> floors_;
  std::size_t pass_ = 0;
  // Clips put off to a later pass: a pass whose floor is above a clip's
  // bound passes it by without a look at the clip.
  std::vector<Known> pending_;   // clips of the current pass after the first
  std::size_t next_pending_ = 0;
  std::vector<Known> deferred_;  // clips for the next pass
  void drop_hopeless_pending();
  HaystackBuilder builder_;
  std::vector<std::uint64_t> max_scores_;  // per atom, times its weight
  // Of the clip being scored: the most each atom can score (0 for a
  // negated one).
  std::vector<std::int64_t> clip_scores_;
  // Atom bounds of put-off clips, atoms.size() per slot.
  std::vector<std::int64_t> atom_bounds_;
  // Per atom, the digest bits of the characters its needle holds three
  // times or more.
  std::vector<std::uint64_t> thrice_;
  std::int64_t max_total_ = 0;             // of the atoms that are not negated
  // The atoms that must match, in the order their in-order test is tried:
  // the last one to reject a clip goes first, as it likely rejects the next.
  std::vector<std::size_t> check_order_;
  // The same for their alignments.
  std::vector<std::size_t> align_order_;
  struct Worse {
    bool operator()(const RankedClip& a, const RankedClip& b) const;
  };
  // The `keep` best entries returned so far, the worst of them on top.
  std::priority_queue<RankedClip, std::vector<RankedClip>, Worse> best_;
};

// The clips (in the order of the engine's list) that match `words`, best
// first: by score, then by latest use, ties in list order. With empty words
// every clip, by latest use. With `keep` set, only the first `keep` entries
// are guaranteed; they are the same as in the full list.
std::vector<RankedClip> rank_matches(Matcher& matcher, std::string_view words, ClipSet clips,
                                     std::size_t keep = std::numeric_limits<std::size_t>::max());

}  // namespace tavo::search
