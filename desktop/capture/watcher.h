#pragma once
// The pasteboard watcher: polls the general pasteboard every 250 ms and,
// when its change count moved, decides whether the change is a copy to
// record, reads it (watcher_reading.h) and hands it to the history core's
// add_clip, around which it:
//   - skips the program's own writes (own_write_count), before reading and
//     once more just before recording;
//   - honours fast append's timing (copy_keys.h): waits while a double copy
//     may still come, and records the change after one as an append;
//   - marks changes seen without recording them while capture is paused,
//     and consumes an armed "ignore next copy";
//   - asks the main thread for the front application (300 ms at most);
//   - drops what it read when the change count moved during the read, and
//     a picture that fails the PNG checks together with the whole copy;
//   - computes the paste guard's verdict, writes the picture files, writes
//     the merged text back after a fast append, records LastCapture for the
//     guard and announces a stored clip with "tavo://changed".
//
// What is on the pasteboard when the watcher is made counts as seen and is
// never recorded. Only the wait of fast append leaves a change unseen (it
// is looked at again on the next tick); every other outcome marks it seen,
// except a read dropped because the count moved, where the newer change is
// found on the next tick.
//
// Thread safety: step and run belong to the one watcher thread (tests call
// step from theirs). State locks are taken one at a time: copy_key_state,
// history_engine (pictures allowed), history_engine (verdict, add_clip,
// picture files, write-back, the stored clip's verdict), last_capture. An
// armed "ignore next copy" is consumed under that second history_engine
// lock, after the last own-write check, so the program's own write can
// never use it up.
// Ownership: shares the state, the platform services and the hooks.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "core/capture.h"
#include "desktop/state/app_state.h"
#include "desktop/capture/watcher_reading.h"
#include "desktop/platform/platform.h"

namespace tavo {

inline constexpr std::int64_t kWatchPeriodMs = 250;
inline constexpr std::int64_t kFrontmostTimeoutMs = 300;
inline constexpr std::string_view kChangedEvent = "tavo://changed";
// The source of a copy made on another device (Universal Clipboard).
inline constexpr std::string_view kRemoteSourceName = "Universal Clipboard";

// Sends an event to every window.
using EmitEvent = std::function<void(std::string_view event, const nlohmann::ordered_json& payload)>;

// What the watcher reaches beyond the state and the platform; the program
// wires these to the shell, the menu and the log.
struct WatcherHooks {
  EmitEvent emit;
  // Redraws the menu-bar icon; posted to the main thread when an armed
  // "ignore next copy" was used up. May be empty.
  std::function<void()> refresh_tray_icon;
  // One line to the log; empty means log_message.
  std::function<void(std::string_view)> log;
};

// How one step ended.
enum class WatchStep : std::uint8_t {
  Unchanged,        // same change count as last seen
  OwnWrite,         // the program's own write
  Waiting,          // a double copy may still come; looked at again next tick
  Paused,           // capture paused: seen, not recorded
  CountMoved,       // the pasteboard changed during the read; read dropped
  Empty,            // neither text, files nor picture
  Ignored,          // "ignore next copy" used up
  PictureRejected,  // the picture failed its checks; nothing recorded
  Captured,         // handed to add_clip (stored, not stored or failed)
};

class PasteboardWatcher {
 public:
  // Takes the current change count as seen. `platform` needs clock,
  // main_loop, pasteboard, workspace, image_codec and volumes.
  PasteboardWatcher(std::shared_ptr<AppState> state, Platform platform, WatcherHooks hooks);
  PasteboardWatcher(const PasteboardWatcher&) = delete;
  PasteboardWatcher& operator=(const PasteboardWatcher&) = delete;

  // Looks at the pasteboard once.
  WatchStep step();

  // The thread body: sleeps 250 ms, then steps, until `running` goes off.
  void run(const std::atomic<bool>& running);

  std::int64_t last_seen() const { return last_seen_; }

 private:
  struct Picture;
  std::optional<RunningApp> frontmost();
  bool pictures_allowed(const std::optional<RunningApp>& front);
  // Consumes an armed "ignore next copy" for a change made after arming.
  bool use_up_ignore(std::int64_t count);
  WatchStep record(std::int64_t count, bool append, CapturedClip capture, const Picture* picture,
                   bool picture_rejected);
  void log(std::string_view line) const;

  const std::shared_ptr<AppState> state_;
  const Platform platform_;
  const WatcherHooks hooks_;
  std::int64_t last_seen_ = 0;
};

}  // namespace tavo
