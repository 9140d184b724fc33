#pragma once
// The application context: the compiled, read-only description of the
// application that the shell starts from. This module holds its identity
// (product name, running version, identifier); the window entry, content
// security policy, updater settings, command permissions and embedded pages
// join it with the shell.
//
// Thread safety: everything here is immutable and may be read from any
// thread at any time.

#include <string_view>

#include "desktop/state/semver.h"

namespace tavo {

// The application's name as the shell reports it; also the package name.
inline constexpr std::string_view kProductName = "Tavo";
// The running version as text.
inline constexpr std::string_view kAppVersionText = "1.3.2";
// The bundle identifier: names the data and cache folders and is the
// Keychain service of the history key. Editions are told apart by it.
inline constexpr std::string_view kAppIdentifier = "ch.delmora.tavo";

// The running version as a semantic version (1.3.2, no pre-release, no
// build part).
const SemVer& app_version();

}  // namespace tavo
