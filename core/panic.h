#pragma once
// One way to stop on a broken invariant. `panic` runs the installed hook
// (the application installs one that logs the message and leaves the
// "crashed" marker) and then aborts the process. Before a hook is installed
// the message goes to the standard error stream only.

#include <source_location>
#include <string>
#include <string_view>

namespace tavo {

// Called with the message and where the panic happened. Must not return
// control flow to the caller (panic aborts after it anyway).
using PanicHook = void (*)(std::string_view message, const std::source_location& where);

// Installs `hook` for the whole process; returns the previous one.
PanicHook set_panic_hook(PanicHook hook);

[[noreturn]] void panic(std::string_view message,
                        const std::source_location& where = std::source_location::current());

// The text of the exception being handled: what() of a std::exception,
// empty for anything else or when none is.
std::string current_exception_text();

// A std::terminate handler: ends the process through panic with the text of
// the exception that reached it, so an exception nothing caught, on any
// thread, leaves the same log line and marker as any other panic.
[[noreturn]] void panic_on_terminate();

}  // namespace tavo
