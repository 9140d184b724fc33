/*
 * Tests the log tail, the report text and the two diagnostics commands. The tail tests write files
 * into a temporary directory and check line order, the 200-line limit, cutting at quotes, removal
 * of '\r', masking of addresses, repair of invalid UTF-8 and truncation of long lines. The report
 * test pins the exact format. The fixture tests run copy_diagnostics and reveal_log against the
 * fixture's pasteboard and a recording reveal hook, then call each command through the dispatcher.
 */
#include "desktop/commands/diagnostics_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/commands/command_fixture_for_tests.h"
#include "desktop/platform/pasteboard.h"
#include "desktop/state/log.h"
#include "desktop/state/temp_dir_for_tests.h"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using test_support::CommandFixture;
using test_support::TempDir;
using test_support::write_file;

// Builds count lines from the prefix and the numbers from..from+count-1, each ending in a line
// feed. For example, numbered("old ", 0, 3) gives "old 0\nold 1\nold 2\n".
std::string numbered(std::string_view prefix, int from, int count) {
  std::string out;
  for (int i = from; i < from + count; ++i) out += std::string(prefix) + std::to_string(i) + "\n";
  return out;
}

TEST(DiagnosticsLogTail, KeepsTheLastTwoHundredLinesOfBothFilesOldFirst) {
  TempDir dir;
  // 150 old lines plus 100 new lines make 250, so the first 50 old lines fall off. The tail starts
  // at "old 50", and the old lines fill indices 0 to 99.
  write_file(dir / "tavo.old.log", numbered("old ", 0, 150));
  write_file(dir / "tavo.log", numbered("new ", 0, 100));
  const auto tail = diagnostics_log_tail(dir.path());
  ASSERT_EQ(tail.size(), 200u);
  EXPECT_EQ(tail.front(), "old 50");
  EXPECT_EQ(tail[99], "old 149");
  EXPECT_EQ(tail[100], "new 0");
  EXPECT_EQ(tail.back(), "new 99");

  // A folder that does not exist reads as two missing files.
  EXPECT_TRUE(diagnostics_log_tail(dir / "missing").empty());
  EXPECT_TRUE(diagnostics_log_tail(std::nullopt).empty());
}

TEST(DiagnosticsLogTail, LinesAreCutBeforeQuotesAndSanitised) {
  TempDir dir;
  const std::string long_line(600, 'x');
  write_file(dir / "tavo.log",
             "2026-01-02 03:04:05 could not paste   \"secret clip text\" into app\r\n"
             "'starts with a quote\n"
             "mail from ana@example.com failed\n"
             "apostrophe cut here's the rest\n"
             "backquote `cmd`\n"
             "bad \xff byte\n" +
                 long_line + "\n"
             "no final line feed");
  const auto tail = diagnostics_log_tail(dir.path());
  // In order: the first line loses its trailing spaces along with the quote, a line that starts
  // with a quote becomes empty, the address is masked, a 0xFF byte becomes the three bytes of
  // U+FFFD, the 600-character line is cut to 500 plus an ellipsis, and the last line needs no line
  // feed.
  EXPECT_EQ(tail, (std::vector<std::string>{"2026-01-02 03:04:05 could not paste", "", "mail from [email] failed",
                                            "apostrophe cut here", "backquote", "bad \xEF\xBF\xBD byte",
                                            std::string(500, 'x') + "\u2026", "no final line feed"}));
}

TEST(DiagnosticsReport, StatesEachFactOnItsLineAndEndsWithTheLogHeader) {
  DiagnosticsFacts facts;
  facts.product_name = "Tavo";
  facts.version = "1.3.2-beta.1+7";
  facts.system = OsVersion{15, 4, 1};
  facts.accessibility = true;
  facts.capture_paused = true;
  facts.now_ms = 1'797'313'590'000;  // 2026-12-15 05:46:30 UTC
  EXPECT_EQ(diagnostics_report(facts),
            "Tavo 1.3.2-beta.1+7\n"
            "System: macos 15.4.1 x86_64\n"
            "Permissions: accessibility granted, input monitoring missing\n"
            "Capture: paused, fast append off\n"
            "Created: 2026-12-15 05:46:30 UTC\n"
            "\n"
            "Log (last 200 lines):\n");
  facts.log_tail = {"a", ""};
  // An empty log line still gets its own line feed.
  EXPECT_TRUE(diagnostics_report(facts).ends_with("Log (last 200 lines):\na\n\n"));
}

