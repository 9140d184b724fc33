#include "desktop/capture/watcher_reading.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace tavo {
namespace {

TEST(FileUrlPath, FileUrlsGiveTheirDecodedPath) {
  struct Case {
    const char* url;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"file:///Users/a/b.png", "/Users/a/b.png"},
      {"file:///Users/a/b%20c.png", "/Users/a/b c.png"},
      {"FILE:///tmp/x", "/tmp/x"},
      {"file://localhost/tmp/x", "/tmp/x"},
      {"file:///Users/a/folder/", "/Users/a/folder"},
      {"file:///", "/"},
      {"file:///tmp/x?query#fragment", "/tmp/x"},
      {"file:///Users/%C3%A9t%C3%A9.txt", "/Users/\xC3\xA9t\xC3\xA9.txt"},
      {"file://host", std::nullopt},          // no path
      {"https://example.com/x", std::nullopt},  // not a file
      {"/tmp/x", std::nullopt},                // not a URL
      {"file:///tmp/%zz", std::nullopt},        // broken escape
      {"file:///tmp/%4", std::nullopt},
      {"file:///tmp/%FF.png", std::nullopt},   // not UTF-8 once decoded
      {"file:///tmp/a%00b", std::nullopt},     // a NUL no file system call takes
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(file_url_path(c.url), c.path) << c.url;
}

TEST(ValidUtf8, EachByteThatStartsNoCharacterBecomesAReplacementCharacter) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a\uFFFD" "b"},
      {"\xC3", "\uFFFD"},                                  // cut short at the end
      {"\xC0\xAF", "\uFFFD\uFFFD"},                        // overlong "/"
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},              // a surrogate
      {std::string("nul\0ok", 6), std::string("nul\0ok", 6)},  // NUL is a character
  };
  for (const Case& c : cases) {
    const std::string out = valid_utf8(c.in);
    EXPECT_EQ(out, c.out);
    EXPECT_TRUE(text::is_valid_utf8(out));
  }
}

}  // namespace
}  // namespace tavo
