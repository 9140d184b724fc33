#pragma once
// The application's panic hook. On a panic (core/panic.h) it appends
// "panic at file:line:column: message" to the data folder's log, the message
// cut before its first quote so that quoted values stay out of the file,
// leaves an empty "crashed" marker there (the next start opens the settings
// window), then calls the hook installed before it. The process aborts
// afterwards, whatever thread panicked. An exception that nothing caught
// (std::terminate) is a panic too, with the exception's text as message.
//
// Thread safety: install once, on the main thread, before any background
// thread starts. The hook itself runs on the panicking thread; it waits for
// the log lock only briefly, so a panic raised while that thread holds the
// lock still ends the process.

#include <chrono>
#include <filesystem>
#include <source_location>
#include <string>
#include <string_view>

namespace tavo {

inline constexpr std::string_view kCrashedMarker = "crashed";
// How long the panic path waits for the log lock before writing without it.
inline constexpr std::chrono::milliseconds kPanicLogWait{1000};

// Installs the hook with its own copy of `data_folder`, keeping the hook
// installed before as the one to call after it. Only the first call in a
// process installs; later calls return false and change nothing.
bool install_panic_hook(const std::filesystem::path& data_folder);

// The log line for a panic: "panic at file:line:column: " + message, or
// "panic: " + message when the location is unknown; the message is cut by
// before_quote.
std::string panic_log_line(std::string_view message, const std::source_location& where);

}  // namespace tavo
