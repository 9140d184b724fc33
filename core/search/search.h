#pragma once
// The panel's search: the query text, the open view and the time in; at
// most 300 rows out, best first. Never fails: an unusable query yields fewer
// rows or none.
//
// Runs on the caller's thread while the caller holds the history lock; it
// reads the clip and collection lists and uses the matcher (whose switches
// it changes), so searches must not overlap each other or changes to the
// history. Keeps nothing between calls.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/engine.h"
#include "core/model.h"
#include "core/search/clip_view.h"
#include "core/search/matcher.h"
#include "core/search/query.h"

namespace tavo::search {

inline constexpr std::size_t kMaxRows = 300;

// Searches the engine's clips and collections with its matcher.
std::vector<ClipView> search_clips(Engine& engine, std::string_view query, const Scope& scope, std::int64_t now);

// The same over explicit lists, for callers without an engine.
std::vector<ClipView> search_clips(const std::vector<Clip>& clips, const std::vector<Collection>& collections,
                                   Matcher& matcher, std::string_view query, const Scope& scope, std::int64_t now);

}  // namespace tavo::search
