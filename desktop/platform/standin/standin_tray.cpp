/*
 * Keeps an in-memory tray of one optional icon, its menu and its menu-event handler, all under the
 * tray's mutex_. Menus and items made here hold a weak reference back to the tray and call
 * announce after each change, so the announcer receives the whole tray as JSON. Each operation
 * records first, then asks the recorder for an injected failure, then validates and changes state
 * under its own lock. It releases that lock before announcing. choose posts the check flip and the
 * handler call to the main loop. Both menu_items and choose cast items to StandinMenuItem, so a
 * menu must hold only items created by this tray.
 */
#include "desktop/platform/standin/standin_tray.h"

#include <utility>

#include "desktop/platform/standin/png_codec.h"

namespace tavo {

namespace {

// Converts to any std::expected return type, so every method can return it directly.
std::unexpected<PlatformError> fail(std::string text) { return std::unexpected(PlatformError{std::move(text)}); }

// The falling-through return also covers a value outside the three enumerators.
std::string_view kind_name(MenuItemKind kind) {
  switch (kind) {
    case MenuItemKind::kCheck:
      return "check";
    case MenuItemKind::kSeparator:
      return "separator";
    case MenuItemKind::kPlain:
      break;
  }
  return "plain";
}

// Reports a change to the tray, if it is still there.
void changed(const std::weak_ptr<StandinTray>& tray) {
  // Without a live tray the change still happens, but nobody hears of it.
  if (auto t = tray.lock()) t->announce();
}

// id, kind and accelerator are read without the lock because they never change; text and checked
// are read and written only under mutex_.
class StandinMenuItem final : public MenuItem {
 public:
  StandinMenuItem(MenuItemSpec spec, std::shared_ptr<Recorder> recorder, std::weak_ptr<StandinTray> tray)
      : spec_(std::move(spec)), recorder_(std::move(recorder)), tray_(std::move(tray)) {}

  const std::string& id() const override { return spec_.id; }
  MenuItemKind kind() const override { return spec_.kind; }
  std::optional<Shortcut> accelerator() const override { return spec_.accelerator; }

  std::expected<std::string, PlatformError> text() override {
    // Reading is not recorded; it can only be made to fail.
    if (recorder_->should_fail("tray.item.text")) return fail(injected_failure("tray.item.text"));
    std::lock_guard lock(mutex_);
    return spec_.text;
  }

  std::expected<void, PlatformError> set_text(std::string_view text) override {
    // Recorded before the failure check, so an injected failure still leaves a record.
    recorder_->record("tray.item.set_text", spec_.id + " " + std::string(text));
    if (recorder_->should_fail("tray.item.set_text")) return fail(injected_failure("tray.item.set_text"));
    {
      std::lock_guard lock(mutex_);
      spec_.text = std::string(text);
    }
    // Called after the item lock is released, because announce takes the tray lock and then,
    // through describe, this item's lock again.
    changed(tray_);
    return {};
  }

  std::expected<bool, PlatformError> checked() override {
    // The kind check comes first, so a plain item reports "not a check item" even while a failure
    // is injected.
    if (spec_.kind != MenuItemKind::kCheck) return fail("not a check item");
    if (recorder_->should_fail("tray.item.checked")) return fail(injected_failure("tray.item.checked"));
    std::lock_guard lock(mutex_);
    return spec_.checked;
  }

  std::expected<void, PlatformError> set_checked(bool checked) override {
    recorder_->record("tray.item.set_checked", spec_.id + (checked ? " on" : " off"));
    // Unlike checked, this is recorded before the kind check, so a rejected call on a plain item
    // still appears in the record.
    if (spec_.kind != MenuItemKind::kCheck) return fail("not a check item");
    if (recorder_->should_fail("tray.item.set_checked")) return fail(injected_failure("tray.item.set_checked"));
    {
      std::lock_guard lock(mutex_);
      spec_.checked = checked;
    }
    changed(tray_);
    return {};
  }

  // The user's click on a check item.
  void flip() {
    std::lock_guard lock(mutex_);
    // Neither records nor announces; the task posted by choose announces afterwards.
    if (spec_.kind == MenuItemKind::kCheck) spec_.checked = !spec_.checked;
  }

  // Gives one entry of the announced "items"; accelerator is JSON null when absent.
  nlohmann::ordered_json describe() const {
    std::lock_guard lock(mutex_);
    return {{"id", spec_.id},
            {"text", spec_.text},
            {"kind", kind_name(spec_.kind)},
            {"checked", spec_.checked},
            {"enabled", spec_.enabled},
            {"accelerator", spec_.accelerator ? nlohmann::ordered_json(shortcut_text(*spec_.accelerator))
                                              : nlohmann::ordered_json()}};
  }

 private:
  MenuItemSpec spec_;  // id, kind and accelerator never change
  const std::shared_ptr<Recorder> recorder_;
  // Weak, so the ownership chain tray → menu → item → tray forms no cycle.
  const std::weak_ptr<StandinTray> tray_;
  mutable std::mutex mutex_;
};

class StandinMenu final : public Menu {
 public:
  StandinMenu(std::vector<std::shared_ptr<MenuItem>> items, std::shared_ptr<Recorder> recorder,
              std::weak_ptr<StandinTray> tray)
      : items_(std::move(items)), recorder_(std::move(recorder)), tray_(std::move(tray)) {}

