#pragma once
// The maintenance thread. Once a second it sweeps the history: clips whose
// expiry has come, and (with a retention period) clips not used within it,
// leave the database and memory, unless pinned or filed in a collection.
// After a sweep that removed anything it prunes the files no clip needs any
// more, clears the pasteboard when it still holds the text of a clip that
// has just expired (an expired password or secret must not stay there), and
// tells the pages "tavo://changed". Every sixtieth second it also prunes
// files and starts the weekly usage report on the task runtime.
//
// Memory-only clips (passwords and detected secrets) have no row, so they
// leave on time even while the database refuses to delete the expired rows;
// stored clips stay in memory until their rows are gone (database first).
//
// Thread safety: a Maintenance belongs to the one thread that steps it. It
// takes the engine lock once per tick and releases it before pruning,
// touching the pasteboard and emitting; the pasteboard is read and cleared
// from this thread directly.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/engine.h"
#include "core/model.h"
#include "desktop/platform/platform.h"

namespace tavo {

class AppState;

// Sends an event with its payload to every window of the shell; a failure
// to deliver is the shell's to drop.
using EmitEvent = std::function<void(std::string_view event, const nlohmann::ordered_json& payload)>;

inline constexpr std::string_view kChangedEvent = "tavo://changed";
inline constexpr std::int64_t kMaintenancePeriodMs = 1000;
inline constexpr std::uint32_t kTicksPerMinuteJobs = 60;
inline constexpr std::int64_t kDayMs = 86'400'000;

// What the thread works with. `platform` needs clock, pasteboard and tasks.
struct MaintenanceApp {
  std::shared_ptr<AppState> state;
  Platform platform;
  EmitEvent emit;
  // The weekly usage report, started as a task on every 60th tick; empty
  // while there is none.
  std::function<void()> send_weekly_usage;
};

// One sweep of the clip list at `now` (the caller holds the engine lock).
struct SweepResult {
  std::size_t removed = 0;                 // clips taken out of memory
  std::vector<std::string> expired_texts;  // texts of the expired text clips among them, in list order
  std::optional<HistoryError> failure;     // the database refused to delete the stale rows
};

// Selects, deletes and removes as the thread does on each tick:
//   free     not pinned and in no collection
//   expired  free, with expires_at <= now
//   aged     free, retention_days > 0, used_at < now - retention_days days (saturated)
// Stored clips that are expired or aged have their rows deleted in one
// transaction and then leave memory; when that fails they stay. Memory-only
// clips that are expired or aged leave memory in any case.
SweepResult sweep_history(Engine& engine, std::int64_t now);

class Maintenance {
 public:
  explicit Maintenance(MaintenanceApp app);
  Maintenance(const Maintenance&) = delete;
  Maintenance& operator=(const Maintenance&) = delete;

  // One tick, as after the one-second sleep.
  void step();

  // 0 to 59; 0 right after the 60th tick (and at the start).
  std::uint32_t tick() const { return tick_; }

 private:
  void clear_expired_text(const std::vector<std::string>& texts);

  MaintenanceApp app_;
  std::uint32_t tick_ = 0;
};

// The thread body: sleeps a second and steps, for the life of the process
// (or until `stop` is requested, which tests use).
void run_maintenance(MaintenanceApp app, std::stop_token stop = {});

}  // namespace tavo
