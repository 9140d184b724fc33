/*
 * Checks the in-memory pasteboard through its interface and the test hooks. It covers which calls
 * move the change count and how types and per-item strings are listed. It also shows that a
 * writer's clear-then-set sequence ends as one item, that injected failures leave the content as
 * it was, and that counts add up across concurrent threads.
 */
#include "desktop/platform/standin/memory_pasteboard.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tavo {
namespace {

// Views a string's bytes without copying; the view is good only while those characters live.
ByteView as_view(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

class PasteboardTest : public ::testing::Test {
 protected:
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  MemoryPasteboard pb_{recorder_};
};

TEST_F(PasteboardTest, ACopyInAnotherApplicationMovesTheCountByOne) {
  const auto before = pb_.change_count();
  // A copy moves the count on by one from wherever it was, from 0 to 1 on a new pasteboard.
  EXPECT_EQ(pb_.copy_text_from_other_app("hello"), before + 1);
  EXPECT_EQ(pb_.change_count(), before + 1);
  EXPECT_EQ(pb_.string_for_type(kPasteboardString), "hello");
  EXPECT_EQ(pb_.types(), (std::vector<std::string>{std::string(kPasteboardString)}));
}

// The writer's sequence: clear, string, HTML, RTF, marker, then the count.
TEST_F(PasteboardTest, AWriteAfterClearingMovesTheCountOnceAndOffersEveryType) {
  pb_.copy_text_from_other_app("old");
  const auto cleared = pb_.clear();
  EXPECT_TRUE(pb_.set_string(kPasteboardString, "text"));
  EXPECT_TRUE(pb_.set_data(kPasteboardHtml, as_view("<b>text</b>")));
  EXPECT_TRUE(pb_.set_data(kPasteboardRtf, as_view("{\\rtf1 text}")));
  EXPECT_TRUE(pb_.set_string(kPasteboardConcealed, ""));
  // set_string and set_data leave the count alone, so it stays the one clear answered.
  EXPECT_EQ(pb_.change_count(), cleared);
  EXPECT_EQ(pb_.types(), (std::vector<std::string>{std::string(kPasteboardString), std::string(kPasteboardHtml),
                                                   std::string(kPasteboardRtf), std::string(kPasteboardConcealed)}));
  // An empty string still counts as present and reads back as empty, unlike a missing type.
  EXPECT_EQ(pb_.string_for_type(kPasteboardConcealed), "");
  // All four entries share the one item put created after clear emptied the list.
  EXPECT_EQ(pb_.items().size(), 1u);
  // items() above is not recorded, while change_count, types and string_for_type are, each in call
  // order.
  EXPECT_EQ(recorder_->ops("pasteboard."),
            (std::vector<std::string>{"pasteboard.other_app_copy", "pasteboard.clear", "pasteboard.set_string",
                                      "pasteboard.set_data", "pasteboard.set_data", "pasteboard.set_string",
                                      "pasteboard.change_count", "pasteboard.types", "pasteboard.string_for_type"}));
}

TEST_F(PasteboardTest, ClearingLeavesNothingToRead) {
  pb_.copy_text_from_other_app("secret");
  pb_.clear();
  EXPECT_EQ(pb_.string_for_type(kPasteboardString), std::nullopt);
  // An empty pasteboard is not a failure, so it lists no types as an empty list rather than
  // nullopt.
  EXPECT_EQ(pb_.types(), std::vector<std::string>{});
  EXPECT_TRUE(pb_.item_strings(kPasteboardFileUrl).empty());
}

TEST_F(PasteboardTest, FilesAreOneItemEachAndReadItemByItem) {
  pb_.copy_from_other_app({make_item({{kPasteboardFileUrl, "file:///a.png"}, {"com.apple.icns", "I"}}),
                           make_item({{kPasteboardString, "b"}}),
                           make_item({{kPasteboardFileUrl, "file:///c.txt"}})});
  EXPECT_EQ(pb_.item_strings(kPasteboardFileUrl),
            (std::vector<std::optional<std::string>>{"file:///a.png", std::nullopt, "file:///c.txt"}));
  // Types come in first-seen order: both entries of the first item, then the second item's string;
  // the third item's file URL is not repeated.
  EXPECT_EQ(pb_.types(), (std::vector<std::string>{std::string(kPasteboardFileUrl), "com.apple.icns",
                                                   std::string(kPasteboardString)}));
  EXPECT_EQ(pb_.string_for_type(kPasteboardFileUrl), "file:///a.png");  // the first item that has it

  const auto count = pb_.clear();
  EXPECT_TRUE(pb_.write_items({make_item({{kPasteboardFileUrl, "file:///x"}}),
                               make_item({{kPasteboardFileUrl, "file:///y"}})}));
  // write_items does not move the count either; only clear did.
  EXPECT_EQ(pb_.change_count(), count);
  EXPECT_EQ(pb_.item_strings(kPasteboardFileUrl), (std::vector<std::optional<std::string>>{"file:///x", "file:///y"}));
}

TEST_F(PasteboardTest, InjectedFailuresAnswerWhatTheSystemWouldGiveOnFailure) {
  pb_.copy_from_other_app({make_item({{kPasteboardString, "t"}, {kPasteboardPng, "p"}})});
  for (const char* op : {"pasteboard.types", "pasteboard.string_for_type", "pasteboard.data_for_type",
                         "pasteboard.item_strings", "pasteboard.set_string", "pasteboard.set_data",
                         "pasteboard.write_items"}) {
    // Every failable operation is armed before any is called, so each call below meets its own
    // failure.
    recorder_->fail(op, 1);
  }
  EXPECT_EQ(pb_.types(), std::nullopt);
  EXPECT_EQ(pb_.string_for_type(kPasteboardString), std::nullopt);
  EXPECT_EQ(pb_.data_for_type(kPasteboardPng), std::nullopt);
  // A failed item_strings is an empty list, which the answer alone cannot tell apart from a
  // pasteboard with no items.
  EXPECT_TRUE(pb_.item_strings(kPasteboardString).empty());
  EXPECT_FALSE(pb_.set_string(kPasteboardString, "new"));
  EXPECT_FALSE(pb_.set_data(kPasteboardHtml, as_view("h")));
  EXPECT_FALSE(pb_.write_items({make_item({{kPasteboardFileUrl, "file:///z"}})}));
  // Nothing failed was written; the next calls work again.
  EXPECT_EQ(pb_.items(), (std::vector<PasteboardItem>{make_item({{kPasteboardString, "t"}, {kPasteboardPng, "p"}})}));
  EXPECT_EQ(pb_.data_for_type(kPasteboardPng), (Bytes{'p'}));
}

TEST_F(PasteboardTest, ConcurrentCopiesAndWritesEachMoveTheCount) {
  const auto start = pb_.current_change_count();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 250; ++i) {
        if (t % 2 == 0) {
          pb_.copy_text_from_other_app("x");
        } else {
          pb_.clear();
          pb_.set_string(kPasteboardString, "y");
          (void)pb_.string_for_type(kPasteboardString);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  // Two threads copy 250 times each and two clear 250 times each, making 1000 steps; the
  // set_string calls and reads between them add nothing.
  EXPECT_EQ(pb_.current_change_count(), start + 1000);
}

}  // namespace
}  // namespace tavo
