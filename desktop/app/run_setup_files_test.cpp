/*
 * Table-tests read_found_version against a running version of 1.2.3, with a fresh temporary folder
 * per case. Also checks that the stored policy falls back to the empty one when the file is
 * missing or malformed, and that it round-trips through serialize_policy.
 */
#include "desktop/app/run_setup_files.h"

#include <gtest/gtest.h>

#include <fstream>

#include "desktop/state/temp_dir_for_tests.h"

namespace tavo {
namespace {

using test_support::TempDir;

// Binary mode keeps NUL bytes and the exact white space of each case.
void write(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

TEST(RunSetupFiles, FoundVersionIsANewerVersionStringOnly) {
  struct Case {
    std::string content;
    std::optional<std::string> found;
  };
  // The std::string(pointer, length) forms keep the NUL byte that a plain literal would end at.
  const Case cases[] = {
      {R"("1.3.0")", "1.3.0"},
      {" \n\"1.2.4\"\t\n", "1.2.4"},
      {R"("1.3.0-beta.1")", "1.3.0-beta.1"},
      {R"("1.2.3")", std::nullopt},         // the running version
      {R"("1.2.0")", std::nullopt},         // older
      {R"("1.2.3-rc.1")", std::nullopt},    // a pre-release of the running one
      {"1.3", std::nullopt},                // a number
      {R"("1.3.0" x)", std::nullopt},       // trailing text
      {R"("1.3.0""1.4.0")", std::nullopt},  // two values
      {std::string("\"1.3.0\"\0junk", 12), std::nullopt},  // a NUL byte, then anything
      {std::string("\"1.3.0\"\0", 8), std::nullopt},
      {R"("not a version")", std::nullopt},
      {"\"1.3.0+" + std::string(35, 'a') + "\"", std::nullopt},                   // 41 bytes
      {"\"1.3.0+" + std::string(34, 'a') + "\"", "1.3.0+" + std::string(34, 'a')},  // 40 bytes
  };
  for (const Case& c : cases) {
    // A new folder per case, so that no file from an earlier case remains.
    TempDir dir;
    write(dir.path() / kFoundVersionFileName, c.content);
    EXPECT_EQ(read_found_version(dir.path(), "1.2.3"), c.found) << c.content;
  }
  // A folder with no file gives nothing; a newer version then still gives nothing when the running
  // version is "dev".
  TempDir empty;
  EXPECT_EQ(read_found_version(empty.path(), "1.2.3"), std::nullopt);
  write(empty.path() / kFoundVersionFileName, R"("9.0.0")");
  EXPECT_EQ(read_found_version(empty.path(), "dev"), std::nullopt);  // running version unparsable
}

TEST(RunSetupFiles, StoredPolicyFallsBackToTheEmptyPolicy) {
  TempDir dir;
  EXPECT_EQ(read_stored_policy(dir.path()), Policy{});
  write(dir.path() / kPolicyFileName, "{not json");
  EXPECT_EQ(read_stored_policy(dir.path()), Policy{});
  const Policy stored{"2.0.0", 1'700'000'000'000, "security fix"};
  write(dir.path() / kPolicyFileName, serialize_policy(stored));
  EXPECT_EQ(read_stored_policy(dir.path()), stored);
}

}  // namespace
}  // namespace tavo
