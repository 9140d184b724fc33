/*
 * Tests the usage counters against a real engine database. Rows are written either by record_usage
 * or directly by put_row, then read back through usage_rows, summed per UTC day by usage_report,
 * and judged by first_usage_hour for the prompt. Times passed in are milliseconds since the epoch,
 * while the `hour` column holds whole hours, so the row for hour h covers milliseconds h*kHour
 * through (h+1)*kHour-1. The fixture's fail_on makes matching statements fail, and count reads a
 * single number from a query. Stamps are checked through read_stamp and write_stamp for both
 * kinds.
 */
#include "core/usage.h"

#include <gtest/gtest.h>

#include "core/testing/engine_fixture.h"

namespace tavo {
namespace {

// Milliseconds per hour and per day. Row hours are `now / kHour`, and a day's hours run from
// day*24 to day*24+23.
constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kDay = 86'400'000;

class UsageTest : public testing::EngineTest {
 protected:
  // Inserts a row directly, bypassing record_usage, so a test can place any counts at any hour.
  // Each 32-bit counter is widened to int64 for binding.
  void put_row(std::int64_t hour, UsageDelta d) {
    auto stmt = db().prepare_uncached(
        "INSERT INTO usage (hour, copied, used, pasted, older, other_app, kept, merged) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    stmt->bind(1, hour)
        .bind(2, std::int64_t{d.copied})
        .bind(3, std::int64_t{d.used})
        .bind(4, std::int64_t{d.pasted})
        .bind(5, std::int64_t{d.older})
        .bind(6, std::int64_t{d.other_app})
        .bind(7, std::int64_t{d.kept})
        .bind(8, std::int64_t{d.merged});
    // ASSERT_* only returns from this helper, so a failed insert fails the test but the calling
    // test body keeps running.
    ASSERT_TRUE(stmt->run().has_value());
  }
  static UsageDelta copies(std::uint32_t n) { return UsageDelta{.copied = n}; }
  // Fails the test when the report errors, yet still returns an empty list, so the caller's size
  // assertion also reports the mismatch.
  std::vector<UsageDay> report(std::int64_t now) {
    auto days = usage_report(engine(), static_cast<std::uint64_t>(now));
    EXPECT_TRUE(days.has_value()) << days.error().message();
    return days.value_or(std::vector<UsageDay>{});
  }
};

TEST_F(UsageTest, CountsOfOneHourShareARowAndTheNextHourStartsAnother) {
  const std::int64_t hour = 500'000;
  // hour*kHour+5 and (hour+1)*kHour-1 both fall inside hour 500,000, so the first two deltas merge
  // into one row: copied 1+1=2, used 2, merged 1. The third call, at (hour+1)*kHour, starts the
  // next row.
  record_usage(engine(), copies(1), static_cast<std::uint64_t>(hour * kHour + 5));
  record_usage(engine(), UsageDelta{.copied = 1, .used = 2, .merged = 1},
               static_cast<std::uint64_t>((hour + 1) * kHour - 1));
  record_usage(engine(), copies(1), static_cast<std::uint64_t>((hour + 1) * kHour));

  auto rows = usage_rows(engine().database);
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0], (UsageRow{hour, UsageDelta{.copied = 2, .used = 2, .merged = 1}}));
  EXPECT_EQ((*rows)[1], (UsageRow{hour + 1, copies(1)}));
}

TEST_F(UsageTest, RecordingSwallowsDatabaseFailures) {
  // The insert fails, nothing is stored, and record_usage still returns normally because it has no
  // error to report.
  fail_on("INSERT", "usage");
  record_usage(engine(), copies(1), 10 * kHour);
  EXPECT_EQ(count("SELECT COUNT(*) FROM usage"), 0);
  // With the table gone even preparing the statement fails; the call below must still return
  // quietly.
  ASSERT_TRUE(db().execute_batch("DROP TABLE usage").has_value());
  record_usage(engine(), copies(1), 10 * kHour);  // cannot even prepare: still quiet
}

TEST_F(UsageTest, UseOfClipsIsCountedBeforeTheyAreMarked) {
  // Clip a is pinned and its source is the paste target used below. The third clip has no source
  // at all.
  Clip a = text_clip("a", 100);
  a.source_bundle = "com.example.a";
  a.pinned = true;
  const std::int64_t id_a = store(a).id;
  Clip b = text_clip("b", 300);  // the most recently used clip
  b.source_bundle = "com.example.b";
  const std::int64_t id_b = store(b).id;
  const std::int64_t id_plain = store(text_clip("no source", 200)).id;

  struct Case {
    const char* name;
    std::vector<std::int64_t> ids;
    UseContext use;
    UsageDelta want;
  };
  // Traces: in the first case the repeat and 999 are dropped, leaving only clip a, so used,
  // pasted, older (a is not the most recent) and kept (pinned); other_app stays 0 because a is
  // pasted into its own source. Clip b pasted into a's app counts other_app. A clip with no source
  // never counts other_app. A copy sets only used. An unknown target counts no other_app. Two
  // clips set merged, plus older for the plain clip. An empty list still counts one use.
  const std::optional<std::string> in_a = "com.example.a";
  const std::vector<Case> cases = {
      {"repeat and unknown id", {id_a, id_a, 999}, {in_a, true},
       UsageDelta{.used = 1, .pasted = 1, .older = 1, .kept = 1}},
      {"paste into another app", {id_b}, {in_a, true}, UsageDelta{.used = 1, .pasted = 1, .other_app = 1}},
      {"paste into the source app", {id_a}, {in_a, true}, UsageDelta{.used = 1, .pasted = 1, .older = 1, .kept = 1}},
      {"clip without source", {id_plain}, {in_a, true}, UsageDelta{.used = 1, .pasted = 1, .older = 1}},
      {"copy is not a paste", {id_b}, {in_a, false}, UsageDelta{.used = 1}},
      {"unknown target", {id_b}, {std::nullopt, true}, UsageDelta{.used = 1, .pasted = 1}},
      {"several clips", {id_b, id_plain}, {std::nullopt, false}, UsageDelta{.used = 1, .older = 1, .merged = 1}},
      {"nothing found", {}, {std::nullopt, false}, UsageDelta{.used = 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(usage_for_use(engine(), c.ids, c.use), c.want) << c.name;
  }
}

TEST_F(UsageTest, ReportCountsFromTheFirstDayThroughTomorrow) {
  const std::int64_t today = kFirstReportDay + 10;
  // now is 5 hours into day kFirstReportDay+10. The row in the last hour before the first day is
  // dropped. The two first-day rows sum to 2+3=5. Tomorrow's row is kept even though it lies ahead
  // of now. The day after tomorrow is dropped, and days without rows are not listed, so two
  // entries remain.
  const std::int64_t now = today * kDay + 5 * kHour;
  put_row((kFirstReportDay - 1) * 24 + 23, copies(1));  // 2026-10-30, last hour
  put_row(kFirstReportDay * 24, copies(2));              // 2026-10-31, first hour
  put_row(kFirstReportDay * 24 + 23, copies(3));
  put_row((today + 1) * 24, copies(4));  // just after midnight tomorrow: clock ahead
  put_row((today + 2) * 24, copies(5));  // the day after tomorrow

  const auto days = report(now);
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days[0], (UsageDay{"2026-10-31", copies(5)}));
  EXPECT_EQ(days[1].day, utc_date_of_day(today + 1));
  EXPECT_EQ(days[1].counts, copies(4));
}

TEST_F(UsageTest, ReportLeavesOutDaysAboveTenThousandAndSumsWithoutWrapping) {
  const std::int64_t d = kFirstReportDay + 3;
  // Day d-1 sums to exactly 10,000 and stays. Day d sums to 10,000+1 and is left out. Day d+1
  // stays with 9,999 merged. Day d+2's kept sum saturates at 2^32-1, which is above the limit, so
  // it is left out.
  put_row((d - 1) * 24, copies(10'000));
  put_row(d * 24, copies(10'000));
  put_row(d * 24 + 1, copies(1));
  put_row((d + 1) * 24, UsageDelta{.merged = 9'999});
  // Two halves of 2^32: a wrapping sum would read 0 and slip through.
  put_row((d + 2) * 24, UsageDelta{.kept = 2'147'483'648u});
  put_row((d + 2) * 24 + 1, UsageDelta{.kept = 2'147'483'648u});

  const auto days = report((d + 5) * kDay);
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days[0], (UsageDay{utc_date_of_day(d - 1), copies(10'000)}));
  EXPECT_EQ(days[1], (UsageDay{utc_date_of_day(d + 1), UsageDelta{.merged = 9'999}}));
}

TEST_F(UsageTest, ReportKeepsTheLastFourHundredDays) {
  // 450 consecutive days with one copy each, and now on the last of them. Keeping the last 400
  // drops offsets 0 to 49, so the report starts at offset 50.
  for (std::int64_t i = 0; i < 450; ++i) put_row((kFirstReportDay + i) * 24 + 12, copies(1));
  const auto days = report((kFirstReportDay + 449) * kDay);
  ASSERT_EQ(days.size(), 400u);
  EXPECT_EQ(days.front().day, utc_date_of_day(kFirstReportDay + 50));
  EXPECT_EQ(days.back().day, utc_date_of_day(kFirstReportDay + 449));
}

TEST_F(UsageTest, CounterBeyondThirtyTwoBitsFailsTheReport) {
  // 4,294,967,296 is 2^32, one past what a 32-bit counter holds, so reading the rows fails with Db
  // and the report fails as well.
  ASSERT_TRUE(db().execute_batch("INSERT INTO usage (hour, copied) VALUES (498168, 4294967296)").has_value());
  auto rows = usage_rows(engine().database);
  ASSERT_FALSE(rows.has_value());
  EXPECT_EQ(rows.error().kind(), HistoryError::Kind::Db);
  EXPECT_FALSE(usage_report(engine(), 0).has_value());
}

TEST_F(UsageTest, UsagePromptIsDueFourteenDaysAfterTheFirstCount) {
  const std::int64_t first_hour = kFirstReportDay * 24;
  // due is exactly 14 days after the start of the first counted hour.
  const std::int64_t due = first_hour * kHour + 14 * kDay;

  auto ask = [&](bool weekly, std::int64_t now) {
    auto r = first_usage_hour(engine(), weekly, now);
    EXPECT_TRUE(r.has_value());
    return r.value_or(false);
  };
  EXPECT_FALSE(ask(false, due)) << "no usage counted yet";
  // Rows are put in with the later hour first, so a true answer at due shows the check uses the
  // earliest hour, not the first row inserted.
  put_row(first_hour + 5, copies(1));
  put_row(first_hour, copies(1));
  EXPECT_TRUE(ask(false, due));
  // One millisecond before due is not yet due.
  EXPECT_FALSE(ask(false, due - 1));
  EXPECT_FALSE(ask(true, due)) << "weekly sending already on";
  // Any Asked stamp, here 1, stops the prompt even a year past due.
  ASSERT_TRUE(write_stamp(engine().database, StampKind::Asked, 1).has_value());
  EXPECT_FALSE(ask(false, due + 365 * kDay));
}

TEST_F(UsageTest, StampsAreStoredReplacedAndForgotten) {
  for (const StampKind kind : {StampKind::Sent, StampKind::Asked}) {
    Database& database = engine().database;
    // A fresh database holds no stamp of either kind.
    ASSERT_EQ(read_stamp(database, kind).value(), std::nullopt);
    ASSERT_TRUE(write_stamp(database, kind, 111).has_value());
    // The second write replaces the first, so reading gives 222 and not 111.
    ASSERT_TRUE(write_stamp(database, kind, 222).has_value());
    EXPECT_EQ(read_stamp(database, kind).value(), std::optional<std::int64_t>(222));
    // Forgetting the stamp has no parameter to bind and must still work.
    ASSERT_TRUE(write_stamp(database, kind, std::nullopt).has_value());
    EXPECT_EQ(read_stamp(database, kind).value(), std::nullopt);
  }
  // Forgetting deletes the row instead of storing a null, so both stamp tables end empty.
  EXPECT_EQ(count("SELECT COUNT(*) FROM usage_sent") + count("SELECT COUNT(*) FROM usage_asked"), 0);

  ASSERT_TRUE(write_stamp(engine().database, StampKind::Sent, 5).has_value());
  // Each kind has its own table, so a Sent stamp leaves Asked absent.
  EXPECT_EQ(read_stamp(engine().database, StampKind::Asked).value(), std::nullopt) << "tables are apart";
  // Unlike record_usage, write_stamp reports a failing delete as a Db error.
  fail_on("DELETE", "usage_sent");
  auto forgot = write_stamp(engine().database, StampKind::Sent, std::nullopt);
  ASSERT_FALSE(forgot.has_value());
  EXPECT_EQ(forgot.error().kind(), HistoryError::Kind::Db);
}

TEST(UtcDate, DaysSinceTheEpochAsCalendarDates) {
  // Checks the epoch, the report's first day and three days on, and the change from four-digit to
  // five-digit years, where the year grows rather than being cut.
  EXPECT_EQ(utc_date_of_day(0), "1970-01-01");
  EXPECT_EQ(utc_date_of_day(11016), "2000-02-29");
  EXPECT_EQ(utc_date_of_day(kFirstReportDay), "2026-10-31");
  EXPECT_EQ(utc_date_of_day(kFirstReportDay + 3), "2026-11-03");
  EXPECT_EQ(utc_date_of_day(2'932'896), "9999-12-31");
  EXPECT_EQ(utc_date_of_day(2'932'897), "10000-01-01");
}

}  // namespace
}  // namespace tavo
