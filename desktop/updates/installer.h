#pragma once
// The signed-update installer: reads the update manifest, tells whether it
// announces a version newer than the running one, and installs such an
// update: download, signature check, bundle replacement. The restart after
// it is the caller's (update_check.h).
//
// A package is installed only when all of these hold: its signature file is
// in the minisign format and made with the updater's key (key id and
// Ed25519 signature), its trusted comment carries a valid global signature
// and names, as "version", exactly the version the manifest announced, and
// the downloaded bytes match the signature. Anything else refuses the
// update with a text of its own, before the installed bundle is touched.
// When the new bundle cannot be put in place and the old one cannot go
// back either, the old one stays in the staging folder beside the
// installed bundle's place, which is then kept, and both the failure text
// and a log line say where.
//
// Every request has a connect time-out and fails when the server stops
// sending for a while, so a stalled server cannot hold an installation (and
// with it the `installing` flag) for the rest of the run.
//
// Thread safety: any thread; the functions share nothing.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/platform/app_bundle.h"
#include "desktop/state/app_state_records.h"
#include "desktop/updates/http_client.h"

namespace tavo {

struct UpdaterConfig {
  // Manifest addresses, tried in order; "{{target}}", "{{arch}}" and
  // "{{current_version}}" are filled in.
  std::vector<std::string> endpoints;
  std::string pubkey;           // Base64 of the minisign public-key file
  std::string current_version;  // the running version's text
  std::string target = "darwin";
  std::string arch = "x86_64";
  HttpTimeouts manifest_timeouts{10'000, 60'000, 30};
  HttpTimeouts download_timeouts{10'000, 0, 30};
  // A package announced or arriving longer than this is refused.
  std::uint64_t max_package_bytes = std::uint64_t{1} << 30;
};

inline constexpr std::string_view kDownloadStatusError = "Download request failed with status: {}";

// Called after every piece of the download: its length and the total the
// server announced, if it did.
using DownloadProgress = std::function<void(std::uint64_t piece, std::optional<std::uint64_t> total)>;

// The update the manifest announces when its version is newer than the
// running one, none when it is not (or the server answers 204), or the
// failure: a configuration the installer cannot be made from (no address,
// a broken key), or a manifest that cannot be fetched or read.
std::expected<std::optional<PendingUpdate>, std::string> check_manifest(const UpdaterConfig& config);

// Downloads, checks and installs `update` over the bundle `app` names;
// answers the installed bundle's path.
std::expected<std::filesystem::path, std::string> download_and_install(const UpdaterConfig& config, const PendingUpdate& update,
                                                      AppBundle& app, const DownloadProgress& progress);

}  // namespace tavo
