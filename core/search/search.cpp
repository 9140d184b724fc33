#include "core/search/search.h"

#include <array>
#include <unordered_map>

#include "core/search/digest.h"
#include "core/search/rank.h"

namespace tavo::search {

std::vector<ClipView> search_clips(const std::vector<Clip>& clips, const std::vector<Collection>& collections,
                                   Matcher& matcher, std::string_view query, const Scope& scope, std::int64_t now) {
  SearchQuery q = parse_query(query);
  resolve_collection_filter(q, collections);
  apply_scope(q, scope);

  // The application filter is answered once per distinct name: clips
  // come from a handful of applications, and names are lower-cased fully.
  // A clip's digest holds the hash of its name, so the answer is found
  // without hashing the name again.
  const std::optional<std::string> app = std::move(q.app);
  q.app.reset();
  struct AppAnswer {
    std::uint32_t hash = 0;
    std::string_view name;
    bool ok = false;
    bool set = false;
  };
  std::array<AppAnswer, 64> app_answers{};  // by the hash's low bits
  std::unordered_map<std::string_view, bool> undigested_answers;
  const auto app_ok = [&](const Clip& clip) {
    if (!app) return true;
    if (!clip.source_app) return false;
    const std::string_view name = *clip.source_app;
    if (!digest_current(clip)) {
      const auto [it, inserted] = undigested_answers.try_emplace(name, false);
      if (inserted) it->second = app_matches(*app, name);
      return it->second;
    }
    const std::uint32_t hash = clip.digest.app_hash;
    AppAnswer& slot = app_answers[hash & 63];
    if (slot.set && slot.hash == hash && slot.name == name) return slot.ok;
    slot = AppAnswer{hash, name, app_matches(*app, name), true};
    return slot.ok;
  };

  // While every clip passes, the list itself is ranked; pointers to the
  // clips that pass are written only when one does not.
  const auto passes = [&](const Clip& clip) { return matches_filters(clip, q, now) && app_ok(clip); };
  std::size_t leading = 0;  // clips before the first that does not pass
  if (!q.collection_missing) {
    while (leading < clips.size() && passes(clips[leading])) ++leading;
  }
  const bool all_kept = !q.collection_missing && leading == clips.size();
  std::vector<const Clip*> kept;
  if (!all_kept && !q.collection_missing) {
    kept.reserve(clips.size() - 1);
    for (std::size_t i = 0; i < leading; ++i) kept.push_back(&clips[i]);
    for (std::size_t i = leading + 1; i < clips.size(); ++i) {
      if (passes(clips[i])) kept.push_back(&clips[i]);
    }
  }

  const std::vector<RankedClip> ranked =
      rank_matches(matcher, q.words, all_kept ? ClipSet(clips) : ClipSet(kept), kMaxRows);
  std::vector<ClipView> rows;
  rows.reserve(std::min(ranked.size(), kMaxRows));
  for (std::size_t i = 0; i < ranked.size() && i < kMaxRows; ++i) rows.push_back(make_clip_view(*ranked[i].clip));
  return rows;
}

std::vector<ClipView> search_clips(Engine& engine, std::string_view query, const Scope& scope, std::int64_t now) {
  return search_clips(engine.clips, engine.collections, engine.matcher, query, scope, now);
}

}  // namespace tavo::search
