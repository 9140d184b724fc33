/*
 * Collects the bundle identifiers of installed password managers from two sources and merges those
 * not yet offered into the capture settings. The first source is the fixed table, asked of the
 * workspace; the second is a scan of the application folders for credential-provider extensions.
 * Property lists go through small null-safe helpers, so a missing file, a wrong node type or a
 * failed parse simply yields nothing. find_password_managers scans with no lock held, then
 * updates, saves and snapshots the config under its lock. It logs any save failure only after that
 * lock is released, then gives the snapshot's settings to the engine and emits it.
 */
#include "desktop/capture/password_managers.h"

#include <fmt/format.h>
#include <plist/plist.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#include "desktop/state/app_state.h"
#include "desktop/state/config.h"
#include "desktop/state/log.h"
#include "desktop/capture/picture_files.h"

namespace tavo {

namespace fs = std::filesystem;

namespace {

// Probed one by one through the workspace, apart from the folder scan; a bundle found both here
// and by the scan is added only once, because the merge skips bundles already offered.
constexpr std::array<std::string_view, 13> kKnownPasswordManagers{
    "com.1password.1password",           // 1Password
    "com.agilebits.onepassword7",        // 1Password 7
    "com.agilebits.onepassword4",        // 1Password 6
    "com.bitwarden.desktop",             // Bitwarden
    "org.keepassxc.keepassxc",           // KeePassXC
    "me.proton.pass.electron",           // Proton Pass
    "in.sinew.Enpass-Desktop.App",       // Enpass
    "com.nordsec.nordpass",              // NordPass
    "com.keepersecurity.passwordmanager",  // Keeper
    "com.sibersystems.RoboFormMac",      // RoboForm
    "com.markmcguill.strongbox.mac.pro",  // Strongbox
    "com.hicknhacksoftware.MacPass",     // MacPass
    "pw.buttercup.desktop",              // Buttercup
};

struct PlistFree {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// The property list of the file at `path`, XML or binary; null when it
// cannot be read or parsed.
PlistPtr read_plist(const fs::path& path) {
  const auto bytes = read_whole_file(path);
  // An empty file, and one whose size does not fit the 32-bit length that plist_from_memory takes,
  // are refused before parsing.
  if (!bytes || bytes->empty() || bytes->size() > std::numeric_limits<std::uint32_t>::max()) return nullptr;
  plist_t root = nullptr;
  // The parse result is not checked: on failure root stays null, and the returned pointer is
  // empty.
  plist_from_memory(reinterpret_cast<const char*>(bytes->data()), static_cast<std::uint32_t>(bytes->size()),
                    &root);
  return PlistPtr(root);
}

// Returns null for a null or non-dictionary node, so lookups can be nested, as in
// is_credential_provider, without checking each level.
plist_t dict_item(plist_t node, const char* key) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_DICT) return nullptr;
  return plist_dict_get_item(node, key);
}

std::optional<std::string> string_of(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  std::uint64_t length = 0;
  const char* text = plist_get_string_ptr(node, &length);
  if (text == nullptr) return std::nullopt;
  return std::string(text, static_cast<std::size_t>(length));
}

// The elements of an array node; none for anything else.
std::vector<plist_t> elements_of(plist_t node) {
  std::vector<plist_t> out;
  if (node == nullptr || plist_get_node_type(node) != PLIST_ARRAY) return out;
  const std::uint32_t n = plist_array_get_size(node);
  for (std::uint32_t i = 0; i < n; ++i) out.push_back(plist_array_get_item(node, i));
  return out;
}

// A folder's entries sorted by path; none when it cannot be listed.
std::vector<fs::path> sorted_entries(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return entries;
  // The error_code overloads keep a failed step from throwing; entries read before the error are
  // kept.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(it->path());
  }
  // Directory iteration order is unspecified; sorting makes the candidate order repeatable, and
  // with it the order in which bundles are appended to the settings.
  std::ranges::sort(entries);
  return entries;
}

bool has_app_extension(const fs::path& path) {
  const std::string ext = path.extension().string();
  // Matches only a final extension of exactly ".app" in any case: "alpha.APP" passes, while
  // "readme.app.txt" has the extension ".txt" and fails.
  return ext.size() == 4 && ext[0] == '.' && std::tolower(static_cast<unsigned char>(ext[1])) == 'a' &&
         std::tolower(static_cast<unsigned char>(ext[2])) == 'p' &&
         std::tolower(static_cast<unsigned char>(ext[3])) == 'p';
}

