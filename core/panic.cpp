#include "core/panic.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace tavo {

namespace {
std::atomic<PanicHook> g_hook{nullptr};
std::atomic<bool> g_panicking{false};
}  // namespace

PanicHook set_panic_hook(PanicHook hook) { return g_hook.exchange(hook); }

void panic(std::string_view message, const std::source_location& where) {
  // A panic inside the hook must not recurse: the second one aborts at once.
  if (!g_panicking.exchange(true)) {
    if (PanicHook hook = g_hook.load()) hook(message, where);
  }
  std::fprintf(stderr, "thread panicked at %s:%u:%u:\n%.*s\n", where.file_name(),
               static_cast<unsigned>(where.line()), static_cast<unsigned>(where.column()),
               static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

std::string current_exception_text() {
  const std::exception_ptr in_flight = std::current_exception();
  if (!in_flight) return {};
  try {
    std::rethrow_exception(in_flight);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return {};
  }
}

void panic_on_terminate() {
  // No location: where the exception was thrown is not known here.
  panic(current_exception_text(), std::source_location());
}

}  // namespace tavo
