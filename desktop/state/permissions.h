#pragma once
// Which window may call which command. The list is fixed when the program is
// built: each of the four windows ("popup", "settings", "guard", "viewer")
// may call only the commands its page needs, plus the few shell operations
// the pages use (names with a colon, which no command has). The command
// channel asks here after the invoke key and before the dispatcher, so a
// call the list does not allow never reaches a handler.
//
// Immutable after construction; may be read from any thread.

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tavo {

// Shell operations the pages may call, by the names the channel uses.
inline constexpr std::string_view kShellListen = "event:listen";
inline constexpr std::string_view kShellUnlisten = "event:unlisten";
inline constexpr std::string_view kShellAppName = "app:name";
inline constexpr std::string_view kShellAppVersion = "app:version";
inline constexpr std::string_view kShellSetTitle = "window:set_title";
inline constexpr std::string_view kShellStartDragging = "window:start_dragging";

// Where a calling page comes from.
enum class PageOrigin {
  kApp,     // one of the program's own embedded pages
  kRemote,  // anything else
};

struct Grant {
  std::string window;                 // the window label allowed to call
  std::vector<std::string> webviews;  // none: the window decides
  PageOrigin origin = PageOrigin::kApp;
};

// One permission of a manifest: "allow-search" allows `search`.
struct ManifestPermission {
  std::string identifier;  // "allow-search", "deny-search"
  std::string command;     // "search"
  bool allow = true;
};

struct Manifest {
  std::string name;  // "tavo", "core:event", ...
  std::vector<ManifestPermission> permissions;
  std::vector<std::string> default_set;  // identifiers; granted to no window
};

class PermissionTable {
 public:
  // The program's list: 62 commands and 6 shell operations.
  static PermissionTable built_in();

  // Allowed exactly when one of the command's grants names `window` and the
  // page is one of the program's own. `webview` is the calling web view's
  // label (each window has one web view, so the window decides).
  bool allows(std::string_view command, std::string_view window, std::string_view webview,
              PageOrigin origin) const;

  // The same check with the refusal as the page receives it:
  // "Command {name} not allowed by ACL".
  std::expected<void, std::string> check(std::string_view command, std::string_view window,
                                         std::string_view webview, PageOrigin origin) const;

  const std::map<std::string, std::vector<Grant>, std::less<>>& commands() const { return commands_; }

 private:
  std::map<std::string, std::vector<Grant>, std::less<>> commands_;
};

// Every command of the program, in the dispatcher's order.
const std::vector<std::string_view>& program_commands();

// The application's manifest: "allow-" and "deny-" for each command, the
// name in kebab-case; no default set.
Manifest app_manifest();

// The shell's manifests for the operations it offers the pages; their
// default sets are granted to no window.
std::vector<Manifest> shell_manifests();

}  // namespace tavo
