/*
 * Registers the driver's control operations on the shell, each as a handler that reads the JSON
 * message and refuses malformed input with a message. Otherwise it calls one of the standin's
 * parts and answers with that part's result, or null when there is nothing to report. The
 * anonymous-namespace helpers turn JSON objects into displays, rectangles and modifier flags for
 * those handlers. Every handler checks its input before it changes anything, except
 * accessibility.set, which applies "app" before it checks "window" and "caret".
 */
#include "desktop/platform/standin/ui_controls.h"

#include <string>
#include <utility>

#include "desktop/platform/standin/control_fields.h"

namespace tavo {

namespace {

using json = nlohmann::ordered_json;
using Result = StandinShell::ControlResult;
using control::refuse;
using control::text_field;
using control::number_field;

// Needs an object with numeric x, y, width and height. The name defaults to empty and scale to 1,
// so {"x":0,"y":0,"width":1440,"height":900} gives scale 1 and a work area of 0, 0, 1440, 900.
std::optional<Display> display_from(const json& d) {
  if (!d.is_object()) return std::nullopt;
  Display out;
  out.name = text_field(d, "name").value_or("");
  const auto x = number_field(d, "x");
  const auto y = number_field(d, "y");
  const auto w = number_field(d, "width");
  const auto h = number_field(d, "height");
  if (!x || !y || !w || !h) return std::nullopt;
  out.x = *x;
  out.y = *y;
  out.width = *w;
  out.height = *h;
  out.scale = number_field(d, "scale").value_or(1);
  // Without a work area the whole display is free.
  out.work_x = number_field(d, "work_x").value_or(out.x);
  out.work_y = number_field(d, "work_y").value_or(out.y);
  out.work_width = number_field(d, "work_width").value_or(out.width);
  out.work_height = number_field(d, "work_height").value_or(out.height);
  return out;
}

// All four numbers are required; a missing one gives nothing rather than a zero-sized rectangle.
std::optional<AxRect> rect_from(const json& r) {
  if (!r.is_object()) return std::nullopt;
  const auto x = number_field(r, "x");
  const auto y = number_field(r, "y");
  const auto w = number_field(r, "width");
  const auto h = number_field(r, "height");
  if (!x || !y || !w || !h) return std::nullopt;
  return AxRect{*x, *y, *w, *h};
}

// The modifier flags named in m["modifiers"]: "shift", "control", "option",
// "command". Nothing for an unknown name.
std::optional<std::uint64_t> modifiers_from(const json& m) {
  const auto it = m.find("modifiers");
  // An absent key means no modifiers; a key that is present but not an array is refused.
  if (it == m.end()) return std::uint64_t{0};
  if (!it->is_array()) return std::nullopt;
  std::uint64_t flags = 0;
  for (const json& name : *it) {
    // A non-string entry fails the whole list. Repeated names just OR the same bit again, so
    // ["command","shift"] gives kEventFlagCommand | kEventFlagShift.
    if (!name.is_string()) return std::nullopt;
    const std::string n = name.get<std::string>();
    if (n == "shift") flags |= kEventFlagShift;
    else if (n == "control") flags |= kEventFlagControl;
    else if (n == "option") flags |= kEventFlagOption;
    else if (n == "command") flags |= kEventFlagCommand;
    else return std::nullopt;
  }
  return flags;
}

}  // namespace

void add_ui_controls(StandinShell& shell, const StandinPlatform& standin, ShortcutParser parse) {
  // Each handle is copied into the lambdas by value, so the handlers never refer to `standin`
  // after this function returns.
  auto hotkeys = standin.hotkeys;
  shell.on_control("hotkey.press", [hotkeys, parse](const json& m) -> Result {
    const auto text = text_field(m, "shortcut");
    // A missing text and a text the grammar rejects get the same refusal.
    const auto shortcut = text ? parse(*text) : std::nullopt;
    if (!shortcut) return refuse("a shortcut text expected");
    // State defaults to "pressed"; any other string is refused rather than treated as a release.
    const auto state = text_field(m, "state").value_or("pressed");
    if (state != "pressed" && state != "released") return refuse("state is pressed or released");
    return json(hotkeys->press(*shortcut, state == "pressed" ? HotkeyState::Pressed : HotkeyState::Released));
  });
  shell.on_control("hotkey.take", [hotkeys, parse](const json& m) -> Result {
    const auto text = text_field(m, "shortcut");
    const auto shortcut = text ? parse(*text) : std::nullopt;
    if (!shortcut) return refuse("a shortcut text expected");
    // "taken" defaults to true, so {"op":"hotkey.take","shortcut":…} alone takes the shortcut.
    if (m.value("taken", true)) {
      hotkeys->take_by_other_app(*shortcut);
    } else {
      hotkeys->release_by_other_app(*shortcut);
    }
    return json(nullptr);
  });

  auto tray = standin.tray;
  shell.on_control("tray.choose", [tray](const json& m) -> Result {
    // "item", since a driver's "id" numbers its requests; "id" as before.
    auto id = text_field(m, "item");
    if (!id) id = text_field(m, "id");
    if (!id) return refuse("an item id expected");
    return json(tray->choose(*id));
  });
  shell.on_control("tray.click", [tray](const json&) -> Result { return json(tray->click_icon()); });
  shell.on_control("tray.describe", [tray](const json&) -> Result {
    json icon;
    // Without an icon, "icon" stays JSON null while the menu items are still listed.
    if (const auto i = tray->icon()) {
      icon = {{"id", i->id}, {"visible", i->visible}, {"template", i->template_image}, {"tooltip", i->tooltip}};
    }
    return json{{"icon", std::move(icon)}, {"items", tray->menu_items()}};
  });

  auto permissions = standin.permissions;
  shell.on_control("permissions.set", [permissions](const json& m) -> Result {
    // A key that is absent or not a boolean leaves that permission unchanged.
    if (const auto it = m.find("paste"); it != m.end() && it->is_boolean()) permissions->set_accessibility(it->get<bool>());
    if (const auto it = m.find("keys"); it != m.end() && it->is_boolean()) permissions->set_input_monitoring(it->get<bool>());
    return json(nullptr);
  });

  auto event_taps = standin.event_taps;
  shell.on_control("keys.press", [event_taps](const json& m) -> Result {
    const auto code = m.find("key_code");
    // Only an integer key code is accepted; a float or string is refused.
    if (code == m.end() || !code->is_number_integer()) return refuse("key_code expected");
    const auto flags = modifiers_from(m);
    if (!flags) return refuse("modifiers are shift, control, option and command");
    KeyEvent event = ScriptedEventTaps::physical_key(code->get<std::int64_t>(), *flags);
    // Autorepeat defaults to false, so the event reads as a fresh press.
    event.autorepeat = m.value("autorepeat", false);
    // Without "posted", the event keeps the source that physical_key gave it, as if typed on the
    // keyboard.
    if (m.value("posted", false)) {
      // As a program posts it: its own event source and process.
      event.source_state = kEventSourceCombinedSession;
      event.source_pid = 1;
    }
    return json(event_taps->key_down(event));
  });

  // What the program typed: every key event it posted, oldest first.
  auto key_poster = standin.key_poster;
  shell.on_control("keys.posted", [key_poster](const json&) -> Result {
    json out = json::array();
    for (const PostedKey& k : key_poster->posted()) {
      out.push_back({{"key_code", k.key_code}, {"flags", k.flags}, {"down", k.down}});
    }
    return out;
  });

  auto accessibility = standin.accessibility;
  auto workspace = standin.workspace;
  shell.on_control("accessibility.set", [accessibility, workspace](const json& m) -> Result {
    if (const auto it = m.find("app"); it != m.end()) {
      // A null app clears the focused application and leaves the running list alone.
      if (it->is_null()) {
        accessibility->set_focused_app_pid(std::nullopt);
      } else {
        const auto pid = it->is_object() ? it->find("pid") : it->end();
        if (!it->is_object() || pid == it->end() || !pid->is_number_integer()) return refuse("app needs a pid");
        RunningApp app;
        app.pid = pid->get<std::int32_t>();
        app.name = text_field(*it, "name");
        app.bundle = text_field(*it, "bundle");
        // The focused application runs: the workspace knows it by its pid.
        std::vector<RunningApp> running = workspace->running_apps();
        // Any earlier entry with this pid is dropped, so the list keeps one app per pid, and the
        // new name and bundle replace the old ones.
        std::erase_if(running, [&](const RunningApp& r) { return r.pid == app.pid; });
        running.push_back(app);
        workspace->set_running(std::move(running));
        accessibility->set_focused_app_pid(app.pid);
      }
    }
    // "window" and "caret" share the same handling: null clears the rectangle, an object sets it,
    // and an absent key leaves it as it is.
    for (const char* key : {"window", "caret"}) {
      const auto it = m.find(key);
      if (it == m.end()) continue;
      std::optional<AxRect> rect;
      if (!it->is_null()) {
        rect = rect_from(*it);
        // The app change above has already been applied when this refusal is returned.
        if (!rect) return refuse(std::string(key) + " needs x, y, width and height");
      }
      if (std::string_view(key) == "window") accessibility->set_focused_window_frame(rect);
      else accessibility->set_selected_text_bounds(rect);
    }
    if (const auto it = m.find("unresponsive"); it != m.end() && it->is_boolean()) {
      accessibility->set_unresponsive(it->get<bool>());
    }
    return json(nullptr);
  });

  auto screens = standin.screens;
  shell.on_control("screens.set", [screens](const json& m) -> Result {
    const auto it = m.find("displays");
    if (it == m.end() || !it->is_array()) return refuse("displays expected");
    std::vector<Display> displays;
    // One bad display refuses the whole message, and no displays are set.
    for (const json& d : *it) {
      auto display = display_from(d);
      if (!display) return refuse("a display needs x, y, width and height");
      displays.push_back(std::move(*display));
    }
    // The first display is primary unless the message says otherwise; null means none is primary.
    std::optional<std::size_t> primary = 0;
    if (const auto p = m.find("primary"); p != m.end()) {
      if (p->is_null()) {
        primary = std::nullopt;
      } else if (p->is_number_unsigned()) {
        primary = p->get<std::size_t>();
      } else {
        return refuse("primary is an index or null");
      }
    }
    screens->set_displays(std::move(displays), primary);
    return json(nullptr);
  });
  shell.on_control("screens.pointer", [screens](const json& m) -> Result {
    const auto x = number_field(m, "x");
    const auto y = number_field(m, "y");
    // Both coordinates are required; the pointer is not moved along one axis only.
    if (!x || !y) return refuse("x and y expected");
    screens->set_pointer({*x, *y});
    return json(nullptr);
  });
}

}  // namespace tavo
