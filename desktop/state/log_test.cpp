#include "desktop/state/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "desktop/state/temp_dir_for_tests.h"

namespace tavo {
namespace {

using test_support::TempDir;
using test_support::read_file;
using test_support::write_file;
namespace fs = std::filesystem;

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

const std::regex kLine(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} .*)");

TEST(SanitizeLogText, ReplacesControlsAndEmailLikeWords) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"a\tb\nc\rd", "a b c d"},
      {"x\x7fy\u0085z\u009f", "x y z "},  // DEL and C1 controls
      {"no\u00a0break", "no\u00a0break"},  // U+00A0 is the first character kept
      {"mail bob@example.com now", "mail [email] now"},
      {"bob%40example.com", "[email]"},
      {"@example.com", "@example.com"},  // nothing before the at sign
      {"%40example.com", "%40example.com"},
      {"bob@localhost", "bob@localhost"},  // no full stop after the at sign
      {"a.b@host", "a.b@host"},            // the full stop must follow the at sign
      {"<bob@example.com>", "<[email]>"},
      {"to:bob@example.com", "to:[email]"},
      {"write bob@example.com.", "write [email]"},  // a trailing full stop is part of the word
      {"\u043f\u0451\u0442\u0440@\u043f\u0440\u0438\u043c\u0435\u0440.\u0440\u0444", "[email]"},
      {"o'brien+tag@mail.example.org, x", "[email], x"},
      {"50% off, 3+4", "50% off, 3+4"},
      {"a/b@c.d", "a/[email]"},  // a slash separates
      {"bad \xff byte", "bad \uFFFD byte"},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize_log_text(c.in), c.out) << c.in;
}

TEST(SanitizeLogText, CutsAtFiveHundredCharactersAfterReplacing) {
  const std::string five_hundred = repeat("\u00e9", 500);  // two bytes each
  EXPECT_EQ(sanitize_log_text(five_hundred), five_hundred);

  const std::string long_text = repeat("a", 499) + "\u00e9\u00fc";
  EXPECT_EQ(sanitize_log_text(long_text), repeat("a", 499) + "\u00e9\u2026");

  // 513 characters as given, 500 once the address became "[email]".
  const std::string shrinks = repeat("x", 492) + " longname@example.com";
  EXPECT_EQ(sanitize_log_text(shrinks), repeat("x", 492) + " [email]");

  // A control character counts as one blank.
  EXPECT_EQ(sanitize_log_text(repeat("\n", 501)), repeat(" ", 500) + "\u2026");
}

TEST(FormatLogTime, GivesUtcDateAndTime) {
  EXPECT_EQ(format_log_time(0), "1970-01-01 00:00:00");
  EXPECT_EQ(format_log_time(951'782'400'000), "2000-02-29 00:00:00");
  EXPECT_EQ(format_log_time(-1), "1969-12-31 23:59:59");
  EXPECT_EQ(format_log_time(253'402'300'800'000), "10000-01-01 00:00:00");
  EXPECT_EQ(format_log_time(1'700'000'000'999), "2023-11-14 22:13:20");
  EXPECT_EQ(format_log_time(-62'135'596'800'000), "0001-01-01 00:00:00");
  EXPECT_EQ(format_log_time(std::numeric_limits<std::int64_t>::max()), "292278994-08-17 07:12:55");
  EXPECT_EQ(format_log_time(std::numeric_limits<std::int64_t>::min()), "-292275055-05-16 16:47:04");
}

TEST(AppendLog, WritesOneSanitisedTimeStampedLine) {
  TempDir dir;
  const fs::path folder = dir / "deep" / "logs";  // created on demand
  append_log(folder, "first\nline bob@example.com");
  append_log(folder, "");
  const auto lines = lines_of(read_file(folder / "tavo.log"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines[0], kLine)) << lines[0];
  EXPECT_EQ(lines[0].substr(19), " first line [email]");
  EXPECT_EQ(lines[1].size(), 20u);  // the time and a blank
  EXPECT_EQ(read_file(folder / "tavo.log").back(), '\n');
}

TEST(AppendLog, RotatesOnlyFromExactlyHalfAMebibyte) {
  TempDir dir;
  const fs::path log = dir / "tavo.log";
  const fs::path old = dir / "tavo.old.log";

  write_file(log, std::string(kLogRotateBytes - 1, 'a'));
  append_log(dir.path(), "still appended");
  EXPECT_FALSE(fs::exists(old));
  const std::uintmax_t grown = fs::file_size(log);
  EXPECT_GT(grown, kLogRotateBytes);

  write_file(old, "an older generation");
  append_log(dir.path(), "starts a new file");
  EXPECT_EQ(fs::file_size(old), grown);  // replaced by the full log
  const auto lines = lines_of(read_file(log));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(20), "starts a new file");
}

TEST(AppendLog, AnUnwritableFolderLosesTheLineQuietly) {
  TempDir dir;
  write_file(dir / "file", "x");
  append_log(dir / "file" / "logs", "lost");  // parent is a regular file
  EXPECT_FALSE(fs::exists(dir / "file" / "logs"));

  fs::create_directory(dir / "tavo.log");  // the log itself cannot be opened
  append_log(dir.path(), "lost too");
  EXPECT_TRUE(fs::is_directory(dir / "tavo.log"));
}

TEST(AppendLog, LinesOfManyThreadsNeverInterleaveNorGetLost) {
  TempDir dir;
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) append_log(dir.path(), "thread " + std::to_string(t) + " " + repeat("z", 300));
    });
  }
  for (auto& th : threads) th.join();
  // About 530 KB in all: the file is rotated once on the way.
  EXPECT_TRUE(fs::exists(dir / "tavo.old.log"));
  const auto lines = lines_of(read_file(dir / "tavo.old.log") + read_file(dir / "tavo.log"));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  const std::regex whole(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} thread \d z{300})");
  for (const auto& line : lines) ASSERT_TRUE(std::regex_match(line, whole)) << line;
}

// The log folder is process-wide and set once, so these run in a child.
TEST(LogMessageDeathTest, GoesToStandardErrorAndOnceSetToTheFolder) {
  TempDir dir;
  EXPECT_EXIT(
      {
        log_message("before a\tfolder");  // standard error only
        if (fs::exists(dir / "tavo.log")) std::_Exit(2);
        if (!set_log_folder(dir.path())) std::_Exit(3);
        if (set_log_folder(dir / "other")) std::_Exit(4);  // the first stays
        if (log_folder() != dir.path()) std::_Exit(5);
        log_message("after bob@example.com");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "tavo: before a folder\ntavo: after \\[email\\]\n");
  const auto lines = lines_of(read_file(dir / "tavo.log"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(20), "after [email]");  // sanitised again by append_log
  EXPECT_FALSE(fs::exists(dir / "other"));
}

}  // namespace
}  // namespace tavo
