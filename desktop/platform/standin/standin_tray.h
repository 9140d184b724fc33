#pragma once
// The menu-bar icon and its menu, kept as records a test (or the page
// driver, through the control channel) can look at and act on: choose a
// menu item, click the icon.
//
// Choosing an item acts as macOS does: on the main loop, a check item first
// flips its check mark, then the icon's menu-event handler gets the id.
// Only items in the icon's menu can be chosen. A click on the icon opens the
// menu (when it opens on a left click) and never calls the handler.
//
// Pictures must decode as PNG, as the system would refuse anything else.
// Records "tray.<operation>" and "tray.item.<operation>", "tray.menu.<…>";
// each of these can be made to fail: create_item, create_menu, create_icon,
// set_icon_picture, set_icon_template, set_icon_visible, item.text,
// item.set_text, item.checked, item.set_checked, menu.append, menu.insert,
// menu.remove_at.
//
// After every change the whole tray is announced as {"type": "tray",
// "icon": {id, visible, template, picture_bytes, tooltip} or null,
// "items": [{id, text, kind, checked, enabled, accelerator}…]}.
//
// Thread safety: every method may be called from any thread. Locks are
// taken tray, then menu, then item, and never held while calling out.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/platform/main_loop.h"
#include "desktop/platform/standin/announce.h"
#include "desktop/platform/standin/recorder.h"
#include "desktop/platform/tray.h"

namespace tavo {

struct StandinTrayIcon {
  std::string id;
  Bytes picture_png;
  bool template_image = false;
  std::string tooltip;
  bool visible = true;
  bool menu_on_left_click = true;
};

class StandinTray final : public TrayService, public std::enable_shared_from_this<StandinTray> {
 public:
  // Build with std::make_shared: items and menus report their changes to
  // the tray through a weak reference.
  StandinTray(std::shared_ptr<Recorder> recorder, std::shared_ptr<MainLoop> main_loop);

  std::expected<std::shared_ptr<MenuItem>, PlatformError> create_item(MenuItemSpec spec) override;
  std::expected<std::shared_ptr<Menu>, PlatformError> create_menu(
      std::vector<std::shared_ptr<MenuItem>> items) override;
  std::expected<void, PlatformError> create_icon(TrayIconSpec spec) override;
  bool has_icon(std::string_view id) override;
  std::expected<void, PlatformError> set_icon_picture(std::string_view id, ByteView png) override;
  std::expected<void, PlatformError> set_icon_template(std::string_view id, bool template_image) override;
  std::expected<void, PlatformError> set_icon_visible(std::string_view id, bool visible) override;

  // The user chooses the item `item_id` from the icon's menu. False, and
  // nothing happens, without an icon, when the item is not in its menu, or
  // when the event cannot be posted.
  bool choose(std::string_view item_id);
  // A left click on the icon: true when it opened the menu.
  bool click_icon();

  std::optional<StandinTrayIcon> icon() const;
  // The icon's menu as announced ({id, text, kind, checked, enabled,
  // accelerator} per item), or an empty array without an icon.
  nlohmann::ordered_json menu_items() const;

  void set_announcer(StandinAnnouncer announcer);
  // Announces the current tray; items and menus call it after a change.
  void announce();

 private:
  const std::shared_ptr<Recorder> recorder_;
  const std::shared_ptr<MainLoop> main_loop_;
  std::recursive_mutex announce_mutex_;  // taken before mutex_, never after
  mutable std::mutex mutex_;
  std::optional<StandinTrayIcon> icon_;
  std::shared_ptr<Menu> menu_;
  std::shared_ptr<std::function<void(std::string_view)>> handler_;
  StandinAnnouncer announcer_;
};

}  // namespace tavo
