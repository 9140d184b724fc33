// The program on the stand-in platform: the in-process macOS services and
// the loopback web shell. A page driver (tests/web/driver.mjs) that starts
// the program passes its end of the control channel in
// TAVO_STANDIN_CONTROL_FD and opens a browser page for each window.

#include <charconv>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "desktop/app/navigation.h"
#include "desktop/app/run.h"
#include "desktop/platform/standin/standin_platform.h"
#include "desktop/platform/standin/standin_shell.h"
#include "desktop/platform/standin/standin_windows.h"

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

// The rest of the system as the driver plays it.
void add_standin_inputs(tavo::StandinShell& shell, tavo::StandinPlatform& standin) {
  using json = nlohmann::ordered_json;
  auto pasteboard = standin.pasteboard;
  shell.on_control("pasteboard.copy_text", [pasteboard](const json& m) -> tavo::StandinShell::ControlResult {
    if (!m.contains("text") || !m["text"].is_string()) return std::unexpected(std::string("text expected"));
    return json(pasteboard->copy_text_from_other_app(m["text"].get<std::string>()));
  });
  auto workspace = standin.workspace;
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
  auto shell = std::make_shared<tavo::StandinShell>(
      tavo::StandinShellOptions{standin.recorder, standin.main_loop, windows, control_fd(), true});
  shell->set_navigation_guard(tavo::is_app_url);
  add_standin_inputs(*shell, standin);
  return tavo::run(tavo::RunOptions{standin.platform, shell, {}});
}
