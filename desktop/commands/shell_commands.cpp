/*
 * Answers the panel, window, quit and permission commands by handing each to the windows' code
 * through the UiApp from ui_of, which panics when no application handle was set. Arguments are
 * read with the args helpers, and a read error is answered before any window work. show_viewer
 * alone answers later, from a callback.
 */
#include "desktop/commands/shell_commands.h"

#include <memory>
#include <utility>

#include "core/panic.h"
#include "desktop/ui/panel.h"
#include "desktop/ui/privacy_permissions.h"
#include "desktop/ui/ui_app.h"
#include "desktop/ui/windows.h"
#include "desktop/commands/args.h"

namespace tavo {

namespace {

// Setup hands the handle over with the state, before any page can call.
const UiApp& ui_of(const CommandApp& app) {
  if (!app.ui) panic("a window command ran without the application handle");
  return *app.ui;
}

PermissionKind kind_of(PermissionName name) {
  // Only kPaste maps to the paste permission; every other name asks for keys.
  return name == PermissionName::kPaste ? PermissionKind::kPaste : PermissionKind::kKeys;
}

}  // namespace

void handle_hide(const CommandApp& app, Request request) {
  hide_popup(ui_of(app));
  request.responder.ok_null();
}

void handle_quit(const CommandApp& app, Request request) {
  const UiApp& ui = ui_of(app);
  // The answer is sent before quitting so it goes out before the event loop ends.
  request.responder.ok_null();
  request_quit(ui);
}

void handle_permissions(const CommandApp& app, Request request) {
  request.responder.ok(permissions_json(current_permissions(*ui_of(app).platform.permissions)));
}

void handle_request_permission(const CommandApp& app, Request request) {
  auto name = permission_arg(request, "permission");
  if (!name) return request.responder.fail(name.error());
  request.responder.ok(permissions_json(ask_permission(ui_of(app), kind_of(*name))));
}

void handle_request_accessibility(const CommandApp& app, Request request) {
  const UiApp& ui = ui_of(app);
  hide_popup(ui);
  // Answers only whether the paste permission is held.
  request.responder.ok(ask_permission(ui, PermissionKind::kPaste).paste);
}

void handle_open_settings(const CommandApp& app, Request request) {
  auto tab = opt_text_arg(request, "tab");
  // A missing tab is accepted; only a wrongly typed one fails.
  if (!tab) return request.responder.fail(tab.error());
  open_settings_window(ui_of(app), std::move(*tab));
  request.responder.ok_null();
}

void handle_show_viewer(const CommandApp& app, Request request) {
  auto id = i64_arg(request, "id");
  if (!id) return request.responder.fail(id.error());
  // The answer comes from the main thread once the window work is done.
  auto responder = std::make_shared<Responder>(std::move(request.responder));
  show_viewer(ui_of(app), *id, [responder](std::expected<void, std::string> shown) {
    if (shown) responder->ok_null();
    else responder->fail(shown.error());
  });
}

}  // namespace tavo
