/*
 * Tests write_pasteboard against the watcher fixture: what one write puts on the pasteboard, the
 * own-write count it leaves in the shared state, and how the watcher's next step treats the
 * result. Two tests wrap the pasteboard in HookedPasteboard, whose on_call runs for each operation
 * passed through it, to look at or change things at the moment each type is set. The watcher skips
 * a change only when the own count equals the pasteboard's change count, so another app's copy
 * that moves the count past it is captured.
 */
#include "desktop/capture/pasteboard_writer.h"

#include <gtest/gtest.h>

#include "desktop/capture/testing/watcher_fixture.h"

namespace tavo {
namespace {

using testing::HookedPasteboard;
using testing::WatcherTest;

// Copies the characters one by one into Bytes, so the expected entries compare byte for byte with
// what the pasteboard holds.
Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

using PasteboardWriter = WatcherTest;

TEST_F(PasteboardWriter, WritesStringFormatsAndMarkerInOrderAndTheWatcherSkipsIt) {
  copy_text("from another app");
  // The earlier copy_text gives the pasteboard content that this write must replace, not add to.
  write_pasteboard(*state_, *s_.pasteboard, "secret text",
                   ClipFormats{bytes_of("<b>secret</b>"), bytes_of("{\\rtf1 secret}")}, /*concealed=*/true);

  const auto items = s_.pasteboard->items();
  ASSERT_EQ(items.size(), 1u);
  const std::vector<std::pair<std::string, Bytes>> expected = {
      {std::string(kPasteboardString), bytes_of("secret text")},
      {std::string(kPasteboardHtml), bytes_of("<b>secret</b>")},
      {std::string(kPasteboardRtf), bytes_of("{\\rtf1 secret}")},
      {"org.nspasteboard.ConcealedType", Bytes{}},
  };
  EXPECT_EQ(items[0].entries, expected);
  // The own count is exactly the change count the write left behind, which is what lets the next
  // step recognise it.
  EXPECT_EQ(state_->own_write_count.load(), s_.pasteboard->current_change_count());

  // The change is recognised as the program's own, so no clip is stored and the last capture stays
  // empty.
  EXPECT_EQ(step(), WatchStep::OwnWrite);
  EXPECT_TRUE(clips().empty());
  EXPECT_EQ(last_capture().state, LastCapture::kNone);
}

TEST_F(PasteboardWriter, OnlyTheGivenFormatsAreWrittenAndAnEmptyTextStillReplacesTheContent) {
  write_pasteboard(*state_, *s_.pasteboard, "plain", ClipFormats{std::nullopt, bytes_of("{\\rtf1 x}")});
  auto types = s_.pasteboard->types();
  EXPECT_EQ(types, (std::vector<std::string>{std::string(kPasteboardString), std::string(kPasteboardRtf)}));

  const std::int64_t before = s_.pasteboard->current_change_count();
  write_pasteboard(*state_, *s_.pasteboard, "");
  // One write is one change even with only a string entry; an empty string still replaces the
  // earlier types.
  EXPECT_EQ(s_.pasteboard->current_change_count(), before + 1);
  EXPECT_EQ(s_.pasteboard->string_for_type(kPasteboardString), "");
  EXPECT_EQ(s_.pasteboard->types(), (std::vector<std::string>{std::string(kPasteboardString)}));
  EXPECT_EQ(state_->own_write_count.load(), before + 1);
}

TEST_F(PasteboardWriter, TheOwnCountIsKnownBeforeAnyTypeIsWritten) {
  auto hooked = std::make_shared<HookedPasteboard>(s_.pasteboard);
  std::vector<std::int64_t> seen;
  // The lambda runs before each forwarded operation, so it sees the state a watcher step would see
  // partway through the write.
  hooked->on_call = [&](std::string_view op, std::string_view) {
    // What a watcher step at this moment would compare.
    if (op.starts_with("set_")) seen.push_back(state_->own_write_count.load() - s_.pasteboard->current_change_count());
  };
  write_pasteboard(*state_, *hooked, "text", ClipFormats{bytes_of("<i>x</i>"), std::nullopt}, true);
  // Three set_ operations, one per entry written (text, HTML and the concealed marker), each
  // already seeing a difference of zero.
  EXPECT_EQ(seen, (std::vector<std::int64_t>{0, 0, 0}));
}

TEST_F(PasteboardWriter, AnotherAppsCopyDuringTheWriteIsStillRecorded) {
  auto hooked = std::make_shared<HookedPasteboard>(s_.pasteboard);
  hooked->on_call = [&](std::string_view op, std::string_view type) {
    // Simulates another app copying while the HTML entry is being set, which advances the change
    // count past the own count.
    if (op == "set_data" && type == kPasteboardHtml) copy_text("copied meanwhile");
  };
  write_pasteboard(*state_, *hooked, "mine", ClipFormats{bytes_of("<i>mine</i>"), std::nullopt});
  // The counts now differ, so the watcher treats the pasteboard as changed by someone else.
  EXPECT_NE(state_->own_write_count.load(), s_.pasteboard->current_change_count());

  EXPECT_EQ(step(), WatchStep::Captured);
  const auto all = clips();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].text, "copied meanwhile");
}

}  // namespace
}  // namespace tavo
