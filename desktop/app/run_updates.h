#pragma once
// The update code as the running program wires it: its handle over the
// application (events through the shell, addresses through the opener
// hook), its two threads, and the panel's hourly check.
//
// Thread safety: program_updates and panel_update_check may be called from
// any thread once the state is registered; start_update_threads runs on
// the main thread during setup.

#include <cstdint>
#include <memory>

#include "desktop/app/run.h"
#include "desktop/ui/ui_app.h"
#include "desktop/updates/updates_app.h"

namespace tavo {

UpdatesApp program_updates(const UiApp& ui);

// The update-check thread and the update-policy thread (at once when the
// stored policy already calls for a notice).
void start_update_threads(const UiApp& ui, const std::shared_ptr<BackgroundThreads>& threads);

}  // namespace tavo
