#include "desktop/commands/paste_commands.h"

#include <utility>

#include "core/panic.h"
#include "desktop/ui/panel.h"
#include "desktop/ui/ui_app.h"
#include "desktop/commands/args.h"
#include "desktop/commands/state_access.h"
#include "desktop/paste/clip_output.h"
#include "desktop/paste/paste_check.h"
#include "desktop/paste/send_paste.h"

namespace tavo {
namespace {

const UiApp& ui_of(const CommandApp& app) {
  if (!app.ui) panic("a paste command ran without the application handle");
  return *app.ui;
}

std::int64_t now_of(const CommandApp& app) {
  if (!app.platform.clock) panic("the paste commands need the clock");
  return app.platform.clock->now_ms();
}

}  // namespace

void handle_copy(const CommandApp& app, Request request) {
  auto id = i64_arg(request, "id");
  if (!id) return request.responder.fail(id.error());
  auto opposite = opt_bool_arg(request, "opposite");
  if (!opposite) return request.responder.fail(opposite.error());

  AppState& state = state_of(app);
  auto put = put_clip(state, app.platform, *id, UseContext{}, use_formatting(state, *opposite));
  if (!put) return request.responder.fail(put.error());
  hide_popup(ui_of(app));
  request.responder.ok_null();
}

void handle_copy_many(const CommandApp& app, Request request) {
  auto ids = ids_arg(request, "ids");
  if (!ids) return request.responder.fail(ids.error());

  auto put = put_combined(state_of(app), app.platform, *ids, UseContext{});
  if (!put) return request.responder.fail(put.error());
  hide_popup(ui_of(app));
  request.responder.ok_null();
}

void handle_paste(const CommandApp& app, Request request) {
  auto id = i64_arg(request, "id");
  if (!id) return request.responder.fail(id.error());
  auto confirmed = opt_bool_arg(request, "confirmed");
  if (!confirmed) return request.responder.fail(confirmed.error());
  auto opposite = opt_bool_arg(request, "opposite");
  if (!opposite) return request.responder.fail(opposite.error());

  AppState& state = state_of(app);
  const std::int64_t ids[1] = {*id};
  if (auto warning = check_paste(state, ids, *confirmed, now_of(app))) {
    return request.responder.ok(paste_warning_json(*warning));
  }
  const UseContext use{.target_bundle = paste_target_bundle(state), .pasted = true};
  auto put = put_clip(state, app.platform, *id, use, use_formatting(state, *opposite));
  if (!put) return request.responder.fail(put.error());
  send_paste(ui_of(app), state);
  request.responder.ok_null();
}

void handle_paste_many(const CommandApp& app, Request request) {
  auto ids = ids_arg(request, "ids");
  if (!ids) return request.responder.fail(ids.error());
  auto confirmed = opt_bool_arg(request, "confirmed");
  if (!confirmed) return request.responder.fail(confirmed.error());

  AppState& state = state_of(app);
  if (auto warning = check_paste(state, *ids, *confirmed, now_of(app))) {
    return request.responder.ok(paste_warning_json(*warning));
  }
  const UseContext use{.target_bundle = paste_target_bundle(state), .pasted = true};
  auto put = put_combined(state, app.platform, *ids, use);
  if (!put) return request.responder.fail(put.error());
  send_paste(ui_of(app), state);
  request.responder.ok_null();
}

}  // namespace tavo