bool is_credential_provider(const fs::path& plugin) {
  const PlistPtr info = read_plist(plugin / "Contents" / "Info.plist");
  const auto point = string_of(dict_item(dict_item(static_cast<plist_t>(info.get()), "NSExtension"),
                                         "NSExtensionPointIdentifier"));
  return point == kCredentialProviderPoint;
}

// A browser registers web links; with a credential-provider extension it is
// still not a password manager.
bool registers_web_links(plist_t info) {
  for (plist_t type : elements_of(dict_item(info, "CFBundleURLTypes"))) {
    for (plist_t scheme : elements_of(dict_item(type, "CFBundleURLSchemes"))) {
      const auto name = string_of(scheme);
      // The comparison is case-sensitive, so a list holding only "HTTPS" does not count. Entries
      // of CFBundleURLTypes that are not dictionaries give no schemes and are passed over.
      if (name == "http" || name == "https") return true;
    }
  }
  return false;
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::ranges::find(list, value) != list.end();
}

}  // namespace

std::span<const std::string_view> known_password_managers() { return kKnownPasswordManagers; }

std::optional<fs::path> installed_app_path(Workspace& workspace, std::string_view bundle) {
  return workspace.app_path(bundle);
}

std::optional<std::string> has_credential_provider(const fs::path& app) {
  const auto plugins = sorted_entries(app / "Contents" / "PlugIns");
  // Plug-ins are checked first, so an application without a PlugIns folder is rejected before its
  // own Info.plist is read, since none_of over an empty list is true.
  if (std::ranges::none_of(plugins, is_credential_provider)) return std::nullopt;
  const PlistPtr info = read_plist(app / "Contents" / "Info.plist");
  if (!info) return std::nullopt;
  const auto root = static_cast<plist_t>(info.get());
  if (registers_web_links(root)) return std::nullopt;
  return string_of(dict_item(root, "CFBundleIdentifier"));
}

std::vector<fs::path> candidate_apps(std::span<const fs::path> folders) {
  std::vector<fs::path> candidates;
  for (const fs::path& folder : folders) {
    for (const fs::path& entry : sorted_entries(folder)) {
      if (has_app_extension(entry)) {
        candidates.push_back(entry);
        continue;
      }
      std::error_code ec;
      // is_directory follows symbolic links, so a linked folder is searched; files, and entries
      // whose status cannot be read, are skipped.
      if (!fs::is_directory(entry, ec) || ec) continue;
      for (const fs::path& inner : sorted_entries(entry)) {
        if (has_app_extension(inner)) candidates.push_back(inner);
      }
    }
  }
  return candidates;
}

void find_password_managers(const std::shared_ptr<AppState>& state, const Platform& platform,
                            const EmitEvent& emit) {
  std::vector<std::string> found;
  for (const std::string_view bundle : kKnownPasswordManagers) {
    if (installed_app_path(*platform.workspace, bundle)) found.emplace_back(bundle);
  }
  const std::vector<fs::path> folders = platform.paths->applications_dirs();
  for (const fs::path& app : candidate_apps(folders)) {
    if (auto bundle = has_credential_provider(app)) found.push_back(std::move(*bundle));
  }

  // A copy of the config taken under the lock, so that the engine update and the event can use it
  // after the lock is released.
  Config announced;
  std::optional<IoError> save_failure;
  {
    auto config = state->config.lock();
    Settings& capture = config->capture;
    // An absent offered list starts empty; if nothing is then added, the empty list stays in
    // memory unsaved.
    if (!capture.offered_apps) capture.offered_apps.emplace();
    bool changed = false;
    for (const std::string& bundle : found) {
      if (contains(*capture.offered_apps, bundle)) continue;
      capture.offered_apps->push_back(bundle);
      if (!contains(capture.ignored_apps, bundle)) capture.ignored_apps.push_back(bundle);
      changed = true;
    }
    // Nothing new: the lock is released by scope, and there is no save, no engine update and no
    // event.
    if (!changed) return;
    // The failure is only kept here, so that logging happens after the config lock is dropped.
    if (auto saved = save_config(*config, state->config_path); !saved) save_failure = std::move(saved.error());
    announced = *config;
  }
  // The log has its own lock; it is taken alone.
  if (save_failure) log_message(fmt::format("could not save the found password managers: {}", save_failure->message));

  {
    // The next copies from these applications are ignored at once.
    auto engine = state->history_engine.lock();
    engine->settings = normalize_settings(announced.capture);
  }
  // An empty emit function is skipped; the event carries the whole snapshot, not just the added
  // bundles.
  if (emit) emit(kConfigEvent, config_to_json(announced));
}

}  // namespace tavo
