#include "desktop/platform/standin/pasteboard_controls.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

using json = nlohmann::ordered_json;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(PasteboardControls, ItemsCarryAnyTypesInTheirOrderWithTextOrBase64Data) {
  const auto items = pasteboard_items_from(json::parse(R"({"items":[
      {"public.utf8-plain-text":"hunter2","org.nspasteboard.ConcealedType":"","org.nspasteboard.TransientType":""},
      {"public.png":{"base64":"iVBORw=="}}]})"));
  // Printing the error makes a refused parse show why.
  ASSERT_TRUE(items) << items.error();
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[0].entries,
            (std::vector<std::pair<std::string, Bytes>>{{"public.utf8-plain-text", bytes_of("hunter2")},
                                                        {"org.nspasteboard.ConcealedType", {}},
                                                        {"org.nspasteboard.TransientType", {}}}));
  // Only the decoded bytes of the base64 entry are checked here; the dump below checks that they
  // come back as the same base64.
  EXPECT_EQ((*items)[1].entries[0].second, (Bytes{0x89, 'P', 'N', 'G'}));
  // Read back in the same form; bytes that are not UTF-8 as base64.
  EXPECT_EQ(pasteboard_items_to_json(*items).dump(),
            R"([{"public.utf8-plain-text":"hunter2","org.nspasteboard.ConcealedType":"","org.nspasteboard.TransientType":""},)"
            R"({"public.png":{"base64":"iVBORw=="}}])");

  // In order: no "items", "items" not a list, an item not an object, a type with an empty name,
  // data that is a number, base64 that does not decode, and a base64 object with another key.
  for (const char* bad : {R"({})", R"({"items":{}})", R"({"items":["text"]})", R"({"items":[{"":"x"}]})",
                          R"({"items":[{"public.png":7}]})", R"({"items":[{"public.png":{"base64":"@@"}}]})",
                          R"({"items":[{"public.png":{"base64":"AA==","more":1}}]})"}) {
    EXPECT_FALSE(pasteboard_items_from(json::parse(bad))) << bad;
  }
}

TEST(PasteboardControls, TheDriverCopiesAsAnotherApplicationAndReadsThePasteboard) {
  StandinPlatform standin = make_standin_platform();
  auto windows = std::make_shared<StandinWindowService>(standin.recorder, standin.main_loop, "http://tavo.localhost/");
  StandinShell shell(StandinShellOptions{standin.recorder, standin.main_loop, windows, -1, false});
  add_pasteboard_controls(shell, standin);

  shell.handle_control(json::parse(R"({"op":"pasteboard.copy","items":[{"public.utf8-plain-text":"pw",
      "org.nspasteboard.ConcealedType":""}]})"));
  // Drains whatever the control left on the main loop before the pasteboard is checked.
  standin.main_loop->run_pending();
  EXPECT_EQ(standin.pasteboard->current_change_count(), 1);
  EXPECT_EQ(standin.pasteboard->string_for_type("org.nspasteboard.ConcealedType"), "");
  EXPECT_EQ(standin.recorder->count("pasteboard.other_app_copy"), 1u);

  // The clear is itself the second change, so a count of 2 after the refused copy shows that the
  // copy added none.
  standin.pasteboard->clear();
  shell.handle_control(json::parse(R"({"op":"pasteboard.copy","items":[{"public.png":7}]})"));
  standin.main_loop->run_pending();
  EXPECT_EQ(standin.pasteboard->current_change_count(), 2) << "a refused copy changes nothing";
}

}  // namespace
}  // namespace tavo