class DiagnosticsCommandsTest : public CommandFixture {
 protected:
  void reveal_into(std::vector<fs::path>& revealed) {
    app_.hooks.reveal_file = [&revealed](const fs::path& p) { revealed.push_back(p); };
    // The command app holds a copy of app_, so after the hook is set it needs a fresh UI handle.
    command_app_.ui = std::make_shared<const UiApp>(app_);
  }
  TempDir logs_;
};

TEST_F(DiagnosticsCommandsTest, TheCopiedReportHoldsNoClipTextNoAddressAndIsNotCaptured) {
  write_file(logs_ / "tavo.log",
             "2026-01-02 03:04:05 could not paste \"my bank PIN 4321\" to ana@example.com\n"
             "2026-01-02 03:04:06 sent report for bob@example.org\n");
  // Only accessibility is granted, so input monitoring keeps its default and reads as missing.
  s_.permissions->set_accessibility(true);
  copy_diagnostics(command_app_, logs_.path());

  const auto text = s_.pasteboard->string_for_type(kPasteboardString);
  ASSERT_TRUE(text.has_value());
  // The quoted PIN is cut away and both addresses are masked, so neither the text nor any '@'
  // reaches the pasteboard.
  EXPECT_EQ(text->find("PIN"), std::string::npos);
  EXPECT_EQ(text->find('@'), std::string::npos);
  EXPECT_NE(text->find("Permissions: accessibility granted, input monitoring missing\n"), std::string::npos);
  EXPECT_NE(text->find("Capture: running, fast append on\n"), std::string::npos);
  EXPECT_TRUE(text->ends_with("Log (last 200 lines):\n2026-01-02 03:04:05 could not paste\n"
                              "2026-01-02 03:04:06 sent report for [email]\n"))
      << *text;
  EXPECT_TRUE(text->starts_with("Tavo " + app_.context->version + "\nSystem: macos "));
  // Plain text only, and marked as the program's own write for the watcher.
  EXPECT_EQ(s_.pasteboard->types(), std::vector<std::string>{std::string(kPasteboardString)});
  // Equal counts show that write_pasteboard recorded this write as the program's own.
  EXPECT_EQ(state_->own_write_count.load(), s_.pasteboard->change_count());

  // Through the dispatcher, the command answers JSON null.
  EXPECT_EQ(ok("copy_diagnostics", {}), nullptr);
}

TEST_F(DiagnosticsCommandsTest, OpenLogFolderRevealsTheLogOrItsFolder) {
  std::vector<fs::path> revealed;
  reveal_into(revealed);
  reveal_log(command_app_, std::nullopt);
  EXPECT_TRUE(revealed.empty());

  // There is no log file yet, so the folder itself is revealed.
  reveal_log(command_app_, logs_.path());  // rotated away, nothing written since
  write_file(logs_ / "tavo.log", "line\n");
  reveal_log(command_app_, logs_.path());
  // Canonical paths are compared because reveal_log canonicalises its path. This matters where the
  // temporary directory sits behind a symbolic link.
  EXPECT_EQ(revealed, (std::vector<fs::path>{fs::canonical(logs_.path()), fs::canonical(logs_ / "tavo.log")}));

  // For a missing folder canonical fails, so nothing is revealed.
  reveal_log(command_app_, logs_ / "gone");  // cannot be resolved: ignored
  EXPECT_EQ(revealed.size(), 2u);
  EXPECT_EQ(ok("open_log_folder", {}), nullptr);
}

}  // namespace
}  // namespace tavo
