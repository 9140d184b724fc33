// The file half of the log: folder, rotation and appending one line.

#include "desktop/state/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/time.h"

namespace tavo {

namespace fs = std::filesystem;

namespace {

// Set once and never freed: readers on any thread may hold the pointer for
// the rest of the process.
std::atomic<const fs::path*> g_log_folder{nullptr};

std::timed_mutex& log_mutex() {
  static std::timed_mutex lock;
  return lock;
}

// The thread holding the log lock, so that a panic on that thread does not
// try to take it again.
std::atomic<std::thread::id> g_log_owner{};

// Steps of one line under the lock. Every failure drops the line silently:
// the log never logs its own failures.
void write_line(const fs::path& folder, const std::string& line) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return;

  const fs::path current = folder / kLogFileName;
  struct stat st {};
  if (::stat(current.c_str(), &st) == 0 && static_cast<std::uintmax_t>(st.st_size) >= kLogRotateBytes) {
    if (::rename(current.c_str(), (folder / kOldLogFileName).c_str()) != 0) return;
  }

  const int fd = ::open(current.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  ::close(fd);
}

std::string make_line(std::string_view text) {
  // The time is read before the lock, so lines of different threads may
  // stand slightly out of order; they never interleave.
  const std::int64_t now = unix_millis(std::chrono::system_clock::now());
  std::string line = format_log_time(now);
  line += ' ';
  line += sanitize_log_text(text);
  line += '\n';
  return line;
}

}  // namespace

ScopedLogLock::ScopedLogLock() {
  log_mutex().lock();
  g_log_owner.store(std::this_thread::get_id());
}

ScopedLogLock::~ScopedLogLock() {
  g_log_owner.store(std::thread::id());
  log_mutex().unlock();
}

bool set_log_folder(const fs::path& folder) {
  auto* fresh = new fs::path(folder);
  const fs::path* expected = nullptr;
  if (g_log_folder.compare_exchange_strong(expected, fresh)) return true;
  delete fresh;
  return false;
}

std::optional<fs::path> log_folder() {
  if (const fs::path* folder = g_log_folder.load()) return *folder;
  return std::nullopt;
}

void append_log(const fs::path& folder, std::string_view text) {
  const std::string line = make_line(text);
  ScopedLogLock hold;
  write_line(folder, line);
}

void append_log_bounded(const fs::path& folder, std::string_view text,
                        std::chrono::milliseconds wait) {
  const std::string line = make_line(text);
  const std::thread::id me = std::this_thread::get_id();
  const bool locked = g_log_owner.load() != me && log_mutex().try_lock_for(wait);
  if (locked) g_log_owner.store(me);
  write_line(folder, line);
  if (locked) {
    g_log_owner.store(std::thread::id());
    log_mutex().unlock();
  }
}

void log_message(std::string_view text) {
  std::string out = "tavo: ";
  out += sanitize_log_text(text);
  out += '\n';
  // Best effort: a closed stream must not keep the line out of the file.
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
  if (const fs::path* folder = g_log_folder.load()) append_log(*folder, text);
}

}  // namespace tavo
