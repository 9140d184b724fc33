/*
 * Runs a table of raw URL strings through parse_navigation_url and is_app_url, checking the
 * allowed result for each case, then checks that new windows are refused.
 */
#include "desktop/ui/navigation.h"

#include <gtest/gtest.h>

#include "desktop/platform/standin/standin_windows.h"

namespace tavo {
namespace {

TEST(Navigation, OnlyThePagesOfTheProgramsOwnOrigin) {
  struct Case {
    std::string_view url;
    bool allowed;
  };
  // The upper-case case expects the parser to lower-case scheme and host; the userinfo case
  // expects the host after "@" to be the one checked.
  const Case cases[] = {
      {"http://tavo.localhost/settings.html#general", true},
      {"http://tavo.localhost/index.html", true},
      {"HTTP://TAVO.localhost/viewer.html", true},
      {"https://tavo.localhost/", true},
      {"tavo://localhost/guard.html", true},
      {"http://tavo.localhost:8080/index.html", false},
      {"http://tavo.localhost:80/", false},
      {"tavo://localhost:1/x", false},
      {"tavo://tavo.localhost/x", false},
      {"http://localhost/index.html", false},
      {"https://example.com/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"//tavo.localhost/", false},
      {"clipimage://localhost/1", false},
      {"http://evil.com@tavo.localhost/", true},
      {"http://tavo.localhost.evil.com/", false},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_navigation_url(c.url);
    // A string the parser rejects counts as refused, and the failing URL is printed with the
    // failure.
    EXPECT_EQ(parsed && is_app_url(*parsed), c.allowed) << c.url;
  }
  EXPECT_FALSE(deny_new_window("http://tavo.localhost/index.html"));
}

}  // namespace
}  // namespace tavo
