#pragma once
// Synthetic key strokes, posted as if typed: the paste keystroke that sends
// a clip into the application in front. The events come from the program's
// own event source (combined session state) and are posted at the HID event
// tap, so they reach whichever application is frontmost when they arrive,
// and the program's own keyboard taps can tell them from physical presses.
//
// Thread safety: every method may be called from any thread.

#include <cstdint>

namespace tavo {

// Command-V: the virtual key code of the V key and exactly the Command flag.
inline constexpr std::uint16_t kPasteKeyCode = 9;
inline constexpr std::uint64_t kPasteKeyFlags = 0x100000;  // the Command flag alone

class KeyPoster {
 public:
  virtual ~KeyPoster() = default;

  // Posts one key event for `key_code` with exactly the modifier `flags`,
  // down or up. False when the event source or the event could not be made
  // (nothing was posted).
  virtual bool post_key(std::uint16_t key_code, std::uint64_t flags, bool down) = 0;
};

}  // namespace tavo
