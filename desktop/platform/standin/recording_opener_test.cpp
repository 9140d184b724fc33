/*
 * A counted failure on open_url refuses one request with the injected-failure message and keeps
 * nothing. The call is still recorded, and the announcement carries the whole kept list.
 */
#include "desktop/platform/standin/recording_opener.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

TEST(RecordingOpener, KeepsAndAnnouncesWhatOpenedAndFailsOnDemand) {
  auto recorder = std::make_shared<Recorder>();
  RecordingOpener opener(recorder);
  std::vector<nlohmann::ordered_json> announced;
  opener.set_announcer([&](const nlohmann::ordered_json& m) { announced.push_back(m); });

  ASSERT_TRUE(opener.open_url("x-apple.systempreferences:pane").has_value());
  recorder->fail("opener.open_url", 1);
  const auto failed = opener.open_url("https://example.com/");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, injected_failure("opener.open_url"));
  ASSERT_TRUE(opener.open_url("https://example.com/").has_value());

  const std::vector<std::string> want = {"x-apple.systempreferences:pane", "https://example.com/"};
  EXPECT_EQ(opener.opened(), want);
  // The failed request counts too: three calls, but only two were kept.
  EXPECT_EQ(recorder->count("opener.open_url"), 3u);
  // The failed request sends no announcement.
  ASSERT_EQ(announced.size(), 3u);  // on set_announcer, then once per address kept
  EXPECT_EQ(announced.back(), (nlohmann::ordered_json{{"type", "opener"}, {"opened", want}}));
}

}  // namespace
}  // namespace tavo
