#pragma once
// The help section's two commands:
//   copy_diagnostics   puts a short plain-text report on the pasteboard for
//                      a support request: name and version, system, the two
//                      permissions, capture and fast append, the time, and
//                      the last 200 lines of the log; null
//   open_log_folder    the Finder shows "tavo.log" (or the log folder); null
// Neither answers an error: unreadable logs give an empty tail, a failed
// pasteboard write or reveal is not reported.
//
// The report says nothing of what was copied: log lines are cut before
// their first quotation mark (where quoted values begin) and sanitised
// again, so no clip text and no e-mail address reach it.
//
// Thread safety: as handler.h.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/commands/dispatcher.h"
#include "desktop/platform/request.h"
#include "desktop/platform/workspace.h"

namespace tavo {

inline constexpr std::size_t kDiagnosticsLogLines = 200;

// What the report states, gathered at the moment of the command.
struct DiagnosticsFacts {
  std::string product_name;
  std::string version;
  OsVersion system;
  bool accessibility = false;
  bool input_monitoring = false;
  bool capture_paused = false;
  bool fast_append = false;
  std::int64_t now_ms = 0;
  std::vector<std::string> log_tail;
};

// The last 200 lines of "tavo.old.log" followed by "tavo.log" in `folder`,
// each cut before its first quotation mark, apostrophe or backquote (white
// space before it dropped) and sanitised as log text. Missing or unreadable
// files count as empty; invalid UTF-8 becomes U+FFFD. Empty without a folder.
std::vector<std::string> diagnostics_log_tail(const std::optional<std::filesystem::path>& folder);

// The report, every line ending in "\n".
std::string diagnostics_report(const DiagnosticsFacts& facts);

// The commands' work over a given log folder (the handlers pass the log's).
void copy_diagnostics(const CommandApp& app, const std::optional<std::filesystem::path>& log_folder);
void reveal_log(const CommandApp& app, const std::optional<std::filesystem::path>& log_folder);

void handle_copy_diagnostics(const CommandApp& app, Request request);
void handle_open_log_folder(const CommandApp& app, Request request);

}  // namespace tavo
