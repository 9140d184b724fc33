/*
 * Fetches the update policy from the service, stores it on disk and in the shared state, and
 * announces the resulting notice. run_update_policy repeats this on a timer until it is stopped.
 * Each fetch runs on the task runtime while the policy thread waits for it, so fetches from this
 * loop never overlap. The period is counted from the end of each fetch.
 */
#include "desktop/updates/policy_fetch.h"

#include <future>
#include <memory>

#include "desktop/state/log.h"
#include "desktop/updates/notice.h"
#include "desktop/updates/policy.h"
#include "desktop/updates/service_client.h"
#include "desktop/updates/stoppable_sleep.h"
#include "desktop/updates/update_check.h"

namespace tavo {
namespace {

std::expected<Policy, ServiceError> read_policy(const UpdatesApp& app) {
  const ServiceClient client = service_client(app.settings->service_base_url, app.settings->version_text);
  auto answer = service_get(client, kPolicyPath);
  if (!answer) return std::unexpected(answer.error());
  // A non-2xx status, or a body that was not read in full, is reported as "unknown". A transport
  // failure keeps the code that service_get gave it.
  if (answer->status < 200 || answer->status > 299 || !answer->body_complete) {
    return std::unexpected(ServiceError{"unknown"});
  }
  auto policy = parse_policy(answer->body);
  if (!policy) return std::unexpected(ServiceError{"unknown"});
  return std::move(*policy);
}

}  // namespace

void fetch_update_policy(const UpdatesApp& app) {
  auto policy = read_policy(app);
  if (!policy) {
    log_message("update policy not read: " + policy.error().code);
    return;
  }
  // A failed read has already returned with nothing changed and no event. A failure to save is
  // only logged, and the policy is still put into the state and announced.
  if (auto folder = app.platform.paths->data_dir(); !folder) {
    log_message("could not save the update policy: " + folder.error().message);
  } else if (auto saved = save_policy(*folder, *policy); !saved) {
    log_message("could not save the update policy: " + saved.error().message);
  }
  // The state must hold the new policy before evaluate_notice reads it on the next line.
  app.state->notice_state.lock()->policy = std::move(*policy);

  // A notice with nothing to install yet: look for the update now.
  if (evaluate_notice(app).stage != NoticeStage::kNone && !app.state->pending_update.lock()->has_value()) {
    (void)check_for_update(app);
  }
  // The notice is evaluated again because the check may have found an update that makes it
  // required. The test shows the check's own event arriving before this one.
  emit_update_notice(app, evaluate_notice(app));
}

std::int64_t policy_first_delay_ms(const UpdatesApp& app) {
  // For example, a stored minimum of 1.4.0 with 1.3.2 running gives a recommended stage, so the
  // first fetch runs at once.
  return evaluate_notice(app).stage == NoticeStage::kNone ? app.settings->policy_delay_ms : 0;
}

void run_update_policy(UpdatesApp app, std::int64_t first_delay_ms, std::stop_token stop) {
  Clock& clock = *app.platform.clock;
  // A stop during the first delay ends the thread before any fetch.
  if (!sleep_unless_stopped(clock, first_delay_ms, stop)) return;
  while (!stop.stop_requested()) {
    // The promise goes with the task, so the wait ends whether the task ran
    // or was dropped (a broken promise).
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    const bool spawned = app.platform.tasks
                             ->spawn([app, done = std::move(done)] {
                               fetch_update_policy(app);
                               done->set_value();
                             })
                             .has_value();
    // If the task could not be spawned there is nothing to wait for, and the loop just sleeps the
    // period and tries again.
    if (spawned) finished.wait();
    if (!sleep_unless_stopped(clock, app.settings->policy_period_ms, stop)) return;
  }
}

}  // namespace tavo
