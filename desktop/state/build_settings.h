#pragma once
// Addresses and keys that the build fixes (CMake cache variables of the
// same names, see desktop/CMakeLists.txt), so a build for another server or
// signing key changes no source:
//   TAVO_UPDATE_SERVER        origin of the update server (manifests, packages)
//   TAVO_UPDATE_PUBKEY        Base64 of the minisign public-key file updates are signed with
//   TAVO_SERVICE_URL          origin of the maker's service
//   TAVO_SERVICE_BETA_URL     the same for the beta and local editions
//
// Thread safety: constant texts; any thread.

#include <string_view>

namespace tavo {

std::string_view update_server_origin();
std::string_view updater_public_key();
std::string_view service_production_url();
std::string_view service_beta_url();

}  // namespace tavo
