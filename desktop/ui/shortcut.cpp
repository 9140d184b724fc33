/*
 * Reads shortcut text into a Shortcut. The text is split on "+", spaces and tabs around each part
 * are dropped, every part before the last becomes a modifier bit and the last part becomes the
 * key. Names are compared with ASCII-only case folding, so any non-ASCII byte has to match
 * exactly. Parsing stops at the first problem and returns its message. same_shortcut parses both
 * texts and compares the results.
 */
#include "desktop/ui/shortcut.h"

#include <array>
#include <optional>
#include <utility>

namespace tavo {

namespace {

// Only A to Z fold; every other byte, including each byte of a UTF-8 sequence, is returned
// unchanged.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Only spaces and tabs count as blanks; other whitespace stays part of the name.
std::string_view trim_blanks(std::string_view part) {
  while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
  while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) part.remove_suffix(1);
  return part;
}

struct ModifierName {
  std::string_view name;
  std::uint8_t bit;
};

// Several names share one bit, so aliases such as "Super+Cmd" count as a repeated modifier. Every
// CmdOrCtrl spelling maps to kModSuper.
constexpr std::array<ModifierName, 13> kModifierNames = {{
    {"Control", kModControl},
    {"Ctrl", kModControl},
    {"Alt", kModAlt},
    {"Option", kModAlt},
    {"Shift", kModShift},
    {"Super", kModSuper},
    {"Command", kModSuper},
    {"Cmd", kModSuper},
    {"Meta", kModSuper},
    {"CmdOrCtrl", kModSuper},
    {"CommandOrControl", kModSuper},
    {"CmdOrControl", kModSuper},
    {"CommandOrCtrl", kModSuper},
}};

std::optional<std::uint8_t> modifier_bit(std::string_view part) {
  for (const auto& m : kModifierNames) {
    if (equals_folded(part, m.name)) return m.bit;
  }
  return std::nullopt;
}

constexpr std::array<std::pair<char, Key>, 11> kPunctuation = {{
    {'`', Key::Backquote},
    {'-', Key::Minus},
    {'=', Key::Equal},
    {'[', Key::BracketLeft},
    {']', Key::BracketRight},
    {'\\', Key::Backslash},
    {';', Key::Semicolon},
    {'\'', Key::Quote},
    {',', Key::Comma},
    {'.', Key::Period},
    {'/', Key::Slash},
}};

// Event-code names are tried first, and a name's index in kKeyCodeNames is its Key value. Single
// characters come next, computed as offsets from KeyA and Digit0, which assumes both runs are
// consecutive in Key. For example, 'x' gives KeyA + 23.
std::optional<Key> key_of(std::string_view part) {
  for (std::size_t i = 0; i < kKeyCodeNames.size(); ++i) {
    if (equals_folded(part, kKeyCodeNames[i])) return static_cast<Key>(i);
  }
  if (part.size() != 1) return std::nullopt;
  const char c = ascii_lower(part[0]);
  if (c >= 'a' && c <= 'z') return static_cast<Key>(static_cast<int>(Key::KeyA) + (c - 'a'));
  if (c >= '0' && c <= '9') return static_cast<Key>(static_cast<int>(Key::Digit0) + (c - '0'));
  for (const auto& [ch, key] : kPunctuation) {
    if (c == ch) return key;
  }
  return std::nullopt;
}

std::unexpected<ShortcutError> fail(std::string message) { return std::unexpected(ShortcutError{std::move(message)}); }

}  // namespace

// Example: " Super + Alt + F12 " sets kModSuper, then kModAlt, and the trimmed last part "F12"
// becomes the key.
std::expected<Shortcut, ShortcutError> parse_shortcut(std::string_view text) {
  // A text that is entirely blank gets its own message, separate from the empty-part error.
  if (trim_blanks(text).empty()) return fail("the shortcut is empty");
  Shortcut shortcut;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = text.find('+', start);
    const bool last = plus == std::string_view::npos;
    const std::string_view part = trim_blanks(text.substr(start, last ? std::string_view::npos : plus - start));
    // A doubled or trailing "+" yields an empty part, as in "Super++KeyX" or "Super+Alt+".
    if (part.empty()) return fail("the shortcut has an empty part");
    if (last) {
      const auto key = key_of(part);
      if (!key) {
        // A modifier name in the key position, as in "Super+Alt", is reported as a missing key
        // rather than an unknown one.
        if (modifier_bit(part)) return fail("the shortcut has no key");
        return fail("unknown key \"" + std::string(part) + "\"");
      }
      shortcut.key = *key;
      return shortcut;
    }
    const auto bit = modifier_bit(part);
    if (!bit) return fail("unknown modifier \"" + std::string(part) + "\"");
    // Repeats are found by bit, not by name, so different spellings of one modifier are refused
    // too.
    if (shortcut.modifiers & *bit) return fail("a modifier appears twice");
    shortcut.modifiers |= *bit;
    start = plus + 1;
  }
}

// Two texts that both fail to parse compare unequal, even when the texts are identical.
bool same_shortcut(std::string_view a, std::string_view b) {
  const auto first = parse_shortcut(a);
  const auto second = parse_shortcut(b);
  return first && second && *first == *second;
}

}  // namespace tavo
