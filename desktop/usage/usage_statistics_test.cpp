/*
 * Tests for the usage statistics functions, run on a StateFixture with its history engine and
 * clock. FakeService stands in for the PostJson seam: it records each request as its path and
 * dumped body, and answers from a queue. ScopedTimeZone changes TZ to show that the daily windows
 * and the weekly gate follow UTC milliseconds rather than local time. Helpers count usage at a
 * given time, read and write stamps, and turn on weekly sending with a token.
 */
#include "desktop/usage/usage_statistics.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/testing/history_files.h"
#include "core/usage.h"
#include "desktop/capture/testing/state_fixture.h"
#include "desktop/state/config.h"

namespace tavo {
namespace {

using Json = nlohmann::ordered_json;

// Plain millisecond lengths; the weekly gate is checked against multiples of these rather than
// local calendar days.
constexpr std::int64_t kHourMs = 3'600'000;
constexpr std::int64_t kDayMs = 86'400'000;

// 2027-03-14 00:00 UTC: the night the United States move their clocks on.
constexpr std::int64_t kUsDstDay = 1'804'982'400'000;
// 2027-03-25 12:00 UTC: three days before Europe moves its clocks on.
constexpr std::int64_t kBeforeEuDst = 1'805'976'000'000;
// 2026-10-31 12:00 UTC: noon of the first day the report counts.
constexpr std::int64_t kFirstReportNoon = 1'793'448'000'000;

// Sets TZ for the life of the object and restores it.
class ScopedTimeZone {
 public:
  // tzset is called after each change so the C library's local-time conversions see the new zone
  // at once; the destructor restores the old value or unsets it.
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (old_) ::setenv("TZ", old_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

// The maker's service as a script: each request is recorded and answered
// with the next queued answer ({"days": 1} when none is queued).
class FakeService {
 public:
  using Answer = std::expected<Json, UsageServiceError>;

  // Guarded by the mutex because a PostJson may be called from several threads at once.
  void queue(Answer answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
  }
  PostJson post() {
    return [this](std::string_view path, const Json& body) -> Answer {
      std::lock_guard lock(mutex_);
      // dump keeps ordered_json's insertion order, so the recorded string shows the key order the
      // code produced.
      requests_.push_back(std::string(path) + " " + body.dump());
      // With nothing queued, every upload succeeds with a count of one.
      if (answers_.empty()) return Json{{"days", 1}};
      Answer next = std::move(answers_.front());
      answers_.pop_front();
      return next;
    };
  }
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  std::mutex mutex_;
  std::deque<Answer> answers_;
  std::vector<std::string> requests_;
};

class UsageStatisticsTest : public test_support::StateFixture {
 protected:
  void SetUp() override {
    StateFixture::SetUp();
    // Built after StateFixture::SetUp so that state_ and the platform's clock already exist;
    // logged lines go to logged_ instead of the program's log.
    app_ = UsageApp{state_, standin_.clock, service_.post(), [this](std::string_view line) {
                      logged_.emplace_back(line);
                    }};
  }

  void count(std::int64_t at, UsageDelta delta) {
    auto e = engine();
    // record_usage takes an unsigned millisecond time, hence the cast.
    record_usage(*e, delta, static_cast<std::uint64_t>(at));
  }
  std::optional<std::int64_t> stamp(StampKind kind) {
    auto e = engine();
    auto s = read_stamp(e->database, kind);
    // A read error fails the test, and nullopt is then returned.
    EXPECT_TRUE(s.has_value());
    return s.value_or(std::nullopt);
  }
  void set_stamp(StampKind kind, std::optional<std::int64_t> at) {
    auto e = engine();
    ASSERT_TRUE(write_stamp(e->database, kind, at).has_value());
  }
  void weekly_on_with_token() {
    state_->config.lock()->send_usage_weekly = true;
    state_->account_token.replace(std::string("tok"));
  }

  FakeService service_;
  UsageApp app_;
  std::vector<std::string> logged_;
};

TEST_F(UsageStatisticsTest, TheUploadSendsTheReportWithSortedKeysAndStampsTheSuccess) {
  clock().set_now(kUsDstDay + 12 * kHourMs);
  count(kUsDstDay + kHourMs, UsageDelta{.copied = 2, .used = 1, .pasted = 1});
  state_->account_token.replace(std::string("tok"));
  service_.queue(Json{{"days", 12}});

  EXPECT_EQ(upload_usage(app_), 12u);
  EXPECT_EQ(service_.requests(),
            std::vector<std::string>{
                R"(/v1/usage {"days":[{"copied":2,"day":"2027-03-14","kept":0,"merged":0,"older":0,)"
                R"("other_app":0,"pasted":1,"used":1}],"token":"tok"})"});
  EXPECT_EQ(stamp(StampKind::Sent), kUsDstDay + 12 * kHourMs);
  EXPECT_TRUE(logged_.empty());
}

TEST_F(UsageStatisticsTest, FailedOrUnusableAnswersPassTheirCodeAndLeaveTheStamp) {
  // A known stamp is set so that each failure can be shown to leave it unchanged.
  set_stamp(StampKind::Sent, 5);
  const struct {
    FakeService::Answer answer;
    std::string code;
  } cases[] = {
      {std::unexpected(UsageServiceError{"network"}), "network"},
      {std::unexpected(UsageServiceError{"too_often"}), "too_often"},
      {std::unexpected(UsageServiceError{""}), ""},
      {Json(nullptr), "unknown"},
      {Json::array({1}), "unknown"},
      {Json{{"days", "3"}}, "unknown"},
      {Json{{"days", -1}}, "unknown"},
      {Json{{"days", 1.5}}, "unknown"},
      {Json{{"held", 3}}, "unknown"},
  };
  for (const auto& c : cases) {
    service_.queue(c.answer);
    const auto sent = upload_usage(app_);
    ASSERT_FALSE(sent.has_value()) << c.code;
    EXPECT_EQ(sent.error().code, c.code);
  }
  EXPECT_EQ(stamp(StampKind::Sent), 5);
  // Nothing logged for the service's answers: they are the page's to show.
  EXPECT_TRUE(logged_.empty());

  // Without a client nothing can answer.
  app_.post_json = nullptr;
  EXPECT_EQ(upload_usage(app_).error().code, "network");
}

TEST_F(UsageStatisticsTest, ALocalDatabaseFailureIsLoggedAndReportedAsUnknown) {
  {
    auto e = engine();
    // Dropping the table makes the local history fail, so the error is logged with its "usage
    // statistics: " prefix and reported as "unknown".
    testing::exec_or_fail(e->database.connection, "DROP TABLE usage_sent");
  }
  const auto sent = upload_usage(app_);
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error().code, "unknown");
  ASSERT_EQ(logged_.size(), 1u);
  EXPECT_TRUE(logged_[0].starts_with("usage statistics: database error: ")) << logged_[0];
}

TEST_F(UsageStatisticsTest, DailyWindowsAreUtcDaysWhateverTheLocalZoneAndItsClockChange) {
  // Hours either side of UTC midnight and of the 2 a.m. clock change in New York.
  count(kUsDstDay - kHourMs, UsageDelta{.copied = 1});       // 2027-03-13 23:00 UTC
  count(kUsDstDay, UsageDelta{.copied = 1});                 // 2027-03-14 00:00 UTC, 19:00 the day before in New York
  count(kUsDstDay + 7 * kHourMs, UsageDelta{.copied = 1});   // 03:00 daylight time in New York
  count(kUsDstDay + 23 * kHourMs, UsageDelta{.copied = 1});  // 2027-03-14 23:00 UTC
  count(kUsDstDay + kDayMs, UsageDelta{.copied = 1});        // 2027-03-15 00:00 UTC
  const std::int64_t now = kUsDstDay + kDayMs + 12 * kHourMs;

  // The zones include offsets that are not whole hours, and every zone must give the same three
  // UTC days.
  for (const char* zone : {"UTC", "America/New_York", "Pacific/Chatham", "Asia/Kolkata"}) {
    SCOPED_TRACE(zone);
    ScopedTimeZone tz(zone);
    const auto preview = usage_preview(*state_, now);
    ASSERT_TRUE(preview.has_value());
    ASSERT_EQ(preview->size(), 3u);
    EXPECT_EQ((*preview)[0].dump(),
              R"({"day":"2027-03-13","copied":1,"used":0,"pasted":0,"older":0,"other_app":0,"kept":0,"merged":0})");
    EXPECT_EQ((*preview)[1]["day"], "2027-03-14");
    EXPECT_EQ((*preview)[1]["copied"], 3);
    EXPECT_EQ((*preview)[2]["day"], "2027-03-15");
  }
}

TEST_F(UsageStatisticsTest, FourHundredAndFiftyDaysOfCountsSendTheLastFourHundred) {
  // One count at noon on each of 450 consecutive days; the report keeps the last 400, so it starts
  // at day 50.
  for (std::int64_t day = 0; day < 450; ++day) count(kFirstReportNoon + day * kDayMs, UsageDelta{.copied = 1});
  const std::int64_t now = kFirstReportNoon + 449 * kDayMs;
  clock().set_now(now);

  const auto preview = usage_preview(*state_, now);
  ASSERT_TRUE(preview.has_value());
  ASSERT_EQ(preview->size(), 400u);
  EXPECT_EQ(preview->front()["day"], "2026-12-20");
  EXPECT_EQ(preview->back()["day"], "2028-01-23");

  ASSERT_TRUE(upload_usage(app_).has_value());
  // The recorded string begins with the path and a space, which are cut off before parsing the
  // body.
  const auto body = Json::parse(service_.requests().at(0).substr(std::string("/v1/usage ").size()));
  ASSERT_EQ(body["days"].size(), 400u);
  EXPECT_EQ(body["days"][0]["day"], "2026-12-20");
  EXPECT_EQ(body["token"], "");  // no account token: the empty text
}

TEST_F(UsageStatisticsTest, TheWeeklyUploadWaitsSevenDaysOfMillisecondsAcrossAClockChange) {
  ScopedTimeZone tz("Europe/Zurich");
  weekly_on_with_token();
  set_stamp(StampKind::Sent, kBeforeEuDst);

  // Seven local days later the wall clock shows an hour more; the week is
  // counted in milliseconds, not in local days.
  clock().set_now(kBeforeEuDst + 7 * kDayMs - 60'000);
  send_weekly_usage(app_);
  EXPECT_TRUE(service_.requests().empty());
  EXPECT_FALSE(state_->last_usage_attempt.copy());

  clock().set_now(kBeforeEuDst + 7 * kDayMs);
  send_weekly_usage(app_);
  EXPECT_EQ(service_.requests().size(), 1u);
  EXPECT_EQ(stamp(StampKind::Sent), kBeforeEuDst + 7 * kDayMs);
  EXPECT_EQ(state_->last_usage_attempt.copy(), kBeforeEuDst + 7 * kDayMs);
}

TEST_F(UsageStatisticsTest, TheWeeklyUploadNeedsTheSettingAndATokenAndRetriesHourly) {
  // The starting time for this test; the retry then lands exactly one hour later.
  const std::int64_t ten = kBeforeEuDst;
  clock().set_now(ten);

  // The first two calls stop at the setting and at the token, so no request is sent.
  send_weekly_usage(app_);  // weekly off
  state_->config.lock()->send_usage_weekly = true;
  send_weekly_usage(app_);  // no token
  EXPECT_TRUE(service_.requests().empty());

  weekly_on_with_token();
  service_.queue(std::unexpected(UsageServiceError{"network"}));
  // This upload fails with "network" and is logged, but its attempt time stays recorded.
  send_weekly_usage(app_);
  EXPECT_EQ(service_.requests().size(), 1u);
  EXPECT_EQ(logged_, std::vector<std::string>{"weekly usage statistics not sent: network"});

  // The maintenance thread asks every minute; the next try comes at 11:00.
  for (std::int64_t minute = 1; minute < 60; ++minute) {
    clock().set_now(ten + minute * 60'000);
    send_weekly_usage(app_);
  }
  EXPECT_EQ(service_.requests().size(), 1u);
  // One hour after the failed attempt the retry goes out, gets the default answer, and stamps
  // success.
  clock().set_now(ten + kHourMs);
  send_weekly_usage(app_);
  EXPECT_EQ(service_.requests().size(), 2u);
  EXPECT_EQ(stamp(StampKind::Sent), ten + kHourMs);

  // A success stamp in the future (the clock went back) stops it as well.
  set_stamp(StampKind::Sent, ten + 30 * kDayMs);
  state_->last_usage_attempt.replace(std::nullopt);
  send_weekly_usage(app_);
  EXPECT_EQ(service_.requests().size(), 2u);
}

TEST_F(UsageStatisticsTest, ThePromptAsksOnceAfterFourteenDaysWithATokenAndWeeklyOff) {
  count(kUsDstDay, UsageDelta{.copied = 1});
  // The first count is at kUsDstDay, so the prompt becomes due fourteen days of milliseconds later
  // and not one millisecond sooner.
  const std::int64_t due = kUsDstDay + 14 * kDayMs;
  EXPECT_EQ(usage_prompt(*state_, due), false);  // no token
  state_->account_token.replace(std::string("tok"));
  EXPECT_EQ(usage_prompt(*state_, due - 1), false);
  EXPECT_EQ(usage_prompt(*state_, due), true);

  // Declining records the Asked stamp, after which the prompt stays false and weekly sending stays
  // off.
  ASSERT_TRUE(answer_usage_prompt(*state_, due, false).has_value());
  EXPECT_EQ(usage_prompt(*state_, due + kDayMs), false);
  EXPECT_FALSE(state_->config.lock()->send_usage_weekly);
  EXPECT_EQ(stamp(StampKind::Asked), due);
}

TEST_F(UsageStatisticsTest, AgreeingTurnsWeeklyOnAndSavesTheWholeConfiguration) {
  auto answered = answer_usage_prompt(*state_, kUsDstDay, true);
  ASSERT_TRUE(answered.has_value()) << answered.error();
  ASSERT_TRUE(answered->has_value());
  EXPECT_TRUE((*answered)->send_usage_weekly);
  EXPECT_TRUE(state_->config.lock()->send_usage_weekly);
  // read_config checks that the saved file, and not just the memory copy, has weekly sending on.
  EXPECT_TRUE(read_config(state_->config_path).send_usage_weekly);
  EXPECT_EQ(stamp(StampKind::Asked), kUsDstDay);
}

TEST_F(UsageStatisticsTest, AgreementThatCannotBeSavedIsNotKept) {
  // The configuration's folder is a regular file: the write fails.
  put_file(dir_ / "blocker");
  // A new state whose configuration path runs through a regular file makes save_config fail; the
  // history engine is moved over from the fixture.
  auto state = std::make_shared<AppState>(AppStateInit{
      .config_path = dir_ / "blocker" / "config.json",
      .history_engine = std::move(*engine()),
  });
  const auto answered = answer_usage_prompt(*state, kUsDstDay, true);
  ASSERT_FALSE(answered.has_value());
  EXPECT_FALSE(answered.error().empty());
  EXPECT_FALSE(state->config.lock()->send_usage_weekly);
  // The answer itself was recorded: the question is not asked again.
  auto e = state->history_engine.lock();
  EXPECT_EQ(read_stamp(e->database, StampKind::Asked).value(), kUsDstDay);
}

TEST_F(UsageStatisticsTest, DeletingAtTheServiceForgetsTheLastUpload) {
  set_stamp(StampKind::Sent, 77);
  // A non-numeric "deleted" gives "unknown" and leaves the Sent stamp as it was.
  service_.queue(Json{{"deleted", "all"}});
  EXPECT_EQ(delete_sent_usage(app_).error().code, "unknown");
  EXPECT_EQ(stamp(StampKind::Sent), 77);

  service_.queue(Json{{"deleted", 9}});
  EXPECT_EQ(delete_sent_usage(app_), 9u);
  // No token was set, so the empty string is sent.
  EXPECT_EQ(service_.requests().back(), R"(/v1/usage/delete {"token":""})");
  const auto stats = usage_stats(*state_);
  ASSERT_TRUE(stats.has_value());
  EXPECT_EQ(stats->dump(), R"({"hours":[],"sent_at":null})");
}

TEST_F(UsageStatisticsTest, StatsListTheHoursInOrderWithTheLastUpload) {
  // Counts are recorded out of hour order, and the stats list them sorted by hour.
  count(kUsDstDay + kHourMs, UsageDelta{.copied = 1, .merged = 2});
  count(kUsDstDay, UsageDelta{.used = 3});
  set_stamp(StampKind::Sent, 1234);
  const auto stats = usage_stats(*state_);
  ASSERT_TRUE(stats.has_value());
  // An hour is numbered as the milliseconds divided by kHourMs.
  const std::int64_t hour = kUsDstDay / kHourMs;
  EXPECT_EQ(stats->dump(), "{\"hours\":[{\"hour\":" + std::to_string(hour) +
                               ",\"copied\":0,\"used\":3,\"pasted\":0,\"older\":0,\"other_app\":0,\"kept\":0,"
                               "\"merged\":0},{\"hour\":" +
                               std::to_string(hour + 1) +
                               ",\"copied\":1,\"used\":0,\"pasted\":0,\"older\":0,\"other_app\":0,\"kept\":0,"
                               "\"merged\":2}],\"sent_at\":1234}");
}

}  // namespace
}  // namespace tavo
