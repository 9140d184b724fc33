/*
 * Parses the built-in version text once, on first use, and panics if it is invalid.
 */
#include "desktop/state/context.h"

#include "core/panic.h"

namespace tavo {

const SemVer& app_version() {
  static const SemVer version = [] {
    auto parsed = parse_semver(kAppVersionText);
    if (!parsed) panic("the built-in version is not a semantic version");
    return *parsed;
  }();
  return version;
}

}  // namespace tavo