  // Returns a copy, so callers iterate without holding the menu lock.
  std::vector<std::shared_ptr<MenuItem>> items() override {
    std::lock_guard lock(mutex_);
    return items_;
  }

  // On duplicate ids the first match wins.
  std::optional<std::size_t> position(std::string_view id) override {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (items_[i]->id() == id) return i;
    }
    return std::nullopt;
  }

  std::expected<void, PlatformError> append(std::shared_ptr<MenuItem> item) override {
    // A null item is recorded with an empty id before being rejected.
    recorder_->record("tray.menu.append", item ? item->id() : "");
    if (recorder_->should_fail("tray.menu.append")) return fail(injected_failure("tray.menu.append"));
    if (!item) return fail("no item");
    {
      std::lock_guard lock(mutex_);
      items_.push_back(std::move(item));
    }
    changed(tray_);
    return {};
  }

  std::expected<void, PlatformError> insert(std::shared_ptr<MenuItem> item, std::size_t at) override {
    recorder_->record("tray.menu.insert", (item ? item->id() : "") + " at " + std::to_string(at));
    if (recorder_->should_fail("tray.menu.insert")) return fail(injected_failure("tray.menu.insert"));
    if (!item) return fail("no item");
    {
      std::lock_guard lock(mutex_);
      // Checked under the lock so the size cannot change in between. With 3 items, at 3 appends
      // and at 4 fails.
      if (at > items_.size()) return fail("position out of range");
      items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
    }
    changed(tray_);
    return {};
  }

  std::expected<void, PlatformError> remove_at(std::size_t at) override {
    recorder_->record("tray.menu.remove_at", std::to_string(at));
    if (recorder_->should_fail("tray.menu.remove_at")) return fail(injected_failure("tray.menu.remove_at"));
    {
      std::lock_guard lock(mutex_);
      // On an empty menu every position fails.
      if (at >= items_.size()) return fail("position out of range");
      items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(at));
    }
    changed(tray_);
    return {};
  }

 private:
  std::vector<std::shared_ptr<MenuItem>> items_;
  const std::shared_ptr<Recorder> recorder_;
  const std::weak_ptr<StandinTray> tray_;
  std::mutex mutex_;
};

}  // namespace

StandinTray::StandinTray(std::shared_ptr<Recorder> recorder, std::shared_ptr<MainLoop> main_loop)
    : recorder_(std::move(recorder)), main_loop_(std::move(main_loop)) {}

std::expected<std::shared_ptr<MenuItem>, PlatformError> StandinTray::create_item(MenuItemSpec spec) {
  recorder_->record("tray.create_item", spec.id);
  if (recorder_->should_fail("tray.create_item")) return fail(injected_failure("tray.create_item"));
  // Non-check items are forced unchecked, so describe reports false for them.
  if (spec.kind != MenuItemKind::kCheck) spec.checked = false;
  // If the tray is not owned by a shared_ptr, weak_from_this is empty and the item's changes are
  // never announced.
  return std::make_shared<StandinMenuItem>(std::move(spec), recorder_, weak_from_this());
}

std::expected<std::shared_ptr<Menu>, PlatformError> StandinTray::create_menu(
    std::vector<std::shared_ptr<MenuItem>> items) {
  recorder_->record("tray.create_menu", std::to_string(items.size()));
  if (recorder_->should_fail("tray.create_menu")) return fail(injected_failure("tray.create_menu"));
  return std::make_shared<StandinMenu>(std::move(items), recorder_, weak_from_this());
}

std::expected<void, PlatformError> StandinTray::create_icon(TrayIconSpec spec) {
  recorder_->record("tray.create_icon", spec.id);
  if (recorder_->should_fail("tray.create_icon")) return fail(injected_failure("tray.create_icon"));
  // Decoding happens before taking the lock, so a bad picture fails without touching state.
  if (!decode_png(spec.picture_png)) return fail("the icon's picture does not decode");
  {
    std::lock_guard lock(mutex_);
    // Only one icon exists at a time; a second create fails even with another id, and the first
    // icon stays.
    if (icon_) return fail("a tray icon with the id " + icon_->id + " exists");
    icon_ = StandinTrayIcon{spec.id, std::move(spec.picture_png), spec.template_image, std::move(spec.tooltip), true,
                            spec.menu_on_left_click};
    menu_ = std::move(spec.menu);
    // Held by shared_ptr so choose can copy it under the lock and call it later without the lock;
    // an empty function is stored as null.
    handler_ = spec.on_menu_event
                   ? std::make_shared<std::function<void(std::string_view)>>(std::move(spec.on_menu_event))
                   : nullptr;
  }
  // Must run after the lock is released, because announce takes the non-recursive mutex_ itself.
  announce();
  return {};
}

bool StandinTray::has_icon(std::string_view id) {
  std::lock_guard lock(mutex_);
  return icon_ && icon_->id == id;
}

