#pragma once
// Usage counters: seven counts per hour of how the history is used (copies
// captured, clips used, pasted, …), never any content or identifier. They
// live in the `usage` table and are summed per UTC day into the report that
// the weekly statistics send and the settings page shows. Two stamps
// remember when a report was last sent and when the user was last asked.
//
// Thread safety: none of its own; every call runs with the engine's lock
// held by the caller.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/database.h"
#include "core/engine.h"
#include "core/model.h"

namespace tavo {

// Counters of one use, or of one hour, in the column order of `usage`.
struct UsageDelta {
  std::uint32_t copied = 0;     // a copy captured into the history
  std::uint32_t used = 0;       // clips copied back or pasted
  std::uint32_t pasted = 0;     // that use was a paste
  std::uint32_t older = 0;      // a used clip was not the most recently used one
  std::uint32_t other_app = 0;  // pasted into an app other than a clip's source
  std::uint32_t kept = 0;       // a used clip was pinned or in a collection
  std::uint32_t merged = 0;     // several clips used at once
  bool operator==(const UsageDelta&) const = default;
};

// What the caller knows about one use.
struct UseContext {
  std::optional<std::string> target_bundle;  // the app receiving a paste
  bool pasted = false;                       // false: copied to the pasteboard
};

struct UsageRow {
  std::int64_t hour = 0;  // whole hours since the epoch
  UsageDelta counts;
  bool operator==(const UsageRow&) const = default;
};

struct UsageDay {
  std::string day;  // UTC date, "2026-11-03"
  UsageDelta counts;
  bool operator==(const UsageDay&) const = default;
};

enum class StampKind { Sent, Asked };

// The first day the report counts (2026-10-31), days since the epoch.
inline constexpr std::int64_t kFirstReportDay = 20757;
// A day on which any sum is above this is left out of the report.
inline constexpr std::uint32_t kMaxDailyCount = 10000;
inline constexpr std::size_t kMaxReportDays = 400;

// Adds `delta` to the row of the hour of `now`. Counting never disturbs
// what is counted: a failure is swallowed and that use is not counted.
void record_usage(Engine& engine, const UsageDelta& delta, std::uint64_t now);

// The counters of using the clips `ids` (repeats and unknown ids ignored).
// Call it before the use changes `used_at`.
UsageDelta usage_for_use(const Engine& engine, std::span<const std::int64_t> ids,
                         const UseContext& context);

// Every stored row, ordered by hour. A counter beyond 32 bits fails with Db.
std::expected<std::vector<UsageRow>, HistoryError> usage_rows(Database& database);

// Per UTC day from 2026-10-31 through tomorrow, oldest first: sums saturate
// at 2^32-1, days with a sum above 10,000 are left out, at most the last
// 400 days are kept.
std::expected<std::vector<UsageDay>, HistoryError> usage_report(Engine& engine, std::uint64_t now);

// Whether to ask the user about weekly reports: never asked, weekly sending
// off, and the first counted hour at least 14 days before `now`.
std::expected<bool, HistoryError> first_usage_hour(Engine& engine, bool send_weekly,
                                                   std::int64_t now);

std::expected<std::optional<std::int64_t>, HistoryError> read_stamp(Database& database,
                                                                     StampKind kind);

// Stores `at` as the stamp, or forgets the stamp when `at` is absent.
std::expected<void, HistoryError> write_stamp(Database& database, StampKind kind,
                                              std::optional<std::int64_t> at);

// "2026-11-03" for day 20760 since 1970-01-01 (proleptic Gregorian, year
// padded to at least four digits).
std::string utc_date_of_day(std::int64_t day);

}  // namespace tavo
