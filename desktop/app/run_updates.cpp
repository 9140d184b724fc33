/*
 * Builds the updates handle from the application handle and starts the update-check and
 * update-policy threads, each stopping on the shared stop token.
 */
#include "desktop/app/run_updates.h"

#include <utility>

#include "desktop/app/run_threads.h"
#include "desktop/updates/policy_fetch.h"
#include "desktop/updates/update_check.h"

namespace tavo {

UpdatesApp program_updates(const UiApp& ui) {
  UpdatesApp updates;
  updates.state = ui.state();
  updates.platform = ui.platform;
  // Computed once from the context; both threads' copies of the handle share these settings
  // read-only.
  updates.settings = std::make_shared<const UpdateSettings>(update_settings_of(*ui.context));
  const auto shell = ui.shell;
  updates.emit = [shell](std::string_view event, const nlohmann::ordered_json& payload) { shell->emit(event, payload); };
  updates.open_address = ui.hooks.open_address;
  return updates;
}

void start_update_threads(const UiApp& ui, const std::shared_ptr<BackgroundThreads>& threads) {
  UpdatesApp updates = program_updates(ui);
  // This lambda copies `updates`, so moving it into the second thread below leaves this copy
  // intact.
  start_detached(threads, [updates, threads] { run_update_checks(updates, threads->stop.get_token()); });
  // Worked out on the calling thread, before the policy thread starts.
  const std::int64_t first_delay = policy_first_delay_ms(updates);
  start_detached(threads, [updates = std::move(updates), first_delay, threads] {
    run_update_policy(updates, first_delay, threads->stop.get_token());
  });
}

}  // namespace tavo
