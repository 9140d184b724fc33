/*
 * Builds the update settings from the start context: identity and version, the build's service and
 * update-server addresses, and the updater's endpoints, key and current version. The timing fields
 * keep their defaults.
 */
#include "desktop/updates/updates_app.h"

#include "desktop/state/build_settings.h"
#include "desktop/updates/service_client.h"

namespace tavo {

UpdateSettings update_settings_of(const AppContext& context) {
  UpdateSettings settings;
  settings.identifier = context.identifier;
  settings.version_text = context.version;
  settings.service_base_url = service_base_url();
  settings.download_origin = std::string(update_server_origin());
  settings.updater.endpoints = context.updater.endpoints;
  settings.updater.pubkey = context.updater.pubkey;
  settings.updater.current_version = context.version;
  return settings;
}

}  // namespace tavo
