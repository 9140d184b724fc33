#pragma once
// The menu-bar icon ("status item") and its menu.
//
// Items are made first, then a menu of them, then the icon that shows the
// menu. Items and menus are platform objects shared by whoever holds them;
// an item may sit in a menu or wait outside it (to be appended later).
// Choosing an item calls the icon's menu-event handler with the item's id on
// the main thread; a check item has already flipped its check mark by then.
//
// Thread safety: every method may be called from any thread; changes of a
// menu, an item or the icon are carried out on the main thread by the
// platform (the stand-in applies them at once).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/platform/error.h"
#include "desktop/platform/hotkeys.h"

namespace tavo {

enum class MenuItemKind : std::uint8_t { kPlain = 0, kCheck = 1, kSeparator = 2 };

struct MenuItemSpec {
  std::string id;  // empty for a separator
  std::string text;
  MenuItemKind kind = MenuItemKind::kPlain;
  bool enabled = true;
  bool checked = false;  // check items only
  std::optional<Shortcut> accelerator;  // shown beside the text
};

class MenuItem {
 public:
  virtual ~MenuItem() = default;

  virtual const std::string& id() const = 0;
  virtual MenuItemKind kind() const = 0;
  virtual std::optional<Shortcut> accelerator() const = 0;

  virtual std::expected<std::string, PlatformError> text() = 0;
  virtual std::expected<void, PlatformError> set_text(std::string_view text) = 0;
  // Check items only; an error for any other kind.
  virtual std::expected<bool, PlatformError> checked() = 0;
  virtual std::expected<void, PlatformError> set_checked(bool checked) = 0;
};

class Menu {
 public:
  virtual ~Menu() = default;

  virtual std::vector<std::shared_ptr<MenuItem>> items() = 0;
  // The position of the first item with `id`, if it is in the menu.
  virtual std::optional<std::size_t> position(std::string_view id) = 0;
  virtual std::expected<void, PlatformError> append(std::shared_ptr<MenuItem> item) = 0;
  // `at` may be the size of the menu (the end).
  virtual std::expected<void, PlatformError> insert(std::shared_ptr<MenuItem> item, std::size_t at) = 0;
  virtual std::expected<void, PlatformError> remove_at(std::size_t at) = 0;
};

struct TrayIconSpec {
  std::string id;
  Bytes picture_png;            // decoded by the platform
  bool template_image = false;  // only the alpha channel counts
  std::string tooltip;
  std::shared_ptr<Menu> menu;
  bool menu_on_left_click = true;  // a left click opens the menu too
  std::function<void(std::string_view item_id)> on_menu_event;
};

class TrayService {
 public:
  virtual ~TrayService() = default;

  virtual std::expected<std::shared_ptr<MenuItem>, PlatformError> create_item(MenuItemSpec spec) = 0;
  virtual std::expected<std::shared_ptr<Menu>, PlatformError> create_menu(
      std::vector<std::shared_ptr<MenuItem>> items) = 0;
  // Fails when the picture does not decode or the id is in use.
  virtual std::expected<void, PlatformError> create_icon(TrayIconSpec spec) = 0;

  virtual bool has_icon(std::string_view id) = 0;
  // Decodes `png` and shows it; the template flag is reset by a new picture.
  virtual std::expected<void, PlatformError> set_icon_picture(std::string_view id, ByteView png) = 0;
  virtual std::expected<void, PlatformError> set_icon_template(std::string_view id, bool template_image) = 0;
  virtual std::expected<void, PlatformError> set_icon_visible(std::string_view id, bool visible) = 0;
};

}  // namespace tavo
