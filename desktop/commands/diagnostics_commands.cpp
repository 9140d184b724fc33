/*
 * Builds the help section's diagnostics. It reads the previous and then the current log file and
 * keeps their last lines, cut and sanitised. It combines those lines with facts taken from the UI
 * handle, the platform services and AppState into a plain-text report, which it writes to the
 * pasteboard. The second command reveals the log file, or its folder, through the UI's reveal
 * hook. Both handlers answer null whatever happens. The log folder is a parameter, so tests can
 * point the work at a temporary directory.
 */
#include "desktop/commands/diagnostics_commands.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "core/panic.h"
#include "core/text.h"
#include "desktop/capture/pasteboard_writer.h"
#include "desktop/commands/state_access.h"
#include "desktop/platform/permissions.h"
#include "desktop/state/log.h"
#include "desktop/state/text_util.h"
#include "desktop/ui/ui_app.h"

namespace tavo {

namespace fs = std::filesystem;

namespace {

// The log rotates at 512 KiB; a file far beyond that was not written by the
// program, and only its end can matter for the tail.
constexpr std::uintmax_t kMaxLogRead = 8u << 20;

// The file's text, its last kMaxLogRead bytes at most, with invalid UTF-8
// replaced; empty when it is missing or cannot be read.
std::string read_log_file(const fs::path& file) {
  // A missing or unreadable file sets the error code and yields empty text instead of throwing.
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) return {};
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  // For an oversized file only the last kMaxLogRead bytes are read: a 10 MiB file seeks to the 2
  // MiB offset. The seek may land inside a line or inside a character, and the decoding below
  // replaces the broken character.
  if (size > kMaxLogRead) in.seekg(static_cast<std::streamoff>(size - kMaxLogRead));
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Valid text is returned as read. Otherwise it is re-encoded one character at a time, and the
  // test expects a 0xFF byte to come out as U+FFFD.
  if (text::is_valid_utf8(raw)) return raw;
  std::string out;
  out.reserve(raw.size());
  for (std::size_t pos = 0; pos < raw.size();) text::append_char(out, text::next_char(raw, pos));
  return out;
}

const UiApp& ui_of(const CommandApp& app) {
  // A missing UI handle panics instead of returning null, because these commands need the product
  // context and hooks.
  if (!app.ui) panic("a diagnostics command ran without the application handle");
  return *app.ui;
}

}  // namespace

std::vector<std::string> diagnostics_log_tail(const std::optional<fs::path>& folder) {
  if (!folder) return {};
  // The old file comes first so the lines stay in time order. A missing file adds nothing.
  const std::string joined = read_log_file(*folder / kOldLogFileName) + read_log_file(*folder / kLogFileName);

  std::vector<std::string_view> lines;
  // Splits the text on '\n'. When the text ends in a line feed, no empty last line appears,
  // because start reaches the end and the loop stops. A final line without a line feed is still
  // kept.
  for (std::size_t start = 0; start < joined.size();) {
    auto end = joined.find('\n', start);
    const bool last = end == std::string::npos;
    if (last) end = joined.size();
    std::string_view line(joined.data() + start, end - start);
    // A '\r' is dropped only when it stands before a line feed, so CRLF lines come out the same as
    // LF lines.
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = last ? end : end + 1;
  }
  const std::size_t first = lines.size() > kDiagnosticsLogLines ? lines.size() - kDiagnosticsLogLines : 0;
  std::vector<std::string> tail;
  tail.reserve(lines.size() - first);
  // Each kept line is cut at its first quote, and then sanitised. The tests show sanitising masks
  // addresses as "[email]" and shortens a 600-character line to 500 characters plus an ellipsis.
  for (std::size_t i = first; i < lines.size(); ++i) tail.push_back(sanitize_log_text(before_quote(lines[i])));
  return tail;
}

std::string diagnostics_report(const DiagnosticsFacts& f) {
  const auto state = [](bool given) { return given ? "granted" : "missing"; };
  std::string out = fmt::format("{} {}\n", f.product_name, f.version);
  out += fmt::format("System: macos {}.{}.{} x86_64\n", f.system.major, f.system.minor, f.system.patch);
  out += fmt::format("Permissions: accessibility {}, input monitoring {}\n", state(f.accessibility),
                     state(f.input_monitoring));
  out += fmt::format("Capture: {}, fast append {}\n", f.capture_paused ? "paused" : "running",
                     f.fast_append ? "on" : "off");
  out += fmt::format("Created: {} UTC\n", format_log_time(f.now_ms));
  out += "\n";
  out += fmt::format("Log (last {} lines):\n", kDiagnosticsLogLines);
  for (const auto& line : f.log_tail) out += line + "\n";
  return out;
}

void copy_diagnostics(const CommandApp& app, const std::optional<fs::path>& log_folder) {
  const UiApp& ui = ui_of(app);
  AppState& state = state_of(app);
  DiagnosticsFacts facts;
  facts.log_tail = diagnostics_log_tail(log_folder);
  facts.product_name = ui.context->product_name;
  facts.version = ui.context->version;
  facts.system = app.platform.workspace->os_version();
  facts.accessibility = app.platform.permissions->accessibility_trusted(false);
  facts.input_monitoring = app.platform.permissions->input_monitoring_granted();
  facts.capture_paused = state.capture_paused.load();
  // fast_append_switch is dereferenced without a check, so the state must have one.
  facts.fast_append = state.fast_append_switch->load();
  facts.now_ms = app.platform.clock->now_ms();
  // Recorded as the program's own write, so the report is not captured.
  write_pasteboard(state, *app.platform.pasteboard, diagnostics_report(facts));
}

void reveal_log(const CommandApp& app, const std::optional<fs::path>& log_folder) {
  if (!log_folder) return;
  const UiApp& ui = ui_of(app);
  if (!ui.hooks.reveal_file) return;
  std::error_code ec;
  const fs::path file = *log_folder / kLogFileName;
  // Reveals the log file when it exists, else the folder. canonical fails for a folder that does
  // not exist, and any error skips the reveal without a report.
  const fs::path shown = fs::exists(file, ec) ? fs::canonical(file, ec) : fs::canonical(*log_folder, ec);
  if (ec) return;
  ui.hooks.reveal_file(shown);
}

void handle_copy_diagnostics(const CommandApp& app, Request request) {
  copy_diagnostics(app, log_folder());
  request.responder.ok_null();
}

void handle_open_log_folder(const CommandApp& app, Request request) {
  reveal_log(app, log_folder());
  request.responder.ok_null();
}

}  // namespace tavo
