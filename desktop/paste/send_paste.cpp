/*
 * Sends the paste keystroke: send_paste checks the accessibility permission (telling the panel
 * when it is missing), hides the popup, copies the remembered target's pid under its lock and
 * hands it to a detached thread, which posts the target's activation to the main loop, sleeps
 * kPasteDelayMs and posts Command-V.
 */
#include "desktop/paste/send_paste.h"

#include <string>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/panic.h"
#include "desktop/ui/panel.h"
#include "desktop/platform/permissions.h"

namespace tavo {

void post_cmd_v(KeyPoster& poster) {
  (void)poster.post_key(kPasteKeyCode, kPasteKeyFlags, true);
  (void)poster.post_key(kPasteKeyCode, kPasteKeyFlags, false);
}

void paste_thread(const Platform& platform, std::optional<std::int32_t> pid) {
  // Without a pid, main loop or workspace the activation is skipped, but the delay and keystroke
  // still follow.
  if (pid && platform.main_loop && platform.workspace) {
    // Not waited for: the 90 ms are the time the activation gets. A target
    // that has quit finds no application and nothing is activated.
    (void)platform.main_loop->post([workspace = platform.workspace, target = *pid] { (void)workspace->activate(target); });
  }
  if (platform.clock) platform.clock->sleep_ms(kPasteDelayMs);
  if (platform.key_poster) post_cmd_v(*platform.key_poster);
}

void send_paste(const UiApp& ui, AppState& state) {
  if (!ui.platform.permissions) panic("pasting needs the permission checks");
  if (!ui.platform.permissions->accessibility_trusted(false)) {
    ui.emit_to(kPanelLabel, "tavo://not-pasted", nlohmann::ordered_json{{"reason", "permission"}});
    return;
  }
  hide_popup(ui);
  std::optional<std::int32_t> pid;
  {
    auto target = state.paste_target.lock();
    // Only the pid is copied out, so the paste thread never reads the shared state.
    if (*target) pid = (*target)->pid;
  }
  try {
    std::thread([platform = ui.platform, pid] {
      try {
        paste_thread(platform, pid);
      } catch (...) {
        panic(current_exception_text());
      }
    }).detach();
  } catch (const std::system_error& e) {
    panic(std::string("failed to spawn paste thread: ") + e.what());
  }
}

}  // namespace tavo
