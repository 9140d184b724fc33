/*
 * Installs the pending update: it claims the installing flag, copies the pending update, downloads
 * and installs through download_and_install with a progress callback sending cumulative byte
 * counts, and on success asks the app bundle to relaunch the installed path. Each failure after
 * the claim releases the flag; success leaves it set.
 */
#include "desktop/updates/install_update.h"

#include <cstdint>

#include <fmt/format.h>

#include "desktop/platform/app_bundle.h"
#include "desktop/state/log.h"

namespace tavo {

std::expected<void, std::string> install_update(const UpdatesApp& app) {
  AppState& state = *app.state;
  // The flag stays set for the installation already running.
  if (state.installing.exchange(true)) return std::unexpected(std::string(kAlreadyInstalling));
  const std::optional<PendingUpdate> pending = state.pending_update.copy();
  if (!pending) {
    state.installing.store(false);
    return std::unexpected(std::string(kNoUpdate));
  }

  std::uint64_t downloaded = 0;
  // Pieces of 16384 bytes out of 40000 send [16384, 40000], then [32768, 40000]; a missing total
  // becomes JSON null.
  const auto progress = [&](std::uint64_t piece, std::optional<std::uint64_t> total) {
    downloaded += piece;
    nlohmann::ordered_json payload = nlohmann::ordered_json::array();
    payload.push_back(downloaded);
    payload.push_back(total ? nlohmann::ordered_json(*total) : nlohmann::ordered_json(nullptr));
    app.send(kUpdateProgressEvent, payload);
  };
  auto installed = app.platform.app_bundle
                       ? download_and_install(app.settings->updater, *pending, *app.platform.app_bundle, progress)
                       : std::expected<std::filesystem::path, std::string>(
                             std::unexpected(std::string("the installed application cannot be found")));
  if (!installed) {
    state.installing.store(false);
    log_message(fmt::format("update {} not installed: {}", pending->version, installed.error()));
    return std::unexpected(installed.error());
  }
  app.platform.app_bundle->relaunch(*installed);
  return {};
}

}  // namespace tavo
