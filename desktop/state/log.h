#pragma once
// The diagnostic log: "tavo.log" in the log folder, one sanitised,
// time-stamped line per message, rotated once to "tavo.old.log" when it
// reaches 512 KiB. Logging never fails visibly: a line that cannot be
// written is lost and nothing else happens.
//
// Thread safety: every function may be called from any thread at any time.
// One process-wide lock serialises the writers of the file for one line at
// a time (folder, rotation, open, write, close), so lines never interleave
// and a rotation happens once. The log folder is set once, by the setup
// sequence before any background thread starts, and never changes.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavo {

inline constexpr std::string_view kLogFileName = "tavo.log";
inline constexpr std::string_view kOldLogFileName = "tavo.old.log";
// A file of this size or more is rotated before the next line.
inline constexpr std::uintmax_t kLogRotateBytes = 524'288;
inline constexpr std::size_t kLogMaxChars = 500;

// Control characters (0-31, 127-159) become blanks, e-mail-like words become
// "[email]" ("%40" counts as an at sign) and the result is cut to 500
// characters plus "…". The result is valid UTF-8 without line breaks.
std::string sanitize_log_text(std::string_view text);

// "YYYY-MM-DD HH:MM:SS" in UTC for milliseconds since the epoch; any value
// of the signed 64-bit range (years before 1000 are zero-padded to four
// digits, years past 9999 take more).
std::string format_log_time(std::int64_t unix_ms);

// Sets the folder that log_message writes to. Only the first call counts;
// it returns false and changes nothing when a folder is already set.
bool set_log_folder(const std::filesystem::path& folder);
std::optional<std::filesystem::path> log_folder();

// Appends one line for `text` to folder/"tavo.log", creating the folder and
// rotating the file as needed. Waits for the log lock as long as needed.
void append_log(const std::filesystem::path& folder, std::string_view text);

// For the panic path: like append_log, but waits at most `wait` for the log
// lock (the panicking thread may hold it) and then writes without it, since
// the process ends right after and the line is the only trace of why.
void append_log_bounded(const std::filesystem::path& folder, std::string_view text,
                        std::chrono::milliseconds wait);

// Prints "tavo: " and the sanitised text on the standard error stream, then
// appends the text to the log folder's file when the folder is set.
void log_message(std::string_view text);

// Holds the process-wide log lock for its lifetime, as each writer does for
// one line. Exposed so that tests can show that the panic path does not wait
// on it forever.
class ScopedLogLock {
 public:
  ScopedLogLock();
  ~ScopedLogLock();
  ScopedLogLock(const ScopedLogLock&) = delete;
  ScopedLogLock& operator=(const ScopedLogLock&) = delete;
};

}  // namespace tavo
