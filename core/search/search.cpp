#include "core/search/search.h"

#include "core/search/rank.h"

namespace tavo::search {

std::vector<ClipView> search_clips(const std::vector<Clip>& clips, const std::vector<Collection>& collections,
                                   Matcher& matcher, std::string_view query, const Scope& scope, std::int64_t now) {
  SearchQuery q = parse_query(query);
  resolve_collection_filter(q, collections);
  apply_scope(q, scope);

  std::vector<const Clip*> kept;
  if (!q.collection_missing) {
    kept.reserve(clips.size());
    for (const Clip& clip : clips) {
      if (matches_filters(clip, q, now)) kept.push_back(&clip);
    }
  }

  const std::vector<RankedClip> ranked = rank_matches(matcher, q.words, kept, kMaxRows);
  std::vector<ClipView> rows;
  rows.reserve(std::min(ranked.size(), kMaxRows));
  for (std::size_t i = 0; i < ranked.size() && i < kMaxRows; ++i) rows.push_back(make_clip_view(*ranked[i].clip));
  return rows;
}

std::vector<ClipView> search_clips(Engine& engine, std::string_view query, const Scope& scope, std::int64_t now) {
  return search_clips(engine.clips, engine.collections, engine.matcher, query, scope, now);
}

}  // namespace tavo::search
