#pragma once
// System-wide keyboard shortcuts, and the key vocabulary they (and menu
// accelerators) are made of.
//
// A Shortcut is a set of modifiers and one physical key, named by its
// keyboard event code ("KeyX", "Digit1", "Comma"). Its id() is equal exactly
// for equal modifier sets and keys. Turning the configuration's texts
// ("Super+Alt+KeyX") into Shortcuts is the program's own business
// (desktop/ui/shortcut.h); the service only deals in parsed values.
//
// The service calls the one handler installed with set_handler on the main
// thread, once when a registered shortcut is pressed and once when it is
// released.
//
// Thread safety: register_shortcut, unregister_shortcut and unregister_all
// are main-thread only; is_registered and set_handler may be called from
// any thread.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "desktop/platform/error.h"

namespace tavo {

// The physical keys a shortcut can name: the letters, digits, function keys,
// the main punctuation keys and the arrows.
enum class Key : std::uint8_t {
  // clang-format off
  KeyA, KeyB, KeyC, KeyD, KeyE, KeyF, KeyG, KeyH, KeyI, KeyJ, KeyK, KeyL, KeyM,
  KeyN, KeyO, KeyP, KeyQ, KeyR, KeyS, KeyT, KeyU, KeyV, KeyW, KeyX, KeyY, KeyZ,
  Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  F13, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23, F24,
  Space, Enter, Tab, Backquote, Minus, Equal, BracketLeft, BracketRight,
  Backslash, Semicolon, Quote, Comma, Period, Slash,
  ArrowUp, ArrowDown, ArrowLeft, ArrowRight,
  // clang-format on
};

// Keyboard event code names, indexed by Key.
inline constexpr std::array<std::string_view, 78> kKeyCodeNames = {
    "KeyA",      "KeyB",        "KeyC",         "KeyD",      "KeyE",      "KeyF",   "KeyG",
    "KeyH",      "KeyI",        "KeyJ",         "KeyK",      "KeyL",      "KeyM",   "KeyN",
    "KeyO",      "KeyP",        "KeyQ",         "KeyR",      "KeyS",      "KeyT",   "KeyU",
    "KeyV",      "KeyW",        "KeyX",         "KeyY",      "KeyZ",      "Digit0", "Digit1",
    "Digit2",    "Digit3",      "Digit4",       "Digit5",    "Digit6",    "Digit7", "Digit8",
    "Digit9",    "F1",          "F2",           "F3",        "F4",        "F5",     "F6",
    "F7",        "F8",          "F9",           "F10",       "F11",       "F12",    "F13",
    "F14",       "F15",         "F16",          "F17",       "F18",       "F19",    "F20",
    "F21",       "F22",         "F23",          "F24",       "Space",     "Enter",  "Tab",
    "Backquote", "Minus",       "Equal",        "BracketLeft", "BracketRight", "Backslash",
    "Semicolon", "Quote",       "Comma",        "Period",    "Slash",     "ArrowUp", "ArrowDown",
    "ArrowLeft", "ArrowRight",
};
static_assert(static_cast<std::size_t>(Key::ArrowRight) + 1 == kKeyCodeNames.size());

inline constexpr std::string_view key_code_name(Key key) {
  return kKeyCodeNames[static_cast<std::size_t>(key)];
}

// Modifier bits of a Shortcut. Super is the Command key.
inline constexpr std::uint8_t kModShift = 1;
inline constexpr std::uint8_t kModControl = 2;
inline constexpr std::uint8_t kModAlt = 4;
inline constexpr std::uint8_t kModSuper = 8;
inline constexpr std::uint8_t kModAll = kModShift | kModControl | kModAlt | kModSuper;

struct Shortcut {
  std::uint8_t modifiers = 0;  // kMod* bits
  Key key = Key::KeyA;

  // Equal exactly for equal modifier sets and keys.
  constexpr std::uint32_t id() const {
    return (static_cast<std::uint32_t>(modifiers & kModAll) << 8) | static_cast<std::uint32_t>(key);
  }
  friend constexpr bool operator==(const Shortcut& a, const Shortcut& b) { return a.id() == b.id(); }
};

// The canonical text: modifiers in the order Control, Alt, Shift, Super,
// then the key code, joined by "+" ("Control+Alt+Shift+Super+KeyV").
inline std::string shortcut_text(const Shortcut& shortcut) {
  std::string out;
  const auto add = [&out](std::string_view part) {
    if (!out.empty()) out += '+';
    out += part;
  };
  if (shortcut.modifiers & kModControl) add("Control");
  if (shortcut.modifiers & kModAlt) add("Alt");
  if (shortcut.modifiers & kModShift) add("Shift");
  if (shortcut.modifiers & kModSuper) add("Super");
  add(key_code_name(shortcut.key));
  return out;
}

enum class HotkeyState : std::uint8_t { Pressed = 0, Released = 1 };

class HotkeyService {
 public:
  using Handler = std::function<void(const Shortcut& shortcut, HotkeyState state)>;

  virtual ~HotkeyService() = default;

  // The handler of every registered shortcut; replaces the previous one.
  virtual void set_handler(Handler handler) = 0;

  // Whether this program holds `shortcut`.
  virtual bool is_registered(const Shortcut& shortcut) = 0;

  // Asks the system for `shortcut`. Fails when this program holds it
  // already, when another application holds it, or when the system refuses
  // it; the error says which.
  virtual std::expected<void, PlatformError> register_shortcut(const Shortcut& shortcut) = 0;

  // Gives `shortcut` back; an error when this program does not hold it.
  virtual std::expected<void, PlatformError> unregister_shortcut(const Shortcut& shortcut) = 0;

  // Gives back every shortcut this program holds.
  virtual std::expected<void, PlatformError> unregister_all() = 0;
};

}  // namespace tavo
