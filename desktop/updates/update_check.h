#pragma once
// Update checks and what a found update changes: the pending update, the
// file "update-available.json", the found version, the menu's update item,
// the event "tavo://update" and the update notice. Checks run from the
// update-check thread (30 s after start, then at hourly wake-ups once the
// last gated check is a day old), when the panel shows (an hour), from the
// check_update command and after a policy fetch that calls for a notice.
//
// A found update is stored before it is announced, so an installation asked
// for as soon as the page hears of it finds it.
//
// Thread safety: any thread. The locks of the state are taken one at a
// time; checks may overlap, and the last to finish wins.

#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "desktop/state/app_state_records.h"
#include "desktop/updates/updates_app.h"

namespace tavo {

inline constexpr std::string_view kUpdateEvent = "tavo://update";
inline constexpr std::string_view kFoundUpdateFileName = "update-available.json";
inline constexpr std::size_t kNotesChars = 3000;
inline constexpr std::string_view kInstallingNow = "an update is being installed";

// What the pages learn of an update: {"version":…,"notes":…}; the notes
// trimmed, null when nothing is left, cut to 3,000 characters and "…".
struct FoundUpdate {
  std::string version;
  std::optional<std::string> notes;
  bool operator==(const FoundUpdate&) const = default;
};
FoundUpdate found_update_of(const PendingUpdate& update);
nlohmann::ordered_json found_update_json(const FoundUpdate& found);
nlohmann::ordered_json found_update_json(const std::optional<FoundUpdate>& found);

// One check: the found update (or none), or the installer's failure text,
// "an update is being installed" during an installation. A failure changes
// nothing.
std::expected<std::optional<FoundUpdate>, std::string> check_for_update(const UpdatesApp& app);

// Runs check_for_update and logs "update check failed: {}" on failure.
void update_check_task(const UpdatesApp& app);

// The gate: with checks on, no installation running and the last gated
// check at least `interval_secs` old, claims the moment with a
// compare-and-exchange and starts update_check_task on the task runtime.
void maybe_check_for_update(const UpdatesApp& app, std::int64_t interval_secs);

// The update-check thread's body, until `stop`.
void run_update_checks(UpdatesApp app, std::stop_token stop);

// {"update": FoundUpdate or null, "installing": bool}.
nlohmann::ordered_json update_status(AppState& state);

// The disk image in the browser: "/beta/Tavo.dmg" on the update server for
// the beta edition, "/stable/Tavo.dmg" for every other.
std::string download_address(std::string_view identifier, std::string_view update_origin);

}  // namespace tavo
