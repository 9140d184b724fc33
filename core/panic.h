#pragma once
// One way to stop on a broken invariant. `panic` runs the installed hook
// (the application installs one that logs the message and leaves the
// "crashed" marker) and then aborts the process. Before a hook is installed
// the message goes to the standard error stream only.

#include <source_location>
#include <string_view>

namespace tavo {

// Called with the message and where the panic happened. Must not return
// control flow to the caller (panic aborts after it anyway).
using PanicHook = void (*)(std::string_view message, const std::source_location& where);

// Installs `hook` for the whole process; returns the previous one.
PanicHook set_panic_hook(PanicHook hook);

[[noreturn]] void panic(std::string_view message,
                        const std::source_location& where = std::source_location::current());

}  // namespace tavo
