/*
 * Wires the maintenance thread for the running program and starts it detached. The emit callback
 * keeps the shell alive, and the weekly-report callback keeps its own copy of the usage handle;
 * run_maintenance ends on the shared stop token.
 */
#include <utility>

#include "desktop/app/run_threads.h"
#include "desktop/capture/maintenance.h"
#include "desktop/usage/usage_statistics.h"

namespace tavo {

void start_maintenance_thread(const UiApp& ui, const std::shared_ptr<BackgroundThreads>& threads,
                              PostJson post_json) {
  const auto shell = ui.shell;
  const UsageApp usage{ui.state(), ui.platform.clock, std::move(post_json), {}};
  MaintenanceApp app{ui.state(), ui.platform,
                     [shell](std::string_view event, const nlohmann::ordered_json& payload) {
                       shell->emit(event, payload);
                     },
                     [usage] { send_weekly_usage(usage); }};
  // Mutable so that `app` can be moved out of the lambda into run_maintenance, which the one run
  // of the body allows.
  start_detached(threads, [app = std::move(app), threads]() mutable {
    run_maintenance(std::move(app), threads->stop.get_token());
  });
}

}  // namespace tavo
