#pragma once
// The settings commands: the configuration record, the two global
// shortcuts and launch at login.
//   get_config        the stored record
//   default_config    the defaults, with the password managers found on
//                     this machine (capture.offered_apps) kept in the
//                     ignore list, each once
//   set_config        {config}: writes "config.json" first; only then the
//                     record, the history's capture settings, the fast
//                     append and guard key switches, the menu-bar icon, the
//                     theme and "tavo://config". The shortcut fields keep
//                     their stored values whatever the argument holds;
//                     password managers found after the page's copy was
//                     made (stored offered_apps the argument lacks) stay
//                     ignored, and offered_apps only grows.
//   set_hotkey        {hotkey}: registers the new history shortcut, then
//                     stores and writes it; "used by Tavo's other hotkey"
//                     when it is the switched-on skip shortcut
//   set_skip_hotkey   {hotkey, on}: the same for the ignore-next-copy
//                     shortcut and its switch
//   suspend_hotkey    gives both shortcuts back while a row records one
//   resume_hotkey     registers them again from the record
//   get_autostart     whether launch at login is on (false when unknown)
//   set_autostart     {enabled}: switches it; the service's error text
//
// Locks: the configuration lock alone, except that set_hotkey and
// set_skip_hotkey hold it across the registrations and the file write, so
// two shortcut changes cannot interleave. The shortcut commands run on the
// main thread, as the shortcut service requires.

#include <string_view>

#include "desktop/commands/dispatcher.h"
#include "desktop/platform/request.h"

namespace tavo {

inline constexpr std::string_view kOtherHotkeyError = "used by Tavo's other hotkey";

void handle_get_config(const CommandApp& app, Request request);
void handle_default_config(const CommandApp& app, Request request);
void handle_set_config(const CommandApp& app, Request request);
void handle_set_hotkey(const CommandApp& app, Request request);
void handle_set_skip_hotkey(const CommandApp& app, Request request);
void handle_suspend_hotkey(const CommandApp& app, Request request);
void handle_resume_hotkey(const CommandApp& app, Request request);
void handle_get_autostart(const CommandApp& app, Request request);
void handle_set_autostart(const CommandApp& app, Request request);

}  // namespace tavo
