#pragma once
// Test-only: an engine over a fresh in-memory history with builders of
// captured copies and the state a failed capture must leave alone.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/capture.h"
#include "core/testing/engine_fixture.h"

namespace tavo::testing {

inline constexpr const char* kEditor = "com.example.editor";    // not a paste source
inline constexpr const char* kBrowser = "com.apple.safari";     // a listed paste source
inline constexpr const char* kMail = "com.apple.mail";          // another listed one
inline constexpr const char* kTerminal = "com.example.terminal";

inline Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Secret samples, assembled at run time so that no scanner mistakes the
// test sources for leaked credentials.
inline std::string alnum(std::size_t n) {
  static constexpr std::string_view kChars = "aZ3xQ9mK0pL7";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(kChars[i % kChars.size()]);
  return s;
}
inline std::string caps(std::size_t n) {
  static constexpr std::string_view kChars = "Q7ZK2WXP9M4R";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(kChars[i % kChars.size()]);
  return s;
}
inline std::string github_token() { return std::string("gh") + "p_" + alnum(36); }

struct SecretSample {
  SecretKind kind;
  std::string text;
};

// One text of every detected kind.
inline std::vector<SecretSample> detected_samples() {
  return {
      {SecretKind::StripeKey, std::string("sk_") + "live_" + alnum(24)},
      {SecretKind::AwsAccessKey, std::string("AK") + "IA" + caps(16)},
      {SecretKind::GithubToken, github_token()},
      {SecretKind::OpenAiKey, std::string("sk") + "-proj-" + alnum(40)},
      {SecretKind::AnthropicKey, std::string("sk") + "-ant-" + "api03-" + alnum(40)},
      {SecretKind::SlackToken, std::string("xo") + "xb-" + alnum(12) + "-" + alnum(14)},
      {SecretKind::Jwt, std::string("ey") + "JhbGciOiJIUzI1NiJ9." + "ey" + "JzdWIiOiIxMjM0In0." +
                            "SflKxwRJ_adQssw5c"},
      {SecretKind::PrivateKey, std::string("-----BEGIN ") + "OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXk\n"},
      {SecretKind::CreditCard, "4111 1111 1111 1111"},
      {SecretKind::Iban, "GB82 WEST 1234 5698 7654 32"},
  };
}

// Copies as the watcher hands them over.
inline CapturedClip text_copy(std::string text, std::optional<std::string> bundle = kEditor) {
  CapturedClip c;
  c.text = std::move(text);
  if (bundle) {
    c.source_app = "App " + *bundle;
    c.source_bundle = std::move(bundle);
  }
  return c;
}

inline CapturedClip picture_copy(std::uint8_t seed, std::vector<std::string> files = {}) {
  CapturedClip c;
  ImageMeta meta;
  meta.hash.fill(seed);
  meta.width = 640;
  meta.height = 480;
  meta.bytes = 12345;
  c.image = meta;
  c.files = std::move(files);
  c.source_app = "Preview";
  c.source_bundle = "com.apple.preview";
  return c;
}

inline CapturedClip files_copy(std::vector<std::string> files) {
  CapturedClip c;
  c.files = std::move(files);
  c.source_app = "Finder";
  c.source_bundle = "com.apple.finder";
  return c;
}

class CaptureTest : public EngineTest {
 protected:
  // Builds the engine anew, for tables whose cases each need a fresh one.
  void reset_engine() { SetUp(); }

  // A capture that must succeed.
  CaptureOutcome capture(CapturedClip c, std::int64_t now, bool double_copy = false) {
    auto outcome = add_clip(engine(), std::move(c), now, double_copy);
    EXPECT_TRUE(outcome.has_value()) << outcome.error().debug();
    return outcome.value_or(CaptureOutcome{});
  }

  std::int64_t copied_total() { return count("SELECT COALESCE(SUM(copied), 0) FROM usage"); }

  std::size_t index_of(std::int64_t id) {
    for (std::size_t i = 0; i < engine().clips.size(); ++i) {
      if (engine().clips[i].id == id) return i;
    }
    ADD_FAILURE() << "no clip " << id;
    return 0;
  }

  // What a capture that stored nothing, or failed, must leave exactly as it was.
  struct Snapshot {
    std::vector<Clip> clips;
    std::optional<std::int64_t> last_clip;
    std::int64_t next_temp_id;
    std::int64_t rows;
    std::int64_t copied;
  };
  Snapshot snapshot() {
    return {engine().clips, engine().last_clip, engine().next_temp_id, row_count(), copied_total()};
  }
  void expect_unchanged(const Snapshot& before, const std::string& what) {
    EXPECT_EQ(engine().clips, before.clips) << what;
    EXPECT_EQ(engine().last_clip, before.last_clip) << what;
    EXPECT_EQ(engine().next_temp_id, before.next_temp_id) << what;
    EXPECT_EQ(row_count(), before.rows) << what;
    EXPECT_EQ(copied_total(), before.copied) << what;
  }
};

// A second capture fixture driven by hand from inside a test, as the
// reference a differential test compares its own engine with.
struct SecondCaptureEngine : CaptureTest {
  using CaptureTest::engine;
  using CaptureTest::row_count;
  using CaptureTest::SetUp;
  using CaptureTest::store;
  void TestBody() override {}
};

}  // namespace tavo::testing
