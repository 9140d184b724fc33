#pragma once
// Sending the paste keystroke into the application that was in front
// before the panel opened. With the accessibility permission the panel is
// hidden and one short-lived thread brings the target forward (posted to
// the main thread, not waited for), waits 90 ms and posts Command-V from
// the program's own event source. Without the permission nothing is typed:
// the clip stays on the pasteboard, the panel stays open and is told why.
//
// Thread safety: send_paste is called on the main thread (command
// handlers); paste_thread runs on its own thread; post_cmd_v on any thread.

#include <cstdint>
#include <optional>

#include "desktop/ui/ui_app.h"
#include "desktop/platform/key_poster.h"
#include "desktop/platform/platform.h"

namespace tavo {

inline constexpr std::int64_t kPasteDelayMs = 90;

// Command-V down then up, each with exactly the Command flag. An event that
// cannot be made is skipped.
void post_cmd_v(KeyPoster& poster);

// The keystroke thread's body: activate `pid` on the main thread (when
// given), sleep 90 ms, post Command-V.
void paste_thread(const Platform& platform, std::optional<std::int32_t> pid);

// Sends the keystroke for a paste whose clip is on the pasteboard, or sends
// "tavo://not-pasted" {"reason": "permission"} to the panel when the
// accessibility permission is not held.
void send_paste(const UiApp& ui, AppState& state);

}  // namespace tavo
