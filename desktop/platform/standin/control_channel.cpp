#include "desktop/platform/standin/control_channel.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "desktop/platform/strict_json.h"

namespace tavo {

namespace {
constexpr std::size_t kMaxLineBytes = 64u << 20;
}

ControlChannel::ControlChannel(int fd, Handler on_message, std::function<void()> on_closed)
    : fd_(fd), on_message_(std::move(on_message)), on_closed_(std::move(on_closed)) {
  // Programs the stand-in starts must not inherit the driver's channel.
  ::fcntl(fd_, F_SETFD, ::fcntl(fd_, F_GETFD) | FD_CLOEXEC);
  reader_ = std::thread([this] { read_loop(); });
}

ControlChannel::~ControlChannel() {
  ::shutdown(fd_, SHUT_RDWR);
  if (reader_.joinable()) reader_.join();
  ::close(fd_);
}

bool ControlChannel::send(const nlohmann::ordered_json& message) {
  const std::string line =
      message.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  std::lock_guard lock(write_mutex_);
  std::size_t done = 0;
  while (done < line.size()) {
    const auto n = ::send(fd_, line.data() + done, line.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void ControlChannel::read_loop() {
  std::string pending;
  // Where the search for the next line end goes on: a long line arrives in
  // many reads, and looking through it from its start each time would cost
  // the square of its length.
  std::size_t scanned = 0;
  char buf[65536];
  for (;;) {
    const auto n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (auto nl = pending.find('\n', scanned); nl != std::string::npos; nl = pending.find('\n', start)) {
      // Strict: a line is read in time linear in its length, with bounded
      // nesting, whatever the other end sends.
      auto msg = parse_strict_json(std::string_view(pending).substr(start, nl - start));
      start = nl + 1;
      if (msg && msg->is_object() && on_message_) on_message_(*msg);
    }
    pending.erase(0, start);
    scanned = pending.size();
    if (pending.size() > kMaxLineBytes) break;
  }
  if (on_closed_) on_closed_();
}

}  // namespace tavo
