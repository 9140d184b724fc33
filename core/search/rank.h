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

struct RankedClip {
  std::uint32_t score = 0;
  const Clip* clip = nullptr;
  std::size_t position = 0;  // index in the clip list given to the ranking
};

// Yields, one at a time and in the given order, the clips that match the
// pattern well enough, with their scores.
class ScoredMatches {
 public:
  // With `keep` below the unlimited default a clip that can no longer be
  // among the `keep` best so far may be skipped: the best `keep` come out
  // the same. `matcher`, `pattern` and `clips` must outlive this object.
  ScoredMatches(Matcher& matcher, const Pattern& pattern, std::span<const Clip* const> clips,
                std::size_t keep = std::numeric_limits<std::size_t>::max());

  std::optional<RankedClip> next_scored_match();

 private:
  Matcher& matcher_;
  const Pattern& pattern_;
  std::span<const Clip* const> clips_;
  std::size_t keep_;
  std::size_t next_ = 0;
  HaystackBuilder builder_;
  std::vector<std::uint32_t> max_scores_;  // per atom
  // The `keep` best scores returned so far, lowest on top.
  std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, std::greater<>> best_;
};

// The clips (in the order of the engine's list) that match `words`, best
// first: by score, then by latest use, ties in list order. With empty words
// every clip, by latest use. With `keep` set, only the first `keep` entries
// are guaranteed; they are the same as in the full list.
std::vector<RankedClip> rank_matches(Matcher& matcher, std::string_view words, std::span<const Clip* const> clips,
                                     std::size_t keep = std::numeric_limits<std::size_t>::max());

}  // namespace tavo::search
