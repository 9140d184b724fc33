/*
 * Tests the panic log line and the installed hook. before_quote and panic_log_line are called
 * directly. The hook tests are death tests: install and panic run in a child process, whose
 * standard error must match the given pattern, and the parent then reads the log and the crashed
 * marker left in the temporary folder. The cases cover a previous hook to chain to, a log lock
 * held by the panicking thread or by another thread, an uncaught exception on a worker thread, and
 * a log file that cannot be opened.
 */
#include "desktop/state/panic_hook.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "core/panic.h"
#include "desktop/state/log.h"
#include "desktop/state/temp_dir_for_tests.h"
#include "desktop/state/text_util.h"

namespace tavo {
namespace {

using test_support::TempDir;
using test_support::read_file;
namespace fs = std::filesystem;

TEST(BeforeQuote, KeepsThePartBeforeTheFirstQuote) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"", ""},
      {"plain text  \t", "plain text"},
      {"  leading stays", "  leading stays"},
      {"could not open \"/Users/me/x\"", "could not open"},
      {"it's", "it"},
      {"run `rm`", "run"},
      {"\"starts with one", ""},
      {"caf\u00e9\u00a0\u2003'x'", "caf\u00e9"},  // Unicode white space before the cut goes too
  };
  for (const Case& c : cases) {
    const std::string_view got = before_quote(c.in);
    EXPECT_EQ(got, c.out) << c.in;
    // The result must point into the argument's own bytes, so before_quote views a prefix and
    // never copies.
    EXPECT_EQ(got.data(), c.in.data()) << "a prefix of the argument";
  }
}

TEST(PanicLogLine, NamesTheLocationAndCutsTheMessage) {
  const auto here = std::source_location::current();
  const std::string location =
      std::string(here.file_name()) + ":" + std::to_string(here.line()) + ":" + std::to_string(here.column());
  EXPECT_EQ(panic_log_line("lock poisoned for 'secret value'", here),
            "panic at " + location + ": lock poisoned for");
  // A message that starts with a quote keeps only the location and ": ".
  EXPECT_EQ(panic_log_line("\"quoted\" first", here), "panic at " + location + ": ");
  EXPECT_EQ(panic_log_line("no location", std::source_location()), "panic: no location");
}

TEST(PanicHookDeathTest, LogsTheLineLeavesTheMarkerAndCallsThePreviousHook) {
  TempDir dir;
  EXPECT_DEATH(
      {
        set_panic_hook([](std::string_view, const std::source_location&) {
          std::fputs("previous hook ran\n", stderr);
        });
        install_panic_hook(dir.path());
        panic("impossible state for \"bob@example.com\"");
      },
      "previous hook ran");
  const std::string log = read_file(dir / "tavo.log");
  EXPECT_NE(log.find(" panic at "), std::string::npos) << log;
  EXPECT_NE(log.find("panic_hook_test.cpp:"), std::string::npos) << log;
  EXPECT_NE(log.find(": impossible state for\n"), std::string::npos) << log;
  // The address sits inside quotes, so before_quote removes it before sanitising could turn it
  // into "[email]".
  EXPECT_EQ(log.find("example"), std::string::npos) << "the quoted value stays out";
  ASSERT_TRUE(fs::exists(dir / "crashed"));
  EXPECT_EQ(fs::file_size(dir / "crashed"), 0u);
}

TEST(PanicHookDeathTest, DoesNotWaitForeverOnALogLockItsThreadHolds) {
  TempDir dir;
  EXPECT_DEATH(
      {
        install_panic_hook(dir.path());
        const ScopedLogLock held;  // as if the panic came from inside a writer
        panic("broken while logging");
      },
      "broken while logging");
  // The lock owner is this same thread, so append_log_bounded writes without trying the lock and
  // the line still arrives.
  EXPECT_NE(read_file(dir / "tavo.log").find(": broken while logging\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "crashed"));
}

TEST(PanicHookDeathTest, WaitsOnlyBrieflyForALogLockAnotherThreadHolds) {
  TempDir dir;
  EXPECT_DEATH(
      {
        install_panic_hook(dir.path());
        std::atomic<bool> holding = false;
        std::thread([&holding] {
          // This lock is never released, so the panic's wait for it ends after kPanicLogWait and
          // the line is written without the lock.
          const ScopedLogLock held;  // a writer stuck on a hung disk
          holding = true;
          for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
        }).detach();
        while (!holding) std::this_thread::yield();
        panic("stuck writer");
      },
      "stuck writer");
  EXPECT_NE(read_file(dir / "tavo.log").find(": stuck writer\n"), std::string::npos);
}

TEST(PanicHookDeathTest, AnExceptionNothingCaughtOnAnyThreadIsAPanic) {
  TempDir dir;
  EXPECT_DEATH(
      {
        install_panic_hook(dir.path());
        std::thread([] { throw std::runtime_error("worker gave up on 'a.txt'"); }).join();
      },
      "worker gave up");
  const std::string log = read_file(dir / "tavo.log");
  // An exception reaching std::terminate has no source location, so the line takes the "panic: "
  // form, with the text cut at its first quote.
  EXPECT_NE(log.find(" panic: worker gave up on\n"), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(dir / "crashed"));
}

TEST(PanicHookDeathTest, LeavesTheMarkerWhenTheLineCannotBeWritten) {
  TempDir dir;
  // The write of the line fails silently, yet the marker must still appear.
  fs::create_directory(dir / "tavo.log");  // cannot be opened as a file
  EXPECT_DEATH(
      {
        install_panic_hook(dir.path());
        panic("anything");
      },
      "anything");
  EXPECT_TRUE(fs::exists(dir / "crashed"));
  EXPECT_TRUE(fs::is_directory(dir / "tavo.log"));
}

}  // namespace
}  // namespace tavo
