#pragma once
// Keyboard event taps: a thread watches (or intercepts) the key presses of
// the whole session, as the copy-key listener and the paste guard's key tap
// do. A tap is made on the thread that will serve it and delivers its
// events to its callback on that thread while the thread runs the tap
// (run_for), the way a run-loop source does.
//
// Thread safety: EventTaps methods may be called from any thread. A KeyTap
// belongs to the thread that made it: run_for and the destructor are called
// there only. The callback runs on the tap's thread and must not block (the
// system waits for its answer before it delivers the key).

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>

#include "desktop/platform/error.h"

namespace tavo {

// Modifier flags of a key event, as the system's event flags carry them.
inline constexpr std::uint64_t kEventFlagCapsLock = 0x0001'0000;
inline constexpr std::uint64_t kEventFlagShift = 0x0002'0000;
inline constexpr std::uint64_t kEventFlagControl = 0x0004'0000;
inline constexpr std::uint64_t kEventFlagOption = 0x0008'0000;
inline constexpr std::uint64_t kEventFlagCommand = 0x0010'0000;
inline constexpr std::uint64_t kEventFlagFunction = 0x0080'0000;
// The four modifiers the taps compare; other flags are not looked at.
inline constexpr std::uint64_t kEventModifierMask =
    kEventFlagShift | kEventFlagControl | kEventFlagOption | kEventFlagCommand;

// Where an event comes from: the keyboard itself (the HID system state),
// or an event source of the combined session state (a program posting keys).
inline constexpr std::int64_t kEventSourceHidSystem = 1;
inline constexpr std::int64_t kEventSourceCombinedSession = 0;

// Virtual key codes the program looks at (ANSI layout positions).
inline constexpr std::int64_t kKeyCodeC = 8;
inline constexpr std::int64_t kKeyCodeV = 9;

enum class KeyEventType : std::uint8_t {
  KeyDown = 0,
  // The system switched the tap off (its callback was too slow, or the user
  // typed into a secure field); running the tap again switches it back on.
  TapDisabled = 1,
  Other = 2,
};

struct KeyEvent {
  KeyEventType type = KeyEventType::KeyDown;
  std::int64_t key_code = 0;
  bool autorepeat = false;       // a repeat of a held key
  std::uint64_t flags = 0;       // kEventFlag* bits
  std::int64_t source_state = kEventSourceHidSystem;
  std::int64_t source_pid = 0;   // the posting process, 0 for the hardware
  bool operator==(const KeyEvent&) const = default;
};

struct KeyTapOptions {
  // Listen-only taps see events and cannot change them (their callback's
  // answer is ignored); active taps may drop an event.
  bool listen_only = true;
  // Placed before every other tap of the session (true) or after them.
  bool at_head = false;
};

// Answers true to drop the event (active taps only).
using KeyTapCallback = std::function<bool(const KeyEvent&)>;

// One installed tap for key-down events. Destroying it removes it from its
// thread's run loop and releases it; no callback runs after that.
class KeyTap {
 public:
  virtual ~KeyTap() = default;

  // Switches the tap on (again, when the system switched it off) and serves
  // its events on the calling thread for `ms` milliseconds.
  virtual void run_for(std::int64_t ms) = 0;
};

class EventTaps {
 public:
  virtual ~EventTaps() = default;

  // Whether this program may listen to the keyboard (the Input Monitoring
  // permission). Only asks; never prompts.
  virtual bool can_listen() = 0;

  // A session-wide tap for key-down events, with its run-loop source made
  // and added to the calling thread's run loop. Fails when the system gives
  // no tap or no source.
  virtual std::expected<std::unique_ptr<KeyTap>, PlatformError> create_key_tap(KeyTapOptions options,
                                                                              KeyTapCallback callback) = 0;
};

}  // namespace tavo
