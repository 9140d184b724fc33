#include "desktop/platform/standin/control_channel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace tavo {

namespace {
constexpr std::size_t kMaxLineBytes = 64u << 20;
}

ControlChannel::ControlChannel(int fd, Handler on_message, std::function<void()> on_closed)
    : fd_(fd), on_message_(std::move(on_message)), on_closed_(std::move(on_closed)) {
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
  char buf[8192];
  for (;;) {
    const auto n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
      const auto msg = nlohmann::ordered_json::parse(pending.substr(0, nl), nullptr, false);
      pending.erase(0, nl + 1);
      if (msg.is_object() && on_message_) on_message_(msg);
    }
    if (pending.size() > kMaxLineBytes) break;
  }
  if (on_closed_) on_closed_();
}

}  // namespace tavo
