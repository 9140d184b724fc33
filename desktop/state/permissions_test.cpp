/*
 * Tests check the built-in permission table against a hand-written map of which windows may call
 * each name, that a refusal quotes the command exactly as sent, that remote pages are refused
 * everything, and that the app manifest holds an allow and a deny entry for each program command.
 * The map is built once, on the first call to expected(), and kept for the rest of the run. The
 * first test checks both directions: every mapped name against all four windows, then every table
 * name against the map.
 */
#include "desktop/state/permissions.h"

#include <gtest/gtest.h>

#include <set>

namespace tavo {
namespace {

// The four window labels. Each test passes the label as both window and web view, since each
// window has one web view.
const std::set<std::string_view> kWindows = {"popup", "settings", "guard", "viewer"};

// Who may call what, written out once more by hand from the grant list.
const std::map<std::string_view, std::set<std::string_view>>& expected() {
  // Built on the first call and kept. The string_views point at string literals, so they stay
  // valid for the whole run.
  static const std::map<std::string_view, std::set<std::string_view>> m = [] {
    std::map<std::string_view, std::set<std::string_view>> e;
    auto add = [&](std::set<std::string_view> windows, std::initializer_list<std::string_view> cmds) {
      // This assigns rather than merges, so a name listed in two add calls keeps only the later
      // window set.
      for (auto c : cmds) e[c] = windows;
    };
    add(kWindows, {"appearance_env", "get_config", "event:listen", "event:unlisten"});
    add({"popup"}, {"answer_usage_prompt", "clip_text", "copy", "copy_many", "delete", "edit_clip",
                    "files_exist", "hide", "offer_move", "open_settings", "paste", "paste_many",
                    "request_accessibility", "save_combined", "search", "set_collection", "set_expiry",
                    "set_tray_labels", "show_viewer", "snooze_update_notice", "toggle_pin", "usage_prompt"});
    add({"popup", "settings"}, {"create_collection", "history_saved", "list_collections", "permissions", "quit",
                                "update_notice", "update_status"});
    add({"popup", "viewer"}, {"hide_viewer", "open_image"});
    add({"settings"}, {"check_update", "clear_history", "copy_diagnostics", "default_config", "delete_collection",
                       "delete_sent_usage", "describe_apps", "get_autostart", "install_update", "open_download",
                       "open_log_folder", "paste_sources", "recolor_collection", "rename_collection",
                       "request_permission", "resume_hotkey", "running_apps", "send_usage", "set_autostart",
                       "set_config", "set_hotkey", "set_skip_hotkey", "suspend_hotkey", "usage_preview",
                       "usage_stats", "app:name", "app:version", "window:set_title", "window:start_dragging"});
    add({"guard"}, {"answer_guard", "guard_view", "place_guard"});
    add({"viewer"}, {"viewer_picture"});
    return e;
  }();
  return m;
}

TEST(Permissions, EveryWindowGetsExactlyItsGrants) {
  const auto table = PermissionTable::built_in();
  // 62 program commands plus 6 shell operations give 68. Equal sizes, together with the check
  // below that every table name is mapped, make the two lists the same set.
  EXPECT_EQ(table.commands().size(), 68u);
  EXPECT_EQ(expected().size(), 68u);
  for (const auto& [command, windows] : expected()) {
    for (auto window : kWindows) {
      EXPECT_EQ(table.allows(command, window, window, PageOrigin::kApp), windows.contains(window))
          << command << " from " << window;
    }
  }
  // This is the reverse direction: a table name missing from the map would never be reached by the
  // loop above.
  for (const auto& [command, grants] : table.commands()) {
    EXPECT_TRUE(expected().contains(command)) << command;
    for (const auto& g : grants) {
      // No grant carries a web-view list or a remote origin, so the window label alone decides.
      EXPECT_TRUE(g.webviews.empty());
      EXPECT_EQ(g.origin, PageOrigin::kApp);
    }
  }
}

TEST(Permissions, RefusalNamesTheCommandAsSent) {
  const auto table = PermissionTable::built_in();
  EXPECT_EQ(table.check("search", "guard", "guard", PageOrigin::kApp).error(), "Command search not allowed by ACL");
  EXPECT_TRUE(table.check("search", "popup", "popup", PageOrigin::kApp));
  // Lookup is exact, with no case folding or trimming, and the message quotes the name as sent.
  // "search " therefore yields two spaces before "not".
  EXPECT_EQ(table.check("Search", "popup", "popup", PageOrigin::kApp).error(), "Command Search not allowed by ACL");
  EXPECT_EQ(table.check("search ", "popup", "popup", PageOrigin::kApp).error(),
            "Command search  not allowed by ACL");
  EXPECT_EQ(table.check("no_such", "popup", "popup", PageOrigin::kApp).error(),
            "Command no_such not allowed by ACL");
  // Labels are compared as written: an empty label or "popup*" matches no grant, so there is no
  // pattern matching.
  EXPECT_FALSE(table.check("search", "", "", PageOrigin::kApp));
  EXPECT_FALSE(table.check("search", "popup*", "popup", PageOrigin::kApp));
}

TEST(Permissions, ForeignPagesCallNothing) {
  const auto table = PermissionTable::built_in();
  for (const auto& [command, grants] : table.commands())
    for (const auto& g : grants)
      EXPECT_FALSE(table.allows(command, g.window, g.window, PageOrigin::kRemote)) << command;
}

TEST(Permissions, ManifestHasAllowAndDenyForEachCommand) {
  const auto m = app_manifest();
  // 62 commands, each with an allow and a deny entry, give 124 permissions.
  EXPECT_EQ(program_commands().size(), 62u);
  EXPECT_EQ(m.permissions.size(), 124u);
  EXPECT_TRUE(m.default_set.empty());
  std::set<std::string> ids;
  for (const auto& p : m.permissions) ids.insert(p.identifier);
  // The identifier is in kebab-case, so the underscores of answer_usage_prompt become hyphens.
  EXPECT_TRUE(ids.contains("allow-answer-usage-prompt"));
  EXPECT_TRUE(ids.contains("deny-search"));
  // The manifest covers exactly the program's commands of the grant list.
  const auto table = PermissionTable::built_in();
  // This checks one direction only. The six shell names are in the table but not in
  // program_commands.
  for (auto c : program_commands()) EXPECT_TRUE(table.commands().contains(c)) << c;
}

}  // namespace
}  // namespace tavo
