#include "desktop/state/panic_hook.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <exception>

#include "core/panic.h"
#include "desktop/state/log.h"
#include "desktop/state/text_util.h"

namespace tavo {

namespace fs = std::filesystem;

namespace {

// Written once by install_panic_hook before the hook can run; never freed.
struct HookState {
  fs::path data_folder;
  std::atomic<PanicHook> previous{nullptr};
};
std::atomic<const HookState*> g_state{nullptr};

void panic_hook(std::string_view message, const std::source_location& where) {
  const HookState* state = g_state.load();
  if (state == nullptr) return;
  append_log_bounded(state->data_folder, panic_log_line(message, where), kPanicLogWait);

  // The marker matters even when the line could not be written.
  const fs::path marker = state->data_folder / kCrashedMarker;
  const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd >= 0) ::close(fd);

  if (PanicHook previous = state->previous.load()) previous(message, where);
}

}  // namespace

std::string panic_log_line(std::string_view message, const std::source_location& where) {
  const std::string_view cut = before_quote(message);
  std::string line;
  const std::string_view file = where.file_name() != nullptr ? where.file_name() : "";
  if (file.empty() || where.line() == 0) {
    line = "panic: ";
  } else {
    line = "panic at ";
    line += file;
    line += ':';
    line += std::to_string(where.line());
    line += ':';
    line += std::to_string(where.column());
    line += ": ";
  }
  line += cut;
  return line;
}

bool install_panic_hook(const fs::path& data_folder) {
  auto* state = new HookState{data_folder};
  const HookState* expected = nullptr;
  if (!g_state.compare_exchange_strong(expected, state)) {
    delete state;
    return false;
  }
  // The state is published before the hook, so the hook never sees it unset.
  state->previous.store(set_panic_hook(&panic_hook));
  // An exception nothing caught ends the process through the same hook.
  std::set_terminate(&panic_on_terminate);
  return true;
}

}  // namespace tavo
