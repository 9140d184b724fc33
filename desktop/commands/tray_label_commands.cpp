/*
 * Applies set_tray_labels: it checks the labels, writes each text onto the menu items that exist
 * while holding the menu lock, and keeps the update template. It then refreshes the update item
 * when an update is pending.
 */
#include "desktop/commands/tray_label_commands.h"

#include <memory>
#include <utility>

#include "desktop/commands/args.h"
#include "desktop/commands/state_access.h"
#include "desktop/platform/tray.h"
#include "desktop/updates/tray_update.h"

namespace tavo {

void handle_set_tray_labels(const CommandApp& app, Request request) {
  auto labels = tray_labels_arg(request, "labels");
  // A malformed argument is answered before any lock is taken, so the menu stays as it was.
  if (!labels) return request.responder.fail(labels.error());
  AppState& state = state_of(app);
  {
    auto menu = state.tray_menu.lock();
    if (*menu) {
      TrayMenu& tray = **menu;
      const std::pair<const std::shared_ptr<MenuItem>*, const std::string*> texts[] = {
          {&tray.open, &labels->open},         {&tray.pause, &labels->pause},
          {&tray.skip_next, &labels->skip_next}, {&tray.clear_recent, &labels->clear_recent},
          {&tray.settings, &labels->settings}, {&tray.quit, &labels->quit},
      };
      for (const auto& [item, text] : texts) {
        if (*item) (void)(*item)->set_text(*text);
      }
      tray.update_label = std::move(labels->update);
    }
  }
  {
    // The menu block has already closed, so show_update_in_tray can take the menu lock itself.
    auto pending = state.pending_update.lock();
    if (*pending) show_update_in_tray(state, (*pending)->version);
  }
  request.responder.ok_null();
}

}  // namespace tavo
