#pragma once
// The panel's `search` and the collection list `list_collections`, and the
// JSON forms the pages read key by key: ClipView per search row and
// CollectionView per collection.
//
// Both commands hold the history lock only while the history core answers
// and its result is copied; the JSON text is written after the lock is
// released. Neither has an error of its own beyond argument errors.
//
// The JSON writers are pure and thread-safe; the handlers run on the
// dispatcher's thread and take the history lock of AppState.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/engine.h"
#include "core/search/clip_view.h"
#include "desktop/commands/dispatcher.h"
#include "desktop/platform/request.h"

namespace tavo {

struct CollectionView {
  std::int64_t id = 0;
  std::string name;
  std::string color;
  std::int64_t position = 0;
  bool operator==(const CollectionView&) const = default;
};

// {"id", "title", "preview", "kind", "secret", "source_app",
//  "source_bundle", "created_at", "used_at", "pinned", "collection",
//  "expires_at", "burn_after_paste", "chars", "lines", "image", "files",
//  "formatted"} in that order; absent values null; "image" is
// {"width", "height", "bytes", "key"}.
nlohmann::ordered_json clip_view_json(const search::ClipView& row);
// {"id", "name", "color", "position"}.
nlohmann::ordered_json collection_view_json(const CollectionView& view);

// The compact JSON arrays the two commands answer.
std::string clip_views_text(const std::vector<search::ClipView>& rows);
std::string collection_views_text(const std::vector<CollectionView>& views);

// The engine's collections as views, in its order (position, then id).
// The caller holds the history lock.
std::vector<CollectionView> collection_views(const Engine& engine);

// search (`query`: text, `scope`: search scope) → array of ClipView.
void handle_search(const CommandApp& app, Request request);
// list_collections () → array of CollectionView.
void handle_list_collections(const CommandApp& app, Request request);

}  // namespace tavo
