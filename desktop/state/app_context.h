#pragma once
// The application context: one read-only record, fixed when the program is
// built, that the shell needs before the first window exists: identity and
// version, the panel window's entry, the pages' content security policy,
// the update installer's settings, the permission manifests and the
// resolved per-window grants, the embedded page table, and the default
// window icon.
//
// Built once at start-up on a thread of its own (build_context_on_thread),
// immutable afterwards; any thread may read it without locks.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/state/embedded_table.h"
#include "desktop/state/permissions.h"
#include "desktop/state/semver.h"

namespace tavo {

inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
    "img-src 'self' data: appicon: http://appicon.localhost clipimage: http://clipimage.localhost";

// The stack of the thread that builds the context.
inline constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

enum class WindowEffect {
  kGlassRegular,  // the system's regular glass material (macOS 26 and later)
  kPopover,       // the popover visual-effect material
  kAcrylic,       // another platform's material; no effect here
};

enum class EffectState { kFollowsWindow, kActive, kInactive };

struct WindowEffects {
  std::vector<WindowEffect> effects;
  EffectState state = EffectState::kFollowsWindow;
  double radius = 0;
  std::optional<std::array<std::uint8_t, 4>> tint;
  bool interactive = false;
};

struct WindowEntry {
  std::string label;
  bool create = true;  // whether the shell creates it at start
  std::string page;    // a page of the application, "index.html"
  bool center = false;
  double width = 800;
  double height = 600;
  bool resizable = true;
  std::string title;
  bool transparent = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool shadow = true;
  WindowEffects effects;
};

struct SecuritySettings {
  std::string csp;
  bool freeze_prototype = false;
  bool asset_scheme = false;    // a scheme for reading arbitrary local files
  bool isolation_frame = false;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of a minisign public-key file, 152 characters
  bool require_signed_version = true;
  std::string windows_install_mode = "passive";
};

struct PackagingData {
  std::vector<std::string> icons;
  std::string minimum_system_version;
};

struct AppContext {
  std::string product_name;
  std::string version;
  SemVer semver;
  std::string identifier;
  std::string package_name;
  std::string package_authors;
  std::string package_description;

  std::vector<WindowEntry> windows;
  SecuritySettings security;
  UpdaterSettings updater;
  Manifest app_manifest;
  std::vector<Manifest> shell_manifests;
  PermissionTable permissions;
  const EmbeddedTable* pages = nullptr;
  std::vector<std::uint8_t> default_window_icon;  // 32 x 32 RGBA
  PackagingData packaging;

  // The window entry with that label, if any.
  const WindowEntry* window(std::string_view label) const;
};

// The record, from the program's own tables; reads no file, environment or
// network.
AppContext generated_context(const EmbeddedTable& pages);

// Runs generated_context on a new thread with an 8 MiB stack and waits for
// it. Errors: "unable to create thread with 8MiB stack: <system error>", or
// "the application context failed during creation".
std::expected<AppContext, std::string> build_context_on_thread(const EmbeddedTable& pages);

}  // namespace tavo
