/*
 * Checks page serving two ways: against the program's real embedded table, for fallbacks, headers,
 * asset counts and script hashes, and against small hand-built tables whose Brotli data can be cut
 * short, padded or seeded with nonce tokens. The real-table tests compare whole policies and
 * counts, so changing the embedded assets or the policy constant changes what they expect.
 */
#include "desktop/app/embedded_pages.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "desktop/state/app_context.h"

namespace tavo {
namespace {

// Compresses at quality 5 into a buffer a little larger than the encoder's worst case, then
// shrinks it to the real size; a failed compression fails the calling test.
std::vector<std::uint8_t> brotli(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 64);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// Restarts one byte past each hit, so overlapping occurrences are counted too.
std::size_t count(std::string_view haystack, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// A small table built by hand, so broken data and nonces can be tried.
class FixtureTable {
 public:
  // Copies every path and data blob into the fixture's own members; files_ is filled in a second
  // loop, once paths_ and data_ no longer grow.
  explicit FixtureTable(std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files) {
    for (auto& [path, data] : files) {
      paths_.push_back(path);
      data_.push_back(std::move(data));
    }
    for (std::size_t i = 0; i < paths_.size(); ++i) files_.push_back({paths_[i], data_[i]});
    // Tries seeds from 0 upward until every file lands in its own slot of 16; a collision stops
    // that seed's pass at once and the slots are cleared for the next one.
    for (seed_ = 0;; ++seed_) {
      slots_.assign(16, -1);
      bool ok = true;
      for (std::size_t i = 0; i < files_.size() && ok; ++i) {
        auto& s = slots_[embedded_path_hash(files_[i].path, seed_) % slots_.size()];
        ok = s == -1;
        s = static_cast<std::int32_t>(i);
      }
      if (ok) break;
    }
    // The fifth member is given empty, so no page carries extra hashes; the single fake script
    // hash is what the nonce test finds in the policy.
    table_ = {files_, slots_, seed_, hashes_, {}};
  }
  const EmbeddedTable& table() const { return table_; }

 private:
  std::vector<std::string> paths_;
  std::vector<std::vector<std::uint8_t>> data_;
  std::vector<EmbeddedFile> files_;
  std::vector<std::int32_t> slots_;
  std::uint64_t seed_ = 0;
  std::vector<std::string_view> hashes_ = {"'sha256-AAAA'"};
  EmbeddedTable table_;
};

// Passed as the page origin and expected back in Access-Control-Allow-Origin.
constexpr std::string_view kOrigin = "http://tavo.localhost";

TEST(EmbeddedPages, PathsResolveThroughTheFallbacks) {
  const auto& table = embedded_page_table();
  const auto index = embedded_file(table, "/index.html");
  const auto settings = embedded_file(table, "/settings.html");
  ASSERT_TRUE(index && settings);
  struct Case {
    std::string_view target;
    const std::string* body;
  };
  // Query, fragment, trailing slash, escapes such as "%73" for 's', and missing extensions all
  // reach settings; unknown paths, a missing asset and "/%FF", which decodes to a replacement
  // character, fall back to the index page.
  const Case cases[] = {
      {"/", &*index},
      {"", &*index},
      {"/index.html", &*index},
      {"/settings", &*settings},
      {"/settings/", &*settings},
      {"/settings.html#general", &*settings},
      {"/settings.html?x=1", &*settings},
      {"/%73ettings.html", &*settings},
      {"/assets/missing-00000000.js", &*index},
      {"/no/such/page", &*index},
      {"/%FF", &*index},
  };
  for (const auto& c : cases) {
    const auto r = answer_page_request(table, kContentSecurityPolicy, kOrigin, c.target);
    EXPECT_EQ(r.status, 200) << c.target;
    EXPECT_EQ(r.body, *c.body) << c.target;
    EXPECT_EQ(r.header("Content-Type"), "text/html") << c.target;
    EXPECT_TRUE(r.header("Content-Security-Policy")) << c.target;
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), kOrigin) << c.target;
  }
}

// Expects exactly the base policy plus one appended script-src, which shows the base policy has no
// script-src of its own, and exactly three headers, so these pages carry no nonce tokens.
TEST(EmbeddedPages, EveryPageCarriesThePolicyWithTheScriptHashes) {
  const auto& table = embedded_page_table();
  std::string script_src = "script-src 'self'";
  for (auto h : table.script_hashes) script_src += " " + std::string(h);
  for (auto page : {"/index.html", "/settings.html", "/guard.html", "/viewer.html"}) {
    const auto r = answer_page_request(table, kContentSecurityPolicy, kOrigin, page);
    ASSERT_EQ(r.status, 200) << page;
    EXPECT_EQ(r.header("Content-Security-Policy"), std::string(kContentSecurityPolicy) + "; " + script_src);
    EXPECT_EQ(r.headers.size(), 3u);
  }
}

TEST(EmbeddedPages, ScriptHashesAreTheSha256OfEachScript) {
  ASSERT_GE(sodium_init(), 0);
  const auto& table = embedded_page_table();
  std::vector<std::string> expected;
  for (const auto& f : table.files) {
    if (!f.path.ends_with(".js")) continue;
    const auto text = embedded_file(table, f.path);
    ASSERT_TRUE(text) << f.path;
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text->data()), text->size());
    char b64[64];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    expected.push_back("'sha256-" + std::string(b64) + "'");
  }
  ASSERT_EQ(table.script_hashes.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(table.script_hashes[i], expected[i]);
    // 53 is 8 characters of "'sha256-", 44 of padded base64 for 32 bytes, and the closing quote.
    EXPECT_EQ(table.script_hashes[i].size(), 53u);
  }
  // No page has extra hashes, so every page's policy lists only the table-wide ones.
  for (const auto& p : table.pages) EXPECT_TRUE(p.hashes.empty()) << p.page;
}

