/*
 * Routes the update commands to the update module and turns its results into answers. Each handler
 * builds a fresh update handle with updates_app_of, so the settings come from the context current
 * at that call. Events go back through the shell's emit.
 */
#include "desktop/commands/update_commands.h"

#include <memory>

#include "core/panic.h"
#include "desktop/state/log.h"
#include "desktop/ui/ui_app.h"
#include "desktop/updates/install_update.h"
#include "desktop/updates/notice.h"
#include "desktop/updates/update_check.h"

namespace tavo {

UpdatesApp updates_app_of(const CommandApp& app) {
  // Setup hands the handle over with the state, before any page can call.
  if (!app.ui || !app.ui->context) panic("an update command ran without the application handle");
  const auto ui = app.ui;
  UpdatesApp updates;
  updates.state = app.state;
  updates.platform = app.platform;
  // The settings are read from the context once per handle; a later change to the context needs a
  // new handle.
  updates.settings = std::make_shared<const UpdateSettings>(update_settings_of(*ui->context));
  // The lambda holds its own copy of the shell pointer, which keeps the shell alive for as long as
  // the handle's emit exists.
  updates.emit = [ui](std::string_view event, const nlohmann::ordered_json& payload) { ui->emit(event, payload); };
  updates.open_address = ui->hooks.open_address;
  return updates;
}

void handle_check_update(const CommandApp& app, Request request) {
  auto found = check_for_update(updates_app_of(app));
  if (!found) {
    log_message("update check failed: " + found.error());
    // A failed check is logged and answered with the same text.
    return request.responder.fail(found.error());
  }
  request.responder.ok(found_update_json(*found));
}

void handle_update_status(const CommandApp& app, Request request) {
  request.responder.ok(update_status(*app.state));
}

void handle_install_update(const CommandApp& app, Request request) {
  auto installed = install_update(updates_app_of(app));
  if (!installed) return request.responder.fail(installed.error());
  // The program is restarting: the page goes with it, unanswered.
  request.responder.abandon();
}

void handle_open_download(const CommandApp& app, Request request) {
  const UpdatesApp updates = updates_app_of(app);
  // Without an opener hook nothing opens, but the command still answers null.
  if (updates.open_address) {
    updates.open_address(download_address(updates.settings->identifier, updates.settings->download_origin));
  }
  request.responder.ok_null();
}

void handle_update_notice(const CommandApp& app, Request request) {
  request.responder.ok(notice_json(evaluate_notice(updates_app_of(app))));
}

void handle_snooze_update_notice(const CommandApp& app, Request request) {
  request.responder.ok(notice_json(snooze_update_notice(updates_app_of(app))));
}

}  // namespace tavo
