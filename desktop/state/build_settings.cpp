/*
 * Returns the four texts that the build defines; compilation stops with an error if any one of
 * them is left undefined.
 */
#include "desktop/state/build_settings.h"

#if !defined(TAVO_UPDATE_SERVER) || !defined(TAVO_UPDATE_PUBKEY) || !defined(TAVO_SERVICE_URL) || \
    !defined(TAVO_SERVICE_BETA_URL)
#error "the build defines the update server, its public key and the service addresses"
#endif

namespace tavo {

std::string_view update_server_origin() { return TAVO_UPDATE_SERVER; }
std::string_view updater_public_key() { return TAVO_UPDATE_PUBKEY; }
std::string_view service_production_url() { return TAVO_SERVICE_URL; }
std::string_view service_beta_url() { return TAVO_SERVICE_BETA_URL; }

}  // namespace tavo
