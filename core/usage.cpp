/*
 * Keeps hourly usage counters in the SQLite table usage and turns them into a daily report.
 * usage_for_use derives one delta of 0/1 flags from a use of clips, and record_usage adds it into
 * its hour's row. usage_report reads every row, sums them per UTC day with saturation, drops days
 * out of range or with an oversized counter, and keeps the newest days. Two single-row stamp
 * tables hold when usage was sent and when the user was asked. first_usage_hour reads the asked
 * stamp and the oldest hour to decide whether a prompt is due.
 */
#include "core/usage.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "core/time.h"

namespace tavo {
namespace {

constexpr std::int64_t kMillisPerHour = 3'600'000;
constexpr std::int64_t kMillisPerDay = 86'400'000;
constexpr std::int64_t kPromptAfterMillis = 1'209'600'000;  // 14 days

// ON CONFLICT adds each call's counts to the hour's row instead of replacing them: two calls in
// one hour with copied 1 leave copied 2.
constexpr const char* kUpsertUsage =
    "INSERT INTO usage (hour, copied, used, pasted, older, other_app, kept, merged) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
    "ON CONFLICT (hour) DO UPDATE SET "
    "copied = copied + excluded.copied, used = used + excluded.used, "
    "pasted = pasted + excluded.pasted, older = older + excluded.older, "
    "other_app = other_app + excluded.other_app, kept = kept + excluded.kept, "
    "merged = merged + excluded.merged";

// The statements of each stamp table. The table names are fixed texts,
// never built from input.
struct StampSql {
  // Each stamp table keeps a single row with id 1, so read yields at most one row.
  const char* read;
  const char* upsert;
  const char* forget;
};

const StampSql& stamp_sql(StampKind kind) {
  static constexpr StampSql kSent{
      "SELECT at FROM usage_sent WHERE id = 1",
      "INSERT INTO usage_sent (id, at) VALUES (1, ?1) ON CONFLICT (id) DO UPDATE SET at = excluded.at",
      "DELETE FROM usage_sent"};
  static constexpr StampSql kAsked{
      "SELECT at FROM usage_asked WHERE id = 1",
      "INSERT INTO usage_asked (id, at) VALUES (1, ?1) ON CONFLICT (id) DO UPDATE SET at = excluded.at",
      "DELETE FROM usage_asked"};
  // Every kind other than Sent selects the asked table.
  return kind == StampKind::Sent ? kSent : kAsked;
}

// C++ division truncates toward zero, which would put hour -1 on day 0. Here a = -1, b = 24 gives
// q = 0, the remainder -1 is nonzero and the signs differ, so q becomes -1.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// The sum is formed in 64 bits, so it cannot wrap; it is clamped to 4294967295.
std::uint32_t sat_add_u32(std::uint32_t a, std::uint32_t b) {
  const std::uint64_t sum = std::uint64_t{a} + b;
  return sum > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(sum);
}

void add_into(UsageDelta& sum, const UsageDelta& d) {
  sum.copied = sat_add_u32(sum.copied, d.copied);
  sum.used = sat_add_u32(sum.used, d.used);
  sum.pasted = sat_add_u32(sum.pasted, d.pasted);
  sum.older = sat_add_u32(sum.older, d.older);
  sum.other_app = sat_add_u32(sum.other_app, d.other_app);
  sum.kept = sat_add_u32(sum.kept, d.kept);
  sum.merged = sat_add_u32(sum.merged, d.merged);
}

bool any_above(const UsageDelta& d, std::uint32_t limit) {
  return d.copied > limit || d.used > limit || d.pasted > limit || d.older > limit ||
         d.other_app > limit || d.kept > limit || d.merged > limit;
}

// Rejects a stored value that is negative or above the uint32 range with SQLITE_RANGE instead of
// truncating it.
std::expected<std::uint32_t, DbError> counter(const Statement& row, int col) {
  auto value = row.column_int(col);
  if (!value) return std::unexpected(value.error());
  if (*value < 0 || *value > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(DbError{SQLITE_RANGE, fmt::format("usage counter out of range in column {}", col)});
  }
  return static_cast<std::uint32_t>(*value);
}

}  // namespace

// hour = now / 3,600,000; for example, now 7,200,000 falls in hour 2.
void record_usage(Engine& engine, const UsageDelta& delta, std::uint64_t now) {
  const auto hour = static_cast<std::int64_t>(now / kMillisPerHour);
  auto stmt = engine.database.connection.prepare(kUpsertUsage);
  if (!stmt) return;
  stmt->bind(1, hour)
      .bind(2, std::int64_t{delta.copied})
      .bind(3, std::int64_t{delta.used})
      .bind(4, std::int64_t{delta.pasted})
      .bind(5, std::int64_t{delta.older})
      .bind(6, std::int64_t{delta.other_app})
      .bind(7, std::int64_t{delta.kept})
      .bind(8, std::int64_t{delta.merged});
  (void)stmt->run();  // counting never fails the counted operation
}

UsageDelta usage_for_use(const Engine& engine, std::span<const std::int64_t> ids,
                         const UseContext& context) {
  // try_emplace keeps the first clip of a repeated id. newest is the largest used_at over the
  // whole list, not only over the used clips.
  std::unordered_map<std::int64_t, const Clip*> first;
  std::int64_t newest = std::numeric_limits<std::int64_t>::min();
  for (const Clip& clip : engine.clips) {
    first.try_emplace(clip.id, &clip);
    newest = std::max(newest, clip.used_at);
  }

  std::vector<const Clip*> used;
  std::unordered_set<std::int64_t> seen;
  for (const std::int64_t id : ids) {
    // A repeated id is counted once; ids with no clip in the list are skipped.
    if (!seen.insert(id).second) continue;
    if (auto it = first.find(id); it != first.end()) used.push_back(it->second);
  }

  // Each counter is a 0/1 flag, so one use adds at most one to each. used is 1 even when no id
  // matched a clip.
  UsageDelta d;
  d.used = 1;
  d.pasted = context.pasted ? 1 : 0;
  for (const Clip* clip : used) {
    if (clip->used_at < newest) d.older = 1;
    // other_app is set only for a paste in which both bundles are known and differ.
    if (context.pasted && context.target_bundle && clip->source_bundle &&
        *clip->source_bundle != *context.target_bundle) {
      d.other_app = 1;
    }
    if (clip->pinned || clip->collection_id) d.kept = 1;
  }
  // merged is set when more than one distinct clip was found.
  d.merged = used.size() > 1 ? 1 : 0;
  return d;
}

// Any error while stepping or reading a column returns that error rather than a partial list.
std::expected<std::vector<UsageRow>, HistoryError> usage_rows(Database& database) {
  auto stmt = database.connection.prepare(
      "SELECT hour, copied, used, pasted, older, other_app, kept, merged FROM usage ORDER BY hour");
  if (!stmt) return std::unexpected(stmt.error());
  std::vector<UsageRow> rows;
  while (true) {
    auto more = stmt->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    UsageRow row;
    auto hour = stmt->column_int(0);
    if (!hour) return std::unexpected(hour.error());
    row.hour = *hour;
    std::uint32_t* fields[] = {&row.counts.copied, &row.counts.used,      &row.counts.pasted,
                               &row.counts.older,  &row.counts.other_app, &row.counts.kept,
                               &row.counts.merged};
    // Columns 1 to 7 of the SELECT fill the counters in the same order as fields.
    for (int i = 0; i < 7; ++i) {
      auto value = counter(*stmt, i + 1);
      if (!value) return std::unexpected(value.error());
      *fields[i] = *value;
    }
    rows.push_back(row);
  }
  return rows;
}

std::expected<std::vector<UsageDay>, HistoryError> usage_report(Engine& engine, std::uint64_t now) {
  auto rows = usage_rows(engine.database);
  if (!rows) return std::unexpected(rows.error());

  // Rows up to one day after now's UTC day are kept: now = 3 * 86,400,000 + 5 gives day 3, so
  // last_day is 4.
  const auto last_day = static_cast<std::int64_t>(now / kMillisPerDay) + 1;  // tomorrow, UTC
  std::map<std::int64_t, UsageDelta> sums;
  for (const UsageRow& row : *rows) {
    const std::int64_t day = floor_div(row.hour, 24);
    if (day < kFirstReportDay || day > last_day) continue;
    add_into(sums[day], row.counts);
  }

  std::vector<UsageDay> days;
  for (const auto& [day, counts] : sums) {
    // A day with any counter above kMaxDailyCount is left out whole, not clamped.
    if (any_above(counts, kMaxDailyCount)) continue;
    days.push_back(UsageDay{utc_date_of_day(day), counts});
  }
  // The map yields days in ascending order, so the erase drops the oldest and keeps the newest
  // kMaxReportDays.
  if (days.size() > kMaxReportDays) {
    days.erase(days.begin(), days.end() - static_cast<std::ptrdiff_t>(kMaxReportDays));
  }
  return days;
}

std::expected<bool, HistoryError> first_usage_hour(Engine& engine, bool send_weekly,
                                                   std::int64_t now) {
  auto asked = read_stamp(engine.database, StampKind::Asked);
  if (!asked) return std::unexpected(asked.error());

  auto stmt = engine.database.connection.prepare("SELECT MIN(hour) FROM usage");
  if (!stmt) return std::unexpected(stmt.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  std::optional<std::int64_t> first_hour;
  // MIN over an empty table still yields one row holding NULL, so the column is read as optional.
  if (*row) {
    auto value = stmt->column_optional_int(0);
    if (!value) return std::unexpected(value.error());
    first_hour = *value;
  }

  // No prompt once the user was asked, while no usage is recorded, or when weekly sending is on;
  // both read errors are returned before this test.
  if (*asked || !first_hour || send_weekly) return false;
  // first_hour * 3,600,000 is the start of the oldest hour. With first_hour 0, a now of
  // 1,209,600,000 (14 days) returns true. The saturating operations keep extreme values from
  // wrapping.
  return sat_sub(now, sat_mul(*first_hour, kMillisPerHour)) >= kPromptAfterMillis;
}

std::expected<std::optional<std::int64_t>, HistoryError> read_stamp(Database& database,
                                                                     StampKind kind) {
  auto stmt = database.connection.prepare(stamp_sql(kind).read);
  if (!stmt) return std::unexpected(stmt.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  // No row yields an empty optional, which is distinct from an error.
  if (!*row) return std::optional<std::int64_t>{};
  auto at = stmt->column_int(0);
  if (!at) return std::unexpected(at.error());
  return std::optional<std::int64_t>{*at};
}

std::expected<void, HistoryError> write_stamp(Database& database, StampKind kind,
                                              std::optional<std::int64_t> at) {
  const StampSql& sql = stamp_sql(kind);
  // A value upserts the row with id 1; an empty optional deletes the table's rows, after which
  // read_stamp returns an empty optional.
  if (at) {
    auto changed = execute_with_id(database.connection, sql.upsert, *at);
    if (!changed) return std::unexpected(changed.error());
    return {};
  }
  // The delete has no parameter, so it cannot go through execute_with_id
  // (which refuses such statements); it runs as a plain statement.
  auto stmt = database.connection.prepare(sql.forget);
  if (!stmt) return std::unexpected(stmt.error());
  auto changed = stmt->run();
  if (!changed) return std::unexpected(changed.error());
  return {};
}

std::string utc_date_of_day(std::int64_t day) {
  // Days to civil date in the proleptic Gregorian calendar (eras of 400 years).
  const std::int64_t z = day + 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return fmt::format("{:04}-{:02}-{:02}", y, m, d);
}

}  // namespace tavo