TEST(EmbeddedPages, FourPagesEightScriptsAndFiveStylesheets) {
  const auto& table = embedded_page_table();
  const std::string_view scripts[] = {"main", "settings", "guard", "viewer", "keys", "options", "paste", "shared"};
  const std::string_view styles[] = {"keys", "main", "settings", "guard", "viewer"};
  // "/assets/<module>-<eight characters of the content hash>.<extension>"
  auto count_assets = [&](std::string_view module, std::string_view extension) {
    std::size_t n = 0;
    for (const auto& f : table.files) {
      const std::string prefix = "/assets/" + std::string(module) + "-";
      // The exact length check demands eight hash characters, so a name that merely starts with
      // the module and ends with the extension is not counted.
      if (f.path.starts_with(prefix) && f.path.ends_with(extension) &&
          f.path.size() == prefix.size() + 8 + extension.size())
        ++n;
    }
    return n;
  };
  for (auto m : scripts) EXPECT_EQ(count_assets(m, ".js"), 1u) << m;
  for (auto m : styles) EXPECT_EQ(count_assets(m, ".css"), 1u) << m;
  for (auto page : {"/index.html", "/settings.html", "/guard.html", "/viewer.html"})
    EXPECT_TRUE(embedded_file(table, page)) << page;
  // 4 pages, 8 scripts and 5 stylesheets; any other embedded file breaks this count.
  EXPECT_EQ(table.files.size(), 4u + 8u + 5u);
  EXPECT_EQ(table.script_hashes.size(), 8u);
  const auto r = answer_page_request(table, kContentSecurityPolicy, kOrigin, "/index.html");
  EXPECT_EQ(count(*r.header("Content-Security-Policy"), "'sha256-"), 8u);
}

TEST(EmbeddedPages, ScriptsAndStylesheetsHaveTheirTypeAndNoPolicy) {
  const auto& table = embedded_page_table();
  for (const auto& f : table.files) {
    if (f.path.ends_with(".html")) continue;
    const auto r = answer_page_request(table, kContentSecurityPolicy, kOrigin, f.path);
    EXPECT_EQ(r.status, 200) << f.path;
    EXPECT_EQ(r.header("Content-Type"), f.path.ends_with(".js") ? "text/javascript" : "text/css") << f.path;
    EXPECT_FALSE(r.header("Content-Security-Policy")) << f.path;
  }
}

