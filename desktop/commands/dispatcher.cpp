/*
 * Holds the program's one command table and the routing over it. kEntries pairs each command name
 * with how it runs and its handler. kInfos is built from kEntries at compile time in the same
 * order, so find_command can turn an entry's position in kEntries into the matching CommandInfo.
 * dispatch_with does the routing for any table, which lets tests pass their own, and
 * invoke_handler binds it to kEntries. At-once handlers run on the caller's thread. Task handlers
 * go to the platform's TaskRuntime, together with their own copy of the CommandApp and the
 * request.
 */
#include "desktop/commands/dispatcher.h"

#include <array>
#include <utility>

#include "desktop/commands/clip_commands.h"
#include "desktop/commands/collection_commands.h"
#include "desktop/commands/environment_commands.h"
#include "desktop/commands/guard_commands.h"
#include "desktop/commands/diagnostics_commands.h"
#include "desktop/commands/move_commands.h"
#include "desktop/commands/handler.h"
#include "desktop/commands/paste_commands.h"
#include "desktop/commands/search_commands.h"
#include "desktop/commands/settings_commands.h"
#include "desktop/commands/shell_commands.h"
#include "desktop/commands/update_commands.h"
#include "desktop/commands/tray_label_commands.h"
#include "desktop/commands/viewer_commands.h"
#include "desktop/commands/usage_commands.h"

