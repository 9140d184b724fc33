// The JSON forms of search rows and collections.

#include <utility>

#include "core/model.h"
#include "desktop/commands/search_commands.h"

namespace tavo {
namespace {

using Json = nlohmann::ordered_json;

template <class T>
Json or_null(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

}  // namespace

Json clip_view_json(const search::ClipView& row) {
  Json image = nullptr;
  if (row.image) {
    image = Json::object();
    image["width"] = row.image->width;
    image["height"] = row.image->height;
    image["bytes"] = row.image->bytes;
    image["key"] = row.image->key;
  }
  Json secret = nullptr;
  if (row.secret) secret = secret_kind_name(static_cast<std::uint8_t>(*row.secret));

  Json out = Json::object();
  out["id"] = row.id;
  out["title"] = row.title;
  out["preview"] = row.preview;
  out["kind"] = search::content_kind_name(row.kind);
  out["secret"] = std::move(secret);
  out["source_app"] = or_null(row.source_app);
  out["source_bundle"] = or_null(row.source_bundle);
  out["created_at"] = row.created_at;
  out["used_at"] = row.used_at;
  out["pinned"] = row.pinned;
  out["collection"] = or_null(row.collection);
  out["expires_at"] = or_null(row.expires_at);
  out["burn_after_paste"] = row.burn_after_paste;
  out["chars"] = row.chars;
  out["lines"] = row.lines;
  out["image"] = std::move(image);
  out["files"] = row.files;
  out["formatted"] = row.formatted;
  return out;
}

Json collection_view_json(const CollectionView& view) {
  Json out = Json::object();
  out["id"] = view.id;
  out["name"] = view.name;
  out["color"] = view.color;
  out["position"] = view.position;
  return out;
}

std::string clip_views_text(const std::vector<search::ClipView>& rows) {
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(rows.size());
  for (const auto& row : rows) out.push_back(clip_view_json(row));
  return compact_json(out);
}

std::string collection_views_text(const std::vector<CollectionView>& views) {
  Json out = Json::array();
  for (const auto& view : views) out.push_back(collection_view_json(view));
  return compact_json(out);
}

std::vector<CollectionView> collection_views(const Engine& engine) {
  std::vector<CollectionView> views;
  views.reserve(engine.collections.size());
  for (const Collection& c : engine.collections) views.push_back({c.id, c.name, c.color, c.position});
  return views;
}

}  // namespace tavo