TEST(EmbeddedPages, DataThatDoesNotDecompressFallsThrough) {
  auto good = brotli("<p>panel</p>");
  auto truncated = brotli("<p>settings page with some text</p>");
  // Half a stream ends too early, and a stream followed by a zero byte leaves input unread; both
  // must be rejected.
  truncated.resize(truncated.size() / 2);
  auto trailing = brotli("<p>guard</p>");
  trailing.push_back(0);
  FixtureTable fixture({{"/index.html", good},
                        {"/settings.html", truncated},
                        {"/guard.html", trailing},
                        {"/x", brotli("plain x")}});
  EXPECT_FALSE(embedded_file(fixture.table(), "/settings.html"));
  EXPECT_FALSE(embedded_file(fixture.table(), "/guard.html"));
  EXPECT_EQ(embedded_file(fixture.table(), "/x"), "plain x");
  // "/settings" misses, "/settings.html" fails to decompress, "/settings/index.html" misses, so
  // the index page answers; the empty policy adds no header.
  EXPECT_EQ(answer_page_request(fixture.table(), "", kOrigin, "/settings").body, "<p>panel</p>");
  // "/x" exists as it is; the ".html" fallback is not reached.
  const auto x = answer_page_request(fixture.table(), "", kOrigin, "/x");
  EXPECT_EQ(x.body, "plain x");
  EXPECT_EQ(x.header("Content-Type"), "application/octet-stream");
}

TEST(EmbeddedPages, NoPanelPageAnswersFiveHundred) {
  // Without "/index.html" every fallback fails.
  FixtureTable fixture({{"/other.html", brotli("x")}});
  const auto r = answer_page_request(fixture.table(), kContentSecurityPolicy, kOrigin, "/nothing");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.header("Content-Type"), "text/plain");
  EXPECT_EQ(r.header("Access-Control-Allow-Origin"), kOrigin);
}

TEST(EmbeddedPages, NonceTokensBecomeFreshNumbersThatThePolicyAllows) {
  const std::string page = std::string("<script nonce=\"") + std::string(kScriptNonceToken) +
                           "\"></script><script nonce=\"" + std::string(kScriptNonceToken) +
                           "\"></script><style nonce=\"" + std::string(kStyleNonceToken) + "\"></style>";
  FixtureTable fixture({{"/index.html", brotli(page)}});
  // Two script tokens and one style token give three nonces; "/" resolves to the index page, so
  // the body is nonce-replaced.
  const auto r = answer_page_request(fixture.table(), kContentSecurityPolicy, kOrigin, "/");
  EXPECT_EQ(r.body.find("__TAVO_"), std::string::npos);
  const auto policy = std::string(*r.header("Content-Security-Policy"));
  EXPECT_EQ(count(policy, "'nonce-"), 3u);
  // The expected text assumes the base policy's style-src already lists 'self' and
  // 'unsafe-inline', so only the nonce is appended.
  EXPECT_NE(policy.find("style-src 'self' 'unsafe-inline' 'nonce-"), std::string::npos);
  EXPECT_NE(policy.find("script-src 'self' 'nonce-"), std::string::npos);
  EXPECT_NE(policy.find("'sha256-AAAA'"), std::string::npos);
}

TEST(EmbeddedPages, PolicyKeepsAnExistingScriptSource) {
  // An existing 'self' is not repeated and the untouched img-src keeps its place.
  EXPECT_EQ(page_policy("script-src 'self' x; img-src y", {}, {"'sha256-h'"}, {}, {}),
            "script-src 'self' x 'sha256-h'; img-src y");
  // 'self' goes after the existing sources, and with no nonces or hashes any policy comes back
  // unchanged.
  EXPECT_EQ(page_policy("script-src x", {"7"}, {}, {}, {}), "script-src x 'self' 'nonce-7'");
  EXPECT_EQ(page_policy("default-src 'self'", {}, {}, {}, {}), "default-src 'self'");
}

}  // namespace
}  // namespace tavo
