// The program on the stand-in platform: the in-process macOS services and
// the loopback web shell. A page driver (tests/web/driver.mjs) that starts
// the program passes its end of the control channel in
// TAVO_STANDIN_CONTROL_FD and opens a browser page for each window.

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "desktop/state/config.h"
#include "desktop/ui/navigation.h"
#include "desktop/app/run.h"
#include "desktop/ui/shortcut.h"
#include "desktop/ui/windows.h"
#include "desktop/platform/standin/pasteboard_controls.h"
#include "desktop/platform/standin/standin_native_windows.h"
#include "desktop/platform/standin/standin_platform.h"
#include "desktop/platform/standin/standin_shell.h"
#include "desktop/platform/standin/standin_windows.h"
#include "desktop/platform/standin/system_controls.h"
#include "desktop/platform/standin/ui_controls.h"

namespace {

int control_fd() {
  const char* text = std::getenv("TAVO_STANDIN_CONTROL_FD");
  if (text == nullptr) return -1;
  const std::string_view s(text);
  int fd = -1;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), fd);
  if (ec != std::errc{} || end != s.data() + s.size() || fd < 3) return -1;
  // Nothing the program starts needs to know of the channel.
  ::unsetenv("TAVO_STANDIN_CONTROL_FD");
  return fd;
}

// A list of byte values (0-255) at `key`.
std::optional<tavo::Bytes> bytes_of(const nlohmann::ordered_json& m, std::string_view key) {
  const auto it = m.find(key);
  if (it == m.end() || !it->is_array()) return std::nullopt;
  tavo::Bytes out;
  out.reserve(it->size());
  for (const auto& v : *it) {
    if (!v.is_number_unsigned() || v.get<std::uint64_t>() > 255) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(v.get<std::uint64_t>()));
  }
  return out;
}

// The rest of the system as the driver plays it.
void add_standin_inputs(tavo::StandinShell& shell, tavo::StandinPlatform& standin) {
  using json = nlohmann::ordered_json;
  auto pasteboard = standin.pasteboard;
  shell.on_control("pasteboard.copy_text", [pasteboard](const json& m) -> tavo::StandinShell::ControlResult {
    if (!m.contains("text") || !m["text"].is_string()) return std::unexpected(std::string("text expected"));
    return json(pasteboard->copy_text_from_other_app(m["text"].get<std::string>()));
  });
  // A picture copied in another application: the PNG's bytes as numbers.
  shell.on_control("pasteboard.copy_png", [pasteboard](const json& m) -> tavo::StandinShell::ControlResult {
    auto png = bytes_of(m, "png");
    if (!png) return std::unexpected(std::string("png expected as a list of bytes"));
    tavo::PasteboardItem item;
    item.entries.emplace_back(std::string(tavo::kPasteboardPng), std::move(*png));
    return json(pasteboard->copy_from_other_app({std::move(item)}));
  });
  auto workspace = standin.workspace;
  // An application installed with its bundle identifier, path, and icon.
  shell.on_control("workspace.install", [workspace](const json& m) -> tavo::StandinShell::ControlResult {
    if (!m.contains("bundle") || !m["bundle"].is_string() || !m.contains("path") || !m["path"].is_string()) {
      return std::unexpected(std::string("bundle and path expected"));
    }
    tavo::InstalledApp app{m["bundle"].get<std::string>(), m["path"].get<std::string>(), std::nullopt, std::nullopt};
    if (m.contains("name") && m["name"].is_string()) app.display_name = m["name"].get<std::string>();
    if (m.contains("icon_png")) {
      app.icon_png = bytes_of(m, "icon_png");
      if (!app.icon_png) return std::unexpected(std::string("icon_png expected as a list of bytes"));
    }
    workspace->install(std::move(app));
    return json(nullptr);
  });
  shell.on_control("workspace.frontmost", [workspace](const json& m) -> tavo::StandinShell::ControlResult {
    if (!m.contains("app") || m["app"].is_null()) {
      workspace->set_frontmost(std::nullopt);
      return json(nullptr);
    }
    const json& a = m["app"];
    tavo::RunningApp app;
    if (a.contains("name") && a["name"].is_string()) app.name = a["name"].get<std::string>();
    if (a.contains("bundle") && a["bundle"].is_string()) app.bundle = a["bundle"].get<std::string>();
    if (a.contains("pid") && a["pid"].is_number_integer()) app.pid = a["pid"].get<std::int32_t>();
    workspace->set_frontmost(app);
    return json(nullptr);
  });
}

}  // namespace

int main() {
  tavo::StandinOptions options;
  options.manual_clock = false;
  auto standin = tavo::make_standin_platform(options);
  auto windows = std::make_shared<tavo::StandinWindowService>(standin.recorder, standin.main_loop,
                                                              "http://tavo.localhost/");
  standin.platform.windows = windows;
  auto native = std::make_shared<tavo::StandinNativeWindows>(standin.recorder, standin.main_loop, windows, standin.screens);
  standin.platform.native_windows = native;
  auto shell = std::make_shared<tavo::StandinShell>(
      tavo::StandinShellOptions{standin.recorder, standin.main_loop, windows, control_fd(), true});
  shell->set_navigation_guard(tavo::is_app_url);
  add_standin_inputs(*shell, standin);
  shell->on_control("native.appkit_version", [native](const nlohmann::ordered_json& m)
                                                 -> tavo::StandinShell::ControlResult {
    if (!m.contains("version") || !m["version"].is_number()) return std::unexpected(std::string("version expected"));
    native->set_appkit_version(m["version"].get<double>());
    return nlohmann::ordered_json(nullptr);
  });
  tavo::add_system_controls(*shell, standin);
  tavo::add_pasteboard_controls(*shell, standin);
  // The driver writes shortcuts as the settings page does.
  tavo::add_ui_controls(*shell, standin, [](std::string_view text) -> std::optional<tavo::Shortcut> {
    auto parsed = tavo::parse_shortcut(text);
    if (!parsed) return std::nullopt;
    return *parsed;
  });
  // The shortcuts, the menu-bar icon, the permissions and the opener tell the driver
  // what they look like after each change.
  const std::weak_ptr<tavo::StandinShell> weak_shell = shell;
  const auto announcer = [weak_shell](const nlohmann::ordered_json& message) {
    if (auto s = weak_shell.lock()) s->announce(message);
  };
  standin.hotkeys->set_announcer(announcer);
  standin.tray->set_announcer(announcer);
  standin.permissions->set_announcer(announcer);
  standin.login_items->set_announcer(announcer);
  standin.opener->set_announcer(announcer);
  // No Mac shows the alerts here: a person reads them on the terminal, the
  // driver on the control channel.
  standin.alerts->print_to(stderr);
  standin.alerts->set_announcer(announcer);
  return tavo::run(tavo::RunOptions{standin.platform, shell, {}});
}
