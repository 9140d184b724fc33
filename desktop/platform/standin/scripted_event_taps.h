#pragma once
// Keyboard event taps as a test drives them: the test plays the keyboard
// (key_down) and the system (disable_taps, set_listen_access); the program
// makes and runs taps through the EventTaps interface.
//
// A key press is delivered at once, on the thread that calls key_down, to
// every tap that exists and is switched on: taps placed at the head first,
// then the others, each group in the order made; an active tap that drops
// the press ends the delivery. A tap's run_for switches it on again and
// sleeps on the clock, so a test decides when the tap's next turn comes.
//
// Records "event_taps.can_listen", "event_taps.create_key_tap" (detail
// "listen" or "active", then "head" or "tail"), "event_taps.run" (the
// length), "event_taps.release", and "event_taps.key_down" for each press a
// test makes. create_key_tap can be made to fail.
//
// Thread safety: every method may be called from any thread. A tap's
// release waits for a delivery in progress, so no callback runs after it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "desktop/platform/clock.h"
#include "desktop/platform/event_taps.h"
#include "desktop/platform/standin/recorder.h"

namespace tavo {

class ScriptedEventTaps final : public EventTaps, public std::enable_shared_from_this<ScriptedEventTaps> {
 public:
  ScriptedEventTaps(std::shared_ptr<Recorder> recorder, std::shared_ptr<Clock> clock);

  bool can_listen() override;
  std::expected<std::unique_ptr<KeyTap>, PlatformError> create_key_tap(KeyTapOptions options,
                                                                      KeyTapCallback callback) override;

  // Input Monitoring granted or not (granted to begin with).
  void set_listen_access(bool granted);

  // A key goes down; answers true when an active tap dropped it.
  bool key_down(const KeyEvent& event);
  // A physical Command-C (or another key code) with the given modifiers.
  static KeyEvent physical_key(std::int64_t key_code, std::uint64_t flags = kEventFlagCommand);

  // The system switches every tap off (as after a slow callback), telling
  // each callback so; a tap's next run_for switches it on again.
  void disable_taps();

  // Taps that exist now, and how many of them are switched on.
  std::size_t tap_count() const;
  std::size_t enabled_count() const;

 private:
  class Tap;
  struct Entry {
    std::uint64_t id = 0;
    KeyTapOptions options;
    KeyTapCallback callback;
    bool enabled = true;
  };

  void run_tap(std::uint64_t id, std::int64_t ms);
  void release_tap(std::uint64_t id);

  const std::shared_ptr<Recorder> recorder_;
  const std::shared_ptr<Clock> clock_;
  // Held across a whole delivery and by a release, so that a released tap
  // never sees another event.
  mutable std::mutex delivery_;
  mutable std::mutex mutex_;  // guards everything below
  std::vector<Entry> taps_;
  std::uint64_t next_id_ = 1;
  bool listen_access_ = true;
};

}  // namespace tavo
