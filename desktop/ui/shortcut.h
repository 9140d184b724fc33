#pragma once
// The shortcut texts of the configuration and of menu accelerators, read
// into Shortcuts (desktop/platform/hotkeys.h).
//
// Grammar: parts joined by "+", blanks around a part ignored; every part but
// the last is a modifier, the last is the key. Modifiers, in any order and
// each at most once, in any letter case:
//   Control, Ctrl                      the Control key
//   Alt, Option                        the Option key
//   Shift
//   Super, Command, Cmd, Meta          the Command key
//   CmdOrCtrl, CommandOrControl,
//   CmdOrControl, CommandOrCtrl        the Command key (this is macOS)
// The key is a keyboard event code of the Key set in any letter case
// ("KeyX", "digit1", "F12", "Comma"), or one character standing for its
// key: a letter, a digit, or one of ` - = [ ] \ ; ' , . /
// The settings page writes "Control+Alt+Shift+Super+KeyV" forms; the menu
// writes "CmdOrCtrl+,".
//
// Pure functions; any thread.

#include <expected>
#include <string>
#include <string_view>

#include "desktop/platform/hotkeys.h"

namespace tavo {

struct ShortcutError {
  std::string message;
  bool operator==(const ShortcutError&) const = default;
};

std::expected<Shortcut, ShortcutError> parse_shortcut(std::string_view text);

// True when both texts parse and name the same modifiers and key.
bool same_shortcut(std::string_view a, std::string_view b);

}  // namespace tavo
