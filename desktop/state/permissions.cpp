/*
 * Sets which webview windows may call which application commands, and builds permission manifests.
 * rows() pairs window labels with commands. built_in expands each row into per-command grants, and
 * allows and check test a call against those grants. program_commands lists the application's own
 * commands, which app_manifest turns into allow and deny entries. shell_manifests does the same
 * for the shell commands in three groups.
 */
#include "desktop/state/permissions.h"

#include <algorithm>
#include <fmt/format.h>

namespace tavo {
namespace {

// Every command of a row is granted to every window of the row.
struct Row {
  std::vector<std::string_view> windows;
  std::vector<std::string_view> commands;
};

const std::vector<Row>& rows() {
  static const std::vector<Row> kRows = {
      {{"popup", "settings", "guard", "viewer"},
       {"appearance_env", "get_config", kShellListen, kShellUnlisten}},
      {{"popup"},
       {"answer_usage_prompt", "clip_text", "copy", "copy_many", "delete", "edit_clip", "files_exist", "hide",
        "offer_move", "open_settings", "paste", "paste_many", "request_accessibility", "save_combined", "search",
        "set_collection", "set_expiry", "set_tray_labels", "show_viewer", "snooze_update_notice", "toggle_pin",
        "usage_prompt"}},
      {{"popup", "settings"},
       {"create_collection", "history_saved", "list_collections", "permissions", "quit", "update_notice",
        "update_status"}},
      {{"popup", "viewer"}, {"hide_viewer", "open_image"}},
      {{"settings"},
       {"check_update", "clear_history", "copy_diagnostics", "default_config", "delete_collection",
        "delete_sent_usage", "describe_apps", "get_autostart", "install_update", "open_download",
        "open_log_folder", "paste_sources", "recolor_collection", "rename_collection", "request_permission",
        "resume_hotkey", "running_apps", "send_usage", "set_autostart", "set_config", "set_hotkey",
        "set_skip_hotkey", "suspend_hotkey", "usage_preview", "usage_stats", kShellAppName, kShellAppVersion,
        kShellSetTitle, kShellStartDragging}},
      {{"guard"}, {"answer_guard", "guard_view", "place_guard"}},
      {{"viewer"}, {"viewer_picture"}},
  };
  return kRows;
}

std::string kebab(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

void add_pair(Manifest& m, std::string_view op, std::string_view command) {
  m.permissions.push_back({"allow-" + kebab(op), std::string(command), true});
  m.permissions.push_back({"deny-" + kebab(op), std::string(command), false});
}

}  // namespace

// Each grant gets an empty webview pattern and PageOrigin::kApp, so built-in grants never admit
// pages of remote origin.
PermissionTable PermissionTable::built_in() {
  PermissionTable t;
  for (const auto& row : rows())
    for (auto command : row.commands)
      for (auto window : row.windows)
        t.commands_[std::string(command)].push_back({std::string(window), {}, PageOrigin::kApp});
  return t;
}

// The webview argument is not consulted.
bool PermissionTable::allows(std::string_view command, std::string_view window, std::string_view /*webview*/,
                             PageOrigin origin) const {
  const auto it = commands_.find(command);
  // An unknown command is refused.
  if (it == commands_.end()) return false;
  // Window patterns are plain labels here, so matching is equality.
  return std::any_of(it->second.begin(), it->second.end(), [&](const Grant& g) {
    // A grant matches when its window label is equal and either the grant is for kRemote or the
    // caller is kApp. Since built_in only makes kApp grants, a "search" call from "popup" with
    // kRemote origin is refused.
    return g.window == window && (g.origin == PageOrigin::kRemote || origin == PageOrigin::kApp);
  });
}

// Same test as allows, but the refusal comes back as an error text naming the command.
std::expected<void, std::string> PermissionTable::check(std::string_view command, std::string_view window,
                                                        std::string_view webview, PageOrigin origin) const {
  if (allows(command, window, webview, origin)) return {};
  return std::unexpected(fmt::format("Command {} not allowed by ACL", command));
}

const std::vector<std::string_view>& program_commands() {
  static const std::vector<std::string_view> kCommands = {
      "search", "list_collections", "copy", "copy_many", "paste", "paste_many", "save_combined", "clip_text",
      "edit_clip", "delete", "toggle_pin", "set_expiry", "files_exist", "history_saved", "clear_history",
      "create_collection", "rename_collection", "recolor_collection", "delete_collection", "set_collection",
      "open_image", "viewer_picture", "hide_viewer", "show_viewer", "quit", "hide", "permissions",
      "request_permission", "request_accessibility", "open_settings", "get_config", "default_config",
      "set_config", "set_hotkey", "set_skip_hotkey", "suspend_hotkey", "resume_hotkey", "get_autostart",
      "set_autostart", "set_tray_labels", "appearance_env", "running_apps", "describe_apps", "copy_diagnostics",
      "open_log_folder", "offer_move", "guard_view", "place_guard", "answer_guard", "paste_sources",
      "check_update", "update_status", "install_update", "open_download", "update_notice",
      "snooze_update_notice", "usage_stats", "usage_prompt", "usage_preview", "answer_usage_prompt",
      "send_usage", "delete_sent_usage"};
  return kCommands;
}

// Each command becomes a pair named from its kebab-cased form, e.g. "copy_many" gives
// "allow-copy-many" and "deny-copy-many", both bound to "copy_many".
Manifest app_manifest() {
  Manifest m{"tavo", {}, {}};
  for (auto command : program_commands()) add_pair(m, command, command);
  return m;
}

// Each group's permissions are named after the part of each operation after its first colon, while
// the command itself keeps the full name. Without a colon, find returns npos, npos + 1 wraps to 0,
// and the whole name is used. The default sets of the app and event groups allow both of their
// operations; the window group has none.
std::vector<Manifest> shell_manifests() {
  auto group = [](std::string name, std::vector<std::string_view> ops, std::vector<std::string_view> defaults) {
    Manifest m{std::move(name), {}, {}};
    for (auto op : ops) {
      const auto plain = op.substr(op.find(':') + 1);
      add_pair(m, plain, op);
    }
    for (auto d : defaults) m.default_set.push_back("allow-" + kebab(d.substr(d.find(':') + 1)));
    return m;
  };
  return {
      group("core:app", {kShellAppName, kShellAppVersion}, {kShellAppName, kShellAppVersion}),
      group("core:event", {kShellListen, kShellUnlisten}, {kShellListen, kShellUnlisten}),
      group("core:window", {kShellSetTitle, kShellStartDragging}, {}),
  };
}

}  // namespace tavo