std::expected<void, PlatformError> StandinTray::set_icon_picture(std::string_view id, ByteView png) {
  recorder_->record("tray.set_icon_picture", std::to_string(png.size()) + " bytes");
  if (recorder_->should_fail("tray.set_icon_picture")) return fail(injected_failure("tray.set_icon_picture"));
  if (!decode_png(png)) return fail("the picture does not decode");
  {
    std::lock_guard lock(mutex_);
    if (!icon_ || icon_->id != id) return fail("no tray icon " + std::string(id));
    icon_->picture_png.assign(png.begin(), png.end());
    // A new picture clears the template flag, so set_icon_template has to be called again
    // afterwards.
    icon_->template_image = false;
  }
  announce();
  return {};
}

std::expected<void, PlatformError> StandinTray::set_icon_template(std::string_view id, bool template_image) {
  recorder_->record("tray.set_icon_template", template_image ? "on" : "off");
  if (recorder_->should_fail("tray.set_icon_template")) return fail(injected_failure("tray.set_icon_template"));
  {
    std::lock_guard lock(mutex_);
    if (!icon_ || icon_->id != id) return fail("no tray icon " + std::string(id));
    icon_->template_image = template_image;
  }
  announce();
  return {};
}

std::expected<void, PlatformError> StandinTray::set_icon_visible(std::string_view id, bool visible) {
  recorder_->record("tray.set_icon_visible", visible ? "on" : "off");
  if (recorder_->should_fail("tray.set_icon_visible")) return fail(injected_failure("tray.set_icon_visible"));
  {
    std::lock_guard lock(mutex_);
    if (!icon_ || icon_->id != id) return fail("no tray icon " + std::string(id));
    icon_->visible = visible;
  }
  announce();
  return {};
}

bool StandinTray::choose(std::string_view item_id) {
  std::shared_ptr<Menu> menu;
  std::shared_ptr<std::function<void(std::string_view)>> handler;
  {
    std::lock_guard lock(mutex_);
    // The menu and handler are copied under the lock and used after it is released, keeping the
    // lock order tray before menu.
    if (!icon_) return false;
    menu = menu_;
    handler = handler_;
  }
  if (!menu) return false;
  const auto at = menu->position(item_id);
  if (!at) return false;
  // The index from position is used on a fresh copy taken by items().
  auto item = menu->items()[*at];
  // Only accepted choices are recorded.
  if (item->kind() == MenuItemKind::kSeparator) return false;
  recorder_->record("tray.choose", std::string(item_id));
  auto weak = weak_from_this();
  // The task holds the item and handler by shared_ptr, so they outlive later menu changes. If the
  // tray is gone by the time it runs, only the flip and the handler call happen. The result is
  // whether posting succeeded.
  return main_loop_
      ->post([item, handler, weak] {
        // The flip happens before the handler call, so the handler sees the new check state.
        static_cast<StandinMenuItem&>(*item).flip();
        changed(weak);
        if (handler) (*handler)(item->id());
      })
      .has_value();
}

bool StandinTray::click_icon() {
  {
    std::lock_guard lock(mutex_);
    // No handler is called here; an opened menu is only recorded.
    if (!icon_ || !icon_->menu_on_left_click || !menu_) return false;
  }
  recorder_->record("tray.menu_opened");
  return true;
}

std::optional<StandinTrayIcon> StandinTray::icon() const {
  std::lock_guard lock(mutex_);
  return icon_;
}

nlohmann::ordered_json StandinTray::menu_items() const {
  std::shared_ptr<Menu> menu;
  {
    std::lock_guard lock(mutex_);
    // The lock is released before calling into the menu, keeping the order tray, then menu, then
    // item.
    menu = menu_;
  }
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  if (!menu) return list;
  for (const auto& item : menu->items()) {
    // Every item of a stand-in menu is a stand-in item.
    list.push_back(static_cast<const StandinMenuItem&>(*item).describe());
  }
  return list;
}

void StandinTray::set_announcer(StandinAnnouncer announcer) {
  {
    std::lock_guard lock(mutex_);
    announcer_ = std::move(announcer);
  }
  // Announcing at once gives the new announcer the current state.
  announce();
}

void StandinTray::announce() {
  // Serializes announcements so they arrive in change order. Being recursive, it lets an announcer
  // on the same thread change the tray and re-enter announce.
  std::lock_guard order(announce_mutex_);
  StandinAnnouncer announcer;
  nlohmann::ordered_json icon;
  {
    std::lock_guard lock(mutex_);
    if (!announcer_) return;
    announcer = announcer_;
    // Without an icon, "icon" stays JSON null.
    if (icon_) {
      icon = {{"id", icon_->id},
              {"visible", icon_->visible},
              {"template", icon_->template_image},
              {"picture_bytes", icon_->picture_png.size()},
              {"tooltip", icon_->tooltip}};
    }
  }
  // menu_items takes mutex_ again, so it runs after the inner lock is released; the announcer runs
  // holding only announce_mutex_.
  announcer(nlohmann::ordered_json{{"type", "tray"}, {"icon", std::move(icon)}, {"items", menu_items()}});
}

}  // namespace tavo
