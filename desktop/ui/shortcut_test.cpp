/*
 * Table tests of parse_shortcut. Accepted texts are checked against their expected modifier bits
 * and key, and refused texts against their exact error message. A round trip feeds shortcut_text's
 * output back through the parser for every key and modifier mask. same_shortcut is checked to
 * require that both sides parse.
 */
#include "desktop/ui/shortcut.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

// One accepted text with the modifier mask and key it has to produce.
struct ParseCase {
  std::string_view text;
  std::uint8_t modifiers;
  Key key;
};

TEST(Shortcut, ReadsModifiersInAnyOrderAndCaseAndEveryKeyForm) {
  const ParseCase cases[] = {
      {"Super+Alt+KeyX", kModSuper | kModAlt, Key::KeyX},
      {"Alt+Super+KeyX", kModSuper | kModAlt, Key::KeyX},
      {"Super+Alt+Shift+KeyX", kModSuper | kModAlt | kModShift, Key::KeyX},
      {"Shift+Super+Alt+KeyX", kModSuper | kModAlt | kModShift, Key::KeyX},
      {"Control+Alt+Shift+Super+KeyV", kModAll, Key::KeyV},
      {"ctrl+option+cmd+keyv", kModControl | kModAlt | kModSuper, Key::KeyV},
      {"CmdOrCtrl+,", kModSuper, Key::Comma},
      {"CommandOrControl+Digit1", kModSuper, Key::Digit1},
      {" Super + Alt + F12 ", kModSuper | kModAlt, Key::F12},
      {"Super+x", kModSuper, Key::KeyX},
      {"Super+7", kModSuper, Key::Digit7},
      {"Alt+`", kModAlt, Key::Backquote},
      {"Alt+\\", kModAlt, Key::Backslash},
      {"Control+Space", kModControl, Key::Space},
      {"Control+ArrowRight", kModControl, Key::ArrowRight},
      {"F24", 0, Key::F24},
  };
  for (const auto& c : cases) {
    // The trace puts the case's text into any failure message from the loop body.
    SCOPED_TRACE(c.text);
    const auto parsed = parse_shortcut(c.text);
    // ASSERT ends the test before a missing result is read; the error message is only streamed
    // when the assertion fails.
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    EXPECT_EQ(parsed->modifiers, c.modifiers);
    EXPECT_EQ(parsed->key, c.key);
  }
}

TEST(Shortcut, RefusesTextsThatAreNotAShortcut) {
  // "KeyX+Super" fails on its first part, which is not a modifier. "Escape" is not among the
  // accepted key names, and "KeyÄ" and "é" are multi-byte texts rather than single characters.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "the shortcut is empty"},
      {"   ", "the shortcut is empty"},
      {"Super+Alt", "the shortcut has no key"},
      {"Super+Alt+", "the shortcut has an empty part"},
      {"Super++KeyX", "the shortcut has an empty part"},
      {"+", "the shortcut has an empty part"},
      {"Super+Super+KeyX", "a modifier appears twice"},
      {"Super+Cmd+KeyX", "a modifier appears twice"},
      {"Hyper+KeyX", "unknown modifier \"Hyper\""},
      {"KeyX+Super", "unknown modifier \"KeyX\""},
      {"Super+KeyÄ", "unknown key \"KeyÄ\""},
      {"Super+Escape", "unknown key \"Escape\""},
      {"Super+é", "unknown key \"é\""},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    const auto parsed = parse_shortcut(text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().message, message);
  }
}

TEST(Shortcut, CanonicalTextReadsBackToTheSameShortcut) {
  // Every key index is paired with every mask from 0 to kModAll, and the comparison uses id() of
  // the original and the reparsed shortcut.
  for (std::size_t k = 0; k < kKeyCodeNames.size(); ++k) {
    for (std::uint8_t mods = 0; mods <= kModAll; ++mods) {
      const Shortcut s{mods, static_cast<Key>(k)};
      const auto back = parse_shortcut(shortcut_text(s));
      ASSERT_TRUE(back.has_value()) << shortcut_text(s);
      EXPECT_EQ(back->id(), s.id());
    }
  }
  // The canonical text lists modifiers as Alt, Shift, Super, whatever the order of the bits given.
  EXPECT_EQ(shortcut_text({kModSuper | kModAlt | kModShift, Key::KeyX}), "Alt+Shift+Super+KeyX");
}

TEST(Shortcut, SameShortcutNeedsBothToParseAndMatch) {
  // Aliases and a single-letter key equal the spelled-out form.
  EXPECT_TRUE(same_shortcut("Super+Alt+KeyX", "alt+cmd+x"));
  EXPECT_FALSE(same_shortcut("Super+Alt+KeyX", "Super+Alt+Shift+KeyX"));
  EXPECT_FALSE(same_shortcut("Super+Bogus", "Super+Bogus"));  // equal texts that do not parse
}

}  // namespace
}  // namespace tavo
