#pragma once
// Password-manager discovery: once per start, looks for password-manager
// applications installed on the machine and puts each one not offered
// before on the capture settings' ignored_apps, so their copies stay out of
// the history even when they do not mark them concealed. offered_apps
// remembers every application ever added this way, so one the user later
// takes off ignored_apps is not added again.
//
// Found are the installed applications of a fixed table of password
// managers, then every application in the application folders (and one
// folder level below them, as in /Applications/Utilities) that ships a
// credential-provider extension and registers no web links (a browser with
// such an extension is not a password manager). Property lists are read
// with libplist, XML or binary.
//
// Thread safety: find_password_managers runs on a thread of its own. No
// lock is held while the file system is scanned; the config lock is held
// across the merge and the save, and the engine lock taken only after it
// was released. The workspace is asked from this thread.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "desktop/platform/platform.h"

namespace tavo {

class AppState;

// Sends an event with its payload to every window (see maintenance.h).
using EmitEvent = std::function<void(std::string_view event, const nlohmann::ordered_json& payload)>;

inline constexpr std::string_view kConfigEvent = "tavo://config";
inline constexpr std::string_view kCredentialProviderPoint =
    "com.apple.authentication-services-credential-provider-ui";

// The bundle identifiers of the known password managers, in table order.
std::span<const std::string_view> known_password_managers();

// Where the application with `bundle` is installed, as the workspace says.
std::optional<std::filesystem::path> installed_app_path(Workspace& workspace, std::string_view bundle);

// The bundle identifier of the application bundle at `app`, when it is a
// password manager: a plug-in of "Contents/PlugIns" extends the credential
// provider point, its own Info.plist registers neither "http" nor "https"
// links, and it has a string CFBundleIdentifier. Nothing otherwise, and for
// anything that cannot be read.
std::optional<std::string> has_credential_provider(const std::filesystem::path& app);

// The application bundles to test, in order: per application folder, its
// entries sorted by path, each ".app" entry (any case) as it comes and each
// other folder's own ".app" entries, sorted, in its place. No deeper.
std::vector<std::filesystem::path> candidate_apps(std::span<const std::filesystem::path> folders);

// The thread body. `platform` needs workspace and paths. When it added
// anything: saves the configuration (a failure is logged, the rest goes
// on), gives the engine the new settings and emits "tavo://config" with the
// whole record.
void find_password_managers(const std::shared_ptr<AppState>& state, const Platform& platform,
                            const EmitEvent& emit);

}  // namespace tavo
