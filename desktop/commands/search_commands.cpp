#include "desktop/commands/search_commands.h"

#include <utility>

#include "core/panic.h"
#include "core/search/search.h"
#include "desktop/commands/args.h"
#include "desktop/commands/state_access.h"

namespace tavo {

void handle_search(const CommandApp& app, Request request) {
  auto query = text_arg(request, "query");
  if (!query) return request.responder.fail(query.error());
  auto scope = scope_arg(request, "scope");
  if (!scope) return request.responder.fail(scope.error());

  AppState& state = state_of(app);
  if (!app.platform.clock) panic("search needs the clock");
  std::vector<search::ClipView> rows;
  {
    auto engine = state.history_engine.lock();
    rows = search::search_clips(*engine, *query, *scope, app.platform.clock->now_ms());
  }
  // Written after the lock is gone: the watcher and maintenance wait on it.
  request.responder.ok_json(clip_views_text(rows));
}

void handle_list_collections(const CommandApp& app, Request request) {
  AppState& state = state_of(app);
  std::vector<CollectionView> views;
  {
    auto engine = state.history_engine.lock();
    views = collection_views(*engine);
  }
  request.responder.ok_json(collection_views_text(views));
}

}  // namespace tavo
