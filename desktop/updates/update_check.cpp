/*
 * Runs update checks against the manifest and spreads a found update to every place that holds it:
 * the pending update, a data-folder file holding the version as a JSON string, the found version,
 * the tray item, the window event and the update notice. check_for_update is the core.
 * maybe_check_for_update gates it by the setting, the installing flag and a last-check time
 * claimed with compare-and-exchange. run_update_checks calls the gate from its thread. A check
 * that finds nothing clears the state and the file but leaves the tray item as it was.
 */
#include "desktop/updates/update_check.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/text.h"
#include "core/time.h"
#include "desktop/state/io_error.h"
#include "desktop/state/log.h"
#include "desktop/updates/notice.h"
#include "desktop/updates/service_client.h"
#include "desktop/updates/stoppable_sleep.h"
#include "desktop/updates/tray_update.h"

namespace tavo {
namespace {

std::expected<void, IoError> write_found_version(const std::filesystem::path& file, std::string_view version) {
  // The version is written as a JSON string, so 1.4.0 becomes "\"1.4.0\"" (seven bytes); invalid
  // UTF-8 is replaced instead of throwing.
  const std::string text = nlohmann::ordered_json(std::string(version))
                               .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (f == nullptr) return std::unexpected(IoError::from_errno(errno));
  const std::size_t written = std::fwrite(text.data(), 1, text.size(), f);
  // errno is saved before fclose can overwrite it, so a short write reports the write's own error;
  // a close failure is reported first.
  const int write_errno = errno;
  if (std::fclose(f) != 0) return std::unexpected(IoError::from_errno(errno));
  if (written != text.size()) return std::unexpected(IoError::from_errno(write_errno));
  return {};
}

std::expected<void, IoError> remove_found_version(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::remove(file, ec);  // a missing file is no error here
  if (ec) return std::unexpected(IoError::from_errno(ec.value()));
  return {};
}

void save_found_version(const UpdatesApp& app, const std::optional<std::string>& version) {
  auto folder = app.platform.paths->data_dir();
  if (!folder) {
    log_message("could not save the found update: " + folder.error().message);
    return;
  }
  const std::filesystem::path file = *folder / kFoundUpdateFileName;
  // A version writes the file and none removes it, so the file follows the last successful check;
  // failures are only logged and never fail the check.
  const auto saved = version ? write_found_version(file, *version) : remove_found_version(file);
  if (!saved) log_message("could not save the found update: " + saved.error().message);
}

}  // namespace

FoundUpdate found_update_of(const PendingUpdate& update) {
  FoundUpdate found{update.version, std::nullopt};
  if (update.notes) {
    const std::string_view trimmed = text::trim(*update.notes);
    if (!trimmed.empty()) found.notes = text::cut_with_ellipsis(trimmed, kNotesChars);
  }
  return found;
}

nlohmann::ordered_json found_update_json(const FoundUpdate& found) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["version"] = found.version;
  out["notes"] = found.notes ? nlohmann::ordered_json(*found.notes) : nlohmann::ordered_json(nullptr);
  return out;
}

nlohmann::ordered_json found_update_json(const std::optional<FoundUpdate>& found) {
  return found ? found_update_json(*found) : nlohmann::ordered_json(nullptr);
}

std::expected<std::optional<FoundUpdate>, std::string> check_for_update(const UpdatesApp& app) {
  AppState& state = *app.state;
  // During an installation nothing is fetched or changed; the caller gets kInstallingNow as the
  // error.
  if (state.installing.load()) return std::unexpected(std::string(kInstallingNow));
  auto checked = check_manifest(app.settings->updater);
  // A failed fetch returns here before any state is written, which is why a failed check changes
  // nothing.
  if (!checked) return std::unexpected(checked.error());

  const std::optional<PendingUpdate>& update = *checked;
  std::optional<FoundUpdate> found;
  std::optional<std::string> version;
  if (update) {
    found = found_update_of(*update);
    version = update->version;
  }
  // Stored first, announced after: whoever hears of the update can
  // install it at once.
  state.pending_update.replace(update);
  save_found_version(app, version);
  state.found_version.replace(version);
  // Only a found update reaches the tray and the event, but the notice is evaluated after every
  // successful check, found or not.
  if (found) {
    show_update_in_tray(state, found->version);
    app.send(kUpdateEvent, found_update_json(*found));
  }
  emit_update_notice(app, evaluate_notice(app));
  return found;
}

void update_check_task(const UpdatesApp& app) {
  if (auto checked = check_for_update(app); !checked) log_message("update check failed: " + checked.error());
}

void maybe_check_for_update(const UpdatesApp& app, std::int64_t interval_secs) {
  AppState& state = *app.state;
  if (!state.config.lock()->check_updates) return;
  if (state.installing.load()) return;
  const std::int64_t now = app.platform.clock->now_ms();
  std::int64_t last = state.last_update_check.load();
  // Saturating arithmetic keeps huge values from overflowing. A last check in the future gives a
  // negative difference, e.g. now 1000 and last 1005 give -5, which is below even interval 0.
  if (sat_sub(now, last) < sat_mul(interval_secs, 1000)) return;
  // Two callers at the same moment: one wins, the other does nothing.
  if (!state.last_update_check.compare_exchange_strong(last, now)) return;
  (void)app.platform.tasks->spawn([app] { update_check_task(app); });
}

void run_update_checks(UpdatesApp app, std::stop_token stop) {
  Clock& clock = *app.platform.clock;
  if (!sleep_unless_stopped(clock, app.settings->first_check_delay_ms, stop)) return;
  // The first check uses interval 0, so it runs unless a gated check is later than now; each
  // hourly wake-up after that needs a day since the last gated check.
  maybe_check_for_update(app, 0);
  while (sleep_unless_stopped(clock, app.settings->check_wake_ms, stop)) maybe_check_for_update(app, 86'400);
}

nlohmann::ordered_json update_status(AppState& state) {
  std::optional<FoundUpdate> found;
  bool installing = false;
  {
    // The pending update and the installing flag are read while the pending lock is held, so both
    // belong to the same reply.
    const auto pending = state.pending_update.lock();
    if (*pending) found = found_update_of(**pending);
    installing = state.installing.load();
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["update"] = found_update_json(found);
  out["installing"] = installing;
  return out;
}

std::string download_address(std::string_view identifier, std::string_view update_origin) {
  return std::string(update_origin) + (identifier == kBetaIdentifier ? "/beta/Tavo.dmg" : "/stable/Tavo.dmg");
}

}  // namespace tavo
