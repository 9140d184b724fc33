#include "core/search/search.h"

#include <unordered_map>

#include "core/search/rank.h"

namespace tavo::search {

std::vector<ClipView> search_clips(const std::vector<Clip>& clips, const std::vector<Collection>& collections,
                                   Matcher& matcher, std::string_view query, const Scope& scope, std::int64_t now) {
  SearchQuery q = parse_query(query);
  resolve_collection_filter(q, collections);
  apply_scope(q, scope);

  // The application filter is answered once per distinct name: clips
  // come from a handful of applications, and names are lower-cased fully.
  SearchQuery rest = q;
  rest.app.reset();
  std::unordered_map<std::string_view, bool> app_answers;
  const auto app_ok = [&](const Clip& clip) {
    if (!q.app) return true;
    if (!clip.source_app) return false;
    const auto [it, inserted] = app_answers.try_emplace(*clip.source_app, false);
    if (inserted) it->second = app_matches(*q.app, *clip.source_app);
    return it->second;
  };

  std::vector<const Clip*> kept;
  if (!q.collection_missing) {
    kept.reserve(clips.size());
    for (const Clip& clip : clips) {
      if (matches_filters(clip, rest, now) && app_ok(clip)) kept.push_back(&clip);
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
