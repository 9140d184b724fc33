#pragma once
// The menu-bar icon ("main") and its menu: open the panel, pause
// capturing, ignore the next copy, delete the last five minutes, settings,
// quit, and an update item appended once an update is found. The icon's
// picture shows a stroke while capture is paused or the next copy is to be
// ignored. The items live in the AppState's tray_menu part, so the pages can
// translate their texts later and the shortcut code can rebuild the "Ignore
// next copy" item.
//
// Thread safety: the menu handler, the icon and the check marks are the main
// thread's. arm_skip_next and post_skip_next_sync touch only atomic words
// and post the menu work to the main loop, so any thread may call them (the
// watcher does, after consuming an armed ignore).

#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>

#include "desktop/state/app_state_records.h"
#include "desktop/ui/ui_app.h"
#include "desktop/platform/tray.h"

namespace tavo {

inline constexpr std::string_view kTrayIconId = "main";
inline constexpr std::string_view kUpdateLabelTemplate = "Install update {version} …";
// "Delete last 5 minutes".
inline constexpr std::int64_t kRecentWindowMs = 300'000;

// Builds the items, the menu and the icon (its menu opens on a left click
// too; choosing an item calls on_menu_event). The error is the platform's.
std::expected<TrayMenu, PlatformError> build_tray_menu(const UiApp& app);

// Setup's menu step: builds the tray, stores it in tray_menu, shows the skip
// shortcut beside "Ignore next copy" and hides the icon when show_tray is
// off. A failure is appended to the data folder's log as "could not create
// the tray icon: {}" and leaves tray_menu empty. True when the tray exists.
bool install_tray_menu(const UiApp& app);

// The menu-event handler. `pause` is the "pause" item, whose check mark the
// menu has flipped already.
void on_menu_event(const UiApp& app, std::string_view item_id, const std::shared_ptr<MenuItem>& pause);

// Arms (reading the pasteboard's change count first) or disarms the
// ignoring of the next copy, then lets the check mark and the icon follow.
void arm_skip_next(const UiApp& app, bool armed);

// Posts the closure that sets the "Ignore next copy" check mark to the
// current ignore_next_copy and refreshes the icon.
void post_skip_next_sync(const UiApp& app);

// Shows the crossed picture while capture is paused or the next copy is
// ignored, the plain one otherwise; nothing without an icon.
void refresh_tray_icon(const UiApp& app);

// "Delete last 5 minutes": clears what was created in the last five minutes
// (pinned clips and clips in collections stay), prunes the files and emits
// "tavo://changed" even when the history refused.
void delete_recent_clips(const UiApp& app);

}  // namespace tavo