namespace tavo {
namespace {

using Entry = CommandEntry;

// These short aliases keep the table rows readable.
constexpr CommandRun kAtOnce = CommandRun::kAtOnce;
constexpr CommandRun kTask = CommandRun::kTask;

// Every command the pages may call. A handler lands here when its command
// is built; until then the name is known but not handled.
constexpr std::array kEntries{
    Entry{"search", kAtOnce, &handle_search},
    Entry{"list_collections", kAtOnce, &handle_list_collections},
    Entry{"copy", kAtOnce, &handle_copy},
    Entry{"copy_many", kAtOnce, &handle_copy_many},
    Entry{"paste", kAtOnce, &handle_paste},
    Entry{"paste_many", kAtOnce, &handle_paste_many},
    Entry{"save_combined", kAtOnce, &handle_save_combined},
    Entry{"clip_text", kAtOnce, &handle_clip_text},
    Entry{"edit_clip", kAtOnce, &handle_edit_clip},
    Entry{"delete", kAtOnce, &handle_delete},
    Entry{"toggle_pin", kAtOnce, &handle_toggle_pin},
    Entry{"set_expiry", kAtOnce, &handle_set_expiry},
    Entry{"files_exist", kAtOnce, &handle_files_exist},
    Entry{"history_saved", kAtOnce, &handle_history_saved},
    Entry{"clear_history", kAtOnce, &handle_clear_history},
    Entry{"create_collection", kAtOnce, &handle_create_collection},
    Entry{"rename_collection", kAtOnce, &handle_rename_collection},
    Entry{"recolor_collection", kAtOnce, &handle_recolor_collection},
    Entry{"delete_collection", kAtOnce, &handle_delete_collection},
    Entry{"set_collection", kAtOnce, &handle_set_collection},
    Entry{"open_image", kAtOnce, &handle_open_image},
    Entry{"viewer_picture", kAtOnce, &handle_viewer_picture},
    Entry{"hide_viewer", kAtOnce, &handle_hide_viewer},
    Entry{"show_viewer", kTask, &handle_show_viewer},
    Entry{"quit", kAtOnce, &handle_quit},
    Entry{"hide", kAtOnce, &handle_hide},
    Entry{"permissions", kAtOnce, &handle_permissions},
    Entry{"request_permission", kAtOnce, &handle_request_permission},
    Entry{"request_accessibility", kAtOnce, &handle_request_accessibility},
    Entry{"open_settings", kTask, &handle_open_settings},
    Entry{"get_config", kAtOnce, &handle_get_config},
    Entry{"default_config", kAtOnce, &handle_default_config},
    Entry{"set_config", kAtOnce, &handle_set_config},
    Entry{"set_hotkey", kAtOnce, &handle_set_hotkey},
    Entry{"set_skip_hotkey", kAtOnce, &handle_set_skip_hotkey},
    Entry{"suspend_hotkey", kAtOnce, &handle_suspend_hotkey},
    Entry{"resume_hotkey", kAtOnce, &handle_resume_hotkey},
    Entry{"get_autostart", kAtOnce, &handle_get_autostart},
    Entry{"set_autostart", kAtOnce, &handle_set_autostart},
    Entry{"set_tray_labels", kAtOnce, &handle_set_tray_labels},
    Entry{"appearance_env", kAtOnce, &handle_appearance_env},
    Entry{"running_apps", kAtOnce, &handle_running_apps},
    Entry{"describe_apps", kAtOnce, &handle_describe_apps},
    Entry{"copy_diagnostics", kAtOnce, &handle_copy_diagnostics},
    Entry{"open_log_folder", kAtOnce, &handle_open_log_folder},
    Entry{"offer_move", kAtOnce, &handle_offer_move},
    Entry{"guard_view", kAtOnce, &handle_guard_view},
    Entry{"place_guard", kAtOnce, &handle_place_guard},
    Entry{"answer_guard", kAtOnce, &handle_answer_guard},
    Entry{"paste_sources", kTask, &handle_paste_sources},
    Entry{"check_update", kTask, &handle_check_update},
    Entry{"update_status", kAtOnce, &handle_update_status},
    Entry{"install_update", kTask, &handle_install_update},
    Entry{"open_download", kAtOnce, &handle_open_download},
    Entry{"update_notice", kAtOnce, &handle_update_notice},
    Entry{"snooze_update_notice", kAtOnce, &handle_snooze_update_notice},
    Entry{"usage_stats", kAtOnce, &handle_usage_stats},
    Entry{"usage_prompt", kAtOnce, &handle_usage_prompt},
    Entry{"usage_preview", kAtOnce, &handle_usage_preview},
    Entry{"answer_usage_prompt", kAtOnce, &handle_answer_usage_prompt},
    Entry{"send_usage", kTask, &handle_send_usage},
    Entry{"delete_sent_usage", kTask, &handle_delete_sent_usage},
};

// The shortest and longest command names: anything else is unknown at once.
constexpr std::size_t kMinName = 3;
// The bounds only have to enclose every name, and lengths_hold checks that at compile time.
// "request_accessibility" is 21 bytes, the longest name here, so a longer new name breaks the
// build until kMaxName grows.
constexpr std::size_t kMaxName = 21;

constexpr bool lengths_hold() {
  for (const Entry& e : kEntries) {
    if (e.name.size() < kMinName || e.name.size() > kMaxName) return false;
  }
  return true;
}
// The count is pinned, so adding or removing a command also means updating this line and the test
// that expects 62.
static_assert(kEntries.size() == 62);
static_assert(lengths_hold());

const Entry* find_entry(std::span<const Entry> table, std::string_view name) {
  // The length check turns away empty and overlong names before the scan. For kEntries it never
  // changes the result, since every entry lies within the bounds.
  if (name.size() < kMinName || name.size() > kMaxName) return nullptr;
  for (const Entry& e : table) {
    // The comparison is of exact bytes and lengths, so "Search", "search " or a name with an
    // embedded NUL never match.
    if (e.name == name) return &e;
  }
  return nullptr;
}

constexpr std::array<CommandInfo, kEntries.size()> make_infos() {
  std::array<CommandInfo, kEntries.size()> out{};
  for (std::size_t i = 0; i < kEntries.size(); ++i) {
    // handled just records whether the row has a handler pointer.
    out[i] = CommandInfo{kEntries[i].name, kEntries[i].run, kEntries[i].handler != nullptr};
  }
  return out;
}
constexpr std::array kInfos = make_infos();

}  // namespace

std::span<const CommandInfo> command_table() { return kInfos; }

const CommandInfo* find_command(std::string_view name) {
  const Entry* e = find_entry(kEntries, name);
  // The pointer difference gives e's index in kEntries. That is the same index in kInfos, because
  // make_infos copies the rows in order.
  return e ? &kInfos[static_cast<std::size_t>(e - kEntries.data())] : nullptr;
}

bool invoke_handler(const CommandApp& app, Request& request) { return dispatch_with(kEntries, app, request); }

bool dispatch_with(std::span<const CommandEntry> table, const CommandApp& app, Request& request) {
  const Entry* entry = find_entry(table, request.name);
  // An unknown name and a row without a handler both return here, before request is touched, so
  // the shell can still answer it.
  if (!entry || !entry->handler) return false;
  const CommandHandler handler = entry->handler;

  if (entry->run == CommandRun::kAtOnce) {
    handler(app, std::move(request));
    return true;
  }

  // A task reads its own arguments when it runs. If the runtime drops it
  // unrun, the request's responder goes with it and answers the page.
  if (!app.platform.tasks) {
    // The request is taken and destroyed at once. This path therefore answers through the
    // responder's destruction, and it still reports the command as handled.
    Request dropped = std::move(request);
    return true;
  }
  // The result needs no look: a dropped task has already answered.
  (void)app.platform.tasks->spawn(
      [app, handler, request = std::move(request)]() mutable { handler(app, std::move(request)); });
  return true;
}

}  // namespace tavo
