#include "desktop/capture/maintenance.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "core/database.h"
#include "core/time.h"
#include "desktop/state/app_state.h"
#include "desktop/state/log.h"
#include "desktop/capture/pruning.h"

namespace tavo {

SweepResult sweep_history(Engine& engine, std::int64_t now) {
  const std::int64_t retention_days = engine.settings.retention_days;
  const std::int64_t cutoff = sat_sub(now, sat_mul(retention_days, kDayMs));
  const auto is_free = [](const Clip& c) { return !c.pinned && !c.collection_id; };
  const auto expired = [&](const Clip& c) { return is_free(c) && c.expires_at && *c.expires_at <= now; };
  const auto aged = [&](const Clip& c) { return is_free(c) && retention_days > 0 && c.used_at < cutoff; };
  const auto stored = [](const Clip& c) { return c.secret == kNoSecret; };

  SweepResult result;
  std::vector<std::int64_t> stale;
  for (const Clip& clip : engine.clips) {
    if (stored(clip) && (expired(clip) || aged(clip))) stale.push_back(clip.id);
  }
  bool rows_gone = true;
  if (!stale.empty()) {
    if (auto deleted = delete_ids(engine.database, stale); !deleted) {
      result.failure = std::move(deleted.error());
      rows_gone = false;
    }
  }

  // A stored clip leaves memory only after its row; a memory-only one has
  // no row and leaves on time whatever the database does.
  const auto goes = [&](const Clip& c) { return (expired(c) || aged(c)) && (rows_gone || !stored(c)); };
  for (const Clip& clip : engine.clips) {
    if (goes(clip) && expired(clip) && !clip.image && clip.files.empty()) {
      result.expired_texts.push_back(clip.text);
    }
  }
  // Counted here, under the lock: comparing list sizes later would miss a
  // removal that a concurrent capture made up for.
  result.removed = std::erase_if(engine.clips, goes);
  return result;
}

Maintenance::Maintenance(MaintenanceApp app) : app_(std::move(app)) {}

void Maintenance::step() {
  AppState& state = *app_.state;
  Clock& clock = *app_.platform.clock;

  tick_ = tick_ + 1 == kTicksPerMinuteJobs ? 0 : tick_ + 1;
  if (tick_ == 0) {
    prune_files(state, clock);
    if (app_.send_weekly_usage && app_.platform.tasks) {
      // Not waited for; its outcome is the task's own business.
      (void)app_.platform.tasks->spawn([usage = app_.send_weekly_usage] { usage(); });
    }
  }

  SweepResult swept;
  {
    auto engine = state.history_engine.lock();
    swept = sweep_history(*engine, clock.now_ms());
  }
  if (swept.failure) log_message(fmt::format("sweep failed: {}", swept.failure->message()));
  if (swept.removed == 0) return;

  prune_files(state, clock);
  clear_expired_text(swept.expired_texts);
  if (app_.emit) app_.emit(kChangedEvent, nullptr);
}

void Maintenance::clear_expired_text(const std::vector<std::string>& texts) {
  if (texts.empty()) return;
  Pasteboard& pasteboard = *app_.platform.pasteboard;
  const std::int64_t count = pasteboard.change_count();
  const auto current = pasteboard.string_for_type(kPasteboardString);
  if (!current || std::ranges::find(texts, *current) == texts.end()) return;
  // A copy made since the text was read is the user's new content: leave it.
  if (pasteboard.change_count() != count) return;
  // The watcher takes the cleared pasteboard for the program's own write.
  app_.state->own_write_count.exchange(pasteboard.clear());
}

void run_maintenance(MaintenanceApp app, std::stop_token stop) {
  const std::shared_ptr<Clock> clock = app.platform.clock;
  Maintenance maintenance(std::move(app));
  while (!stop.stop_requested()) {
    clock->sleep_ms(kMaintenancePeriodMs);
    if (stop.stop_requested()) return;
    maintenance.step();
  }
}

}  // namespace tavo
