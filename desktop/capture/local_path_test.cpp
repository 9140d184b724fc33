/*
 * Checks is_local_path on a table of paths: local absolute paths, shares, paths at or under /net
 * or /network in any letter case, dot components and malformed drive-letter paths.
 */
#include "desktop/capture/local_path.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

TEST(LocalPath, LocalAndRemotePathsAreToldApart) {
  struct Case {
    const char* path;
    bool local;
  };
  // "/networks" and "/nets" show that the prefix must end at a separator or at the end of the
  // path. "C:" and "C:x" fail because a separator must follow the colon.
  const Case cases[] = {
      {"/Users/a/b.png", true},
      {"/", true},
      {"/networks/x", true},   // only /network itself and what lies under it
      {"/nets", true},
      {"/Users//a", true},     // doubled separators later on are allowed
      {"C:\\x", true},
      {"c:/x", true},
      {"/Users/é/ß.png", true},
      {"//server/x", false},
      {"/\\server\\x", false},
      {"/NET/host", false},
      {"/net", false},
      {"/Network", false},
      {"/network/Servers/x", false},
      {"/a/../b", false},
      {"/a/./b", false},
      {"/a/b/..", false},
      {"C:\\a\\..\\b", false},
      {"C:", false},
      {"C:x", false},
      {"1:/x", false},
      {"relative/path", false},
      {"x", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_local_path(c.path), c.local) << c.path;
}

}  // namespace
}  // namespace tavo
