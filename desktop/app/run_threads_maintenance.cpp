#include <utility>

#include "desktop/app/run_threads.h"
#include "desktop/capture/maintenance.h"

namespace tavo {

void start_maintenance_thread(const UiApp& ui, const std::shared_ptr<BackgroundThreads>& threads) {
  const auto shell = ui.shell;
  // The weekly usage report has no sender yet.
  MaintenanceApp app{ui.state(), ui.platform,
                     [shell](std::string_view event, const nlohmann::ordered_json& payload) {
                       shell->emit(event, payload);
                     },
                     {}};
  start_detached(threads, [app = std::move(app), threads]() mutable {
    run_maintenance(std::move(app), threads->stop.get_token());
  });
}

}  // namespace tavo
