/*
 * Effects shared by the commands. A change is announced only when a UI exists, and pruning goes
 * through the UI hook when one is set, otherwise directly. Reading the time panics without a
 * clock.
 */
#include "desktop/commands/command_effects.h"

#include <nlohmann/json.hpp>

#include "core/panic.h"
#include "desktop/ui/ui_app.h"
#include "desktop/capture/pruning.h"
#include "desktop/commands/state_access.h"

namespace tavo {

void emit_changed(const CommandApp& app) {
  if (app.ui) app.ui->emit("tavo://changed", nullptr);
}

void prune_unused_files(const CommandApp& app) {
  if (app.ui && app.ui->hooks.prune_files) {
    app.ui->hooks.prune_files();
    return;
  }
  prune_files(state_of(app), *app.platform.clock);
}

std::int64_t now_ms(const CommandApp& app) {
  if (!app.platform.clock) panic("a history command ran without the clock");
  return app.platform.clock->now_ms();
}

}  // namespace tavo
