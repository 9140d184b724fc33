/*
 * Checks that an exception escaping a detached body ends the process through panic. The
 * exception's text goes to the error stream, and the panic hook's log line and "crashed" marker
 * appear in the given folder.
 */
#include "desktop/app/run_threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

#include "desktop/state/panic_hook.h"
#include "desktop/state/temp_dir_for_tests.h"

namespace tavo {
namespace {

using test_support::read_file;
using test_support::TempDir;

TEST(BackgroundThreadDeathTest, ABodyThatThrowsPanicsWithTheExceptionsText) {
  TempDir dir;
  // The child sleeps forever after starting the thread, so only the panic can end it; the death
  // matcher looks for "list too long" in its error output.
  EXPECT_DEATH(
      {
        install_panic_hook(dir.path());
        auto threads = std::make_shared<BackgroundThreads>();
        start_detached(threads, [] { throw std::length_error("list too long"); });
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
      },
      "list too long");
  // Read in the parent after the child died: the log line names the source location of the panic
  // call in run_threads.cpp.
  const std::string log = read_file(dir / "tavo.log");
  EXPECT_NE(log.find(" panic at "), std::string::npos) << log;
  EXPECT_NE(log.find("run_threads.cpp:"), std::string::npos) << log;
  EXPECT_NE(log.find(": list too long\n"), std::string::npos) << log;
  EXPECT_TRUE(std::filesystem::exists(dir / "crashed"));
}

}  // namespace
}  // namespace tavo
