/*
 * Tests the usage commands against a fake usage service. Each post is recorded as its path plus
 * its body, and queued answers are returned in order. Task commands go through call_task, which
 * waits up to ten seconds for their single answer.
 */
#include "desktop/commands/usage_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "core/usage.h"
#include "desktop/commands/command_fixture_for_tests.h"

namespace tavo {
namespace {

using test_support::CommandFixture;
using Json = nlohmann::ordered_json;

class UsageCommandsTest : public CommandFixture {
 protected:
  UsageCommandsTest() {
    command_app_.post_json = [this](std::string_view path, const Json& body)
        -> std::expected<Json, UsageServiceError> {
      std::lock_guard lock(mutex_);
      requests_.push_back(std::string(path) + " " + body.dump());
      // Once the queue is empty, every post answers that one day is held.
      if (answers_.empty()) return Json{{"days", 1}};
      auto next = answers_.front();
      answers_.erase(answers_.begin());
      return next;
    };
  }

  // Sends a task command and waits for its one answer.
  Reply call_task(std::string name, Json args = Json::object()) {
    std::promise<Reply> answered;
    auto reply = answered.get_future();
    Request r;
    r.name = std::move(name);
    r.args = std::move(args);
    r.window = "settings";
    r.responder = Responder([&answered](Reply rep) { answered.set_value(std::move(rep)); });
    EXPECT_TRUE(invoke_handler(command_app_, r));
    if (reply.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "no answer";
      return {};
    }
    return reply.get();
  }

  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  std::mutex mutex_;
  std::vector<std::expected<Json, UsageServiceError>> answers_;
  std::vector<std::string> requests_;
};

TEST_F(UsageCommandsTest, SendUsageAnswersTheDaysHeldOrRejectsWithTheServiceCode) {
  // The third answer gives days as a string, which the upload rejects with code "unknown".
  answers_ = {Json{{"days", 4}}, std::unexpected(UsageServiceError{"too_often"}), Json{{"days", "4"}}};
  EXPECT_EQ(call_task("send_usage"), (Reply{true, "4"}));
  EXPECT_EQ(call_task("send_usage"), (Reply{false, R"({"code":"too_often"})"}));
  EXPECT_EQ(call_task("send_usage"), (Reply{false, R"({"code":"unknown"})"}));
  // Only the first upload succeeded, so its time, the fixture's clock, is the one recorded.
  EXPECT_EQ(ok("usage_stats", {})["sent_at"], kNow);

  // Without a post function the upload fails with code "network".
  command_app_.post_json = nullptr;  // no client: nothing can answer
  EXPECT_EQ(call_task("send_usage"), (Reply{false, R"({"code":"network"})"}));
}

TEST_F(UsageCommandsTest, DeleteSentUsageForgetsTheLastUpload) {
  answers_ = {Json{{"days", 2}}, Json{{"deleted", 2}}};
  EXPECT_EQ(call_task("send_usage"), (Reply{true, "2"}));
  // The delete goes to the delete path and clears the recorded upload time.
  EXPECT_EQ(call_task("delete_sent_usage"), (Reply{true, "2"}));
  EXPECT_EQ(requests().back(), R"(/v1/usage/delete {"token":""})");
  EXPECT_EQ(ok("usage_stats", {}).dump(), R"({"hours":[],"sent_at":null})");
}

TEST_F(UsageCommandsTest, AnAnswerThatCannotBeSavedIsReportedAndNotKept) {
  // The fixture's configuration lives in a folder that does not exist.
  const std::string error = fail("answer_usage_prompt", {{"share", true}});
  // The write fails, so the agreement is answered with an error, and nothing is kept, announced or
  // uploaded.
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(state_->config.lock()->send_usage_weekly);
  EXPECT_TRUE(emitted().empty());
  // The wait makes sure no upload task is still pending before the requests are checked.
  s_.tasks->wait_idle();
  EXPECT_TRUE(requests().empty());

  EXPECT_EQ(fail("answer_usage_prompt", {}),
            "invalid args `share` for command `answer_usage_prompt`: command answer_usage_prompt missing required "
            "key share");
}

TEST_F(UsageCommandsTest, AgreeingAnnouncesTheConfigurationAndUploadsAtOnce) {
  // A state with a writable configuration in the test home and an account token, so that agreeing
  // can both save and upload.
  auto state = std::make_shared<AppState>(AppStateInit{
      .config_path = home_ / "config.json",
      .history_engine = std::move(*engine()),
  });
  state->account_token.replace(std::string("tok"));
  command_app_.state = state;
  {
    auto e = state->history_engine.lock();
    // One copy is recorded 15 days before kNow, that is 15 × 86,400,000 ms back, so the history
    // holds usage to send.
    record_usage(*e, UsageDelta{.copied = 1}, static_cast<std::uint64_t>(kNow - 15 * 86'400'000LL));
  }
  // The prompt is due before the answer and no longer due after it.
  EXPECT_EQ(ok("usage_prompt", {}), true);

  EXPECT_EQ(ok("answer_usage_prompt", {{"share", true}}), nullptr);
  ASSERT_EQ(emitted().size(), 1u);
  EXPECT_TRUE(emitted()[0].starts_with("tavo://config {")) << emitted()[0];
  EXPECT_NE(emitted()[0].find("\"send_usage_weekly\":true"), std::string::npos);
  ASSERT_TRUE(s_.tasks->wait_idle());
  ASSERT_EQ(requests().size(), 1u);
  // The upload posts to the usage path with a list of days.
  EXPECT_TRUE(requests()[0].starts_with("/v1/usage {\"days\":[")) << requests()[0];
  EXPECT_EQ(ok("usage_prompt", {}), false);
}

}  // namespace
}  // namespace tavo
