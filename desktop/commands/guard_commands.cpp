#include "desktop/commands/guard_commands.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/clip_ops.h"
#include "core/panic.h"
#include "desktop/commands/args.h"
#include "desktop/commands/command_effects.h"
#include "desktop/commands/state_access.h"
#include "desktop/paste/guard_focus.h"
#include "desktop/paste/send_paste.h"
#include "desktop/ui/guard_card.h"
#include "desktop/ui/ui_app.h"

namespace tavo {
namespace {

const UiApp& ui_of(const CommandApp& app) {
  if (!app.ui) panic("a guard command ran without the application handle");
  return *app.ui;
}

// Deletes the clip `id` unless it is gone, pinned or filed; whether it did.
// A failed deletion leaves the clip where it was.
bool delete_declined_clip(AppState& state, std::int64_t id) {
  auto engine = state.history_engine.lock();
  const auto it = std::ranges::find(engine->clips, id, &Clip::id);
  if (it == engine->clips.end() || it->pinned || it->collection_id) return false;
  return delete_clip(*engine, id).has_value();
}

}  // namespace

void handle_guard_view(const CommandApp& app, Request request) {
  std::optional<nlohmann::ordered_json> view;
  {
    auto pending = state_of(app).pending_guard.lock();
    if (*pending) view = guard_view_json(**pending);
  }
  if (!view) return request.responder.ok_null();
  request.responder.ok(*view);
}

void handle_place_guard(const CommandApp& app, Request request) {
  auto height = number_arg(request, "height");
  if (!height) return request.responder.fail(height.error());
  request.responder.ok(nlohmann::ordered_json(place_guard(ui_of(app), *height)));
}

void handle_answer_guard(const CommandApp& app, Request request) {
  auto paste = bool_arg(request, "paste");
  if (!paste) return request.responder.fail(paste.error());

  AppState& state = state_of(app);
  std::optional<PendingGuard> guard;
  {
    auto pending = state.pending_guard.lock();
    guard = std::exchange(*pending, std::nullopt);
  }
  hide_guard(ui_of(app));
  if (!guard) return request.responder.ok_null();

  const Platform& platform = app.platform;
  const std::int64_t count = platform.pasteboard->change_count();
  if (*paste) {
    // Only the text that was held back, and only into the application it
    // was meant for.
    if (count == guard->change_count) {
      const auto focused = focused_app(*platform.accessibility, *platform.workspace);
      if (focused && focused->bundle == guard->bundle) post_cmd_v(*platform.key_poster);
    }
    return request.responder.ok_null();
  }

  const LastCapture last = state.last_capture.copy();
  if (count != guard->change_count) return request.responder.ok_null();  // copied over meanwhile
  state.own_write_count.exchange(platform.pasteboard->clear());
  // Only a clip this copy inserted goes: a refreshed or pasted clip was in
  // the history before and may be kept on purpose.
  if (last.change_count == guard->change_count && last.state == LastCapture::kStored && last.inserted &&
      delete_declined_clip(state, last.clip_id)) {
    prune_unused_files(app);
    emit_changed(app);
  }
  request.responder.ok_null();
}

}  // namespace tavo
