/*
 * Enforces one running instance per name through a Unix socket in Linux's abstract namespace.
 * claim first tries to bind and listen; the winner becomes primary and starts a listener thread
 * running serve. A loser connects, writes its arguments and working folder as one JSON object and
 * reports that it handed over. serve accepts peers of the same user, reads each message to its
 * end, parses it strictly and passes the result to the stored callback. The destructor wakes serve
 * through a pipe, joins it and only then closes the descriptors.
 */
#include "desktop/platform/standin/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include "desktop/platform/strict_json.h"

namespace tavo {

// Hashing the name to 16 bytes keeps the address a fixed length however long the name is. The
// prefix has 21 characters and the hex digest 32, so the path is 53 bytes after the leading NUL
// and len is the offset of sun_path plus 54. No trailing NUL is counted, since abstract names are
// length-delimited.
sockaddr_un single_instance_address(const std::string& name, socklen_t& len) {
  unsigned char digest[16];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(name.data()), name.size(), nullptr, 0);
  char hex[33];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  const std::string path = std::string("tavo-single-instance-") + hex;
  // Zero-initialising the address leaves sun_path[0] as the NUL the comment below relies on.
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // A leading NUL puts the name in the abstract namespace.
  std::memcpy(addr.sun_path + 1, path.data(), path.size());
  len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
  return addr;
}

namespace {

constexpr std::size_t kMaxHandOverBytes = 1 << 20;

bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // MSG_NOSIGNAL turns a peer that has closed into a failed send instead of a SIGPIPE. A send
    // interrupted by a signal is retried; any other error or a zero-byte send returns false.
    const auto n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

SingleInstance::~SingleInstance() {
  // The byte written here makes serve's poll return with the pipe readable, which ends its loop.
  // Joining before closing keeps serve from polling a descriptor that has already been closed.
  if (wake_fd_[1] >= 0) (void)::write(wake_fd_[1], "x", 1);
  if (thread_.joinable()) thread_.join();
  for (int fd : {listen_fd_, wake_fd_[0], wake_fd_[1]})
    if (fd >= 0) ::close(fd);
}

std::expected<InstanceRole, PlatformError> SingleInstance::claim(const std::string& name, const SecondLaunch& self,
                                                                 std::function<void(SecondLaunch)> on_second) {
  socklen_t len = 0;
  const sockaddr_un addr = single_instance_address(name, len);
  // Three rounds cover a holder that exits between the failed bind and the connect; each round
  // tries to become primary first.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(PlatformError{std::strerror(errno)});
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0 && ::listen(fd, 8) == 0) {
      listen_fd_ = fd;
      // The callback and wake pipe are in place before the thread starts, so serve sees both from
      // its first poll.
      on_second_ = std::move(on_second);
      if (::pipe2(wake_fd_, O_CLOEXEC) != 0) return std::unexpected(PlatformError{std::strerror(errno)});
      thread_ = std::thread([this] { serve(); });
      return InstanceRole::kPrimary;
    }
    ::close(fd);
    // Someone holds the name: hand the launch over to it.
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0) return std::unexpected(PlatformError{std::strerror(errno)});
    if (::connect(client, reinterpret_cast<const sockaddr*>(&addr), len) == 0) {
      const nlohmann::json message = {{"args", self.args}, {"cwd", self.cwd}};
      // Compact output, with invalid UTF-8 replaced rather than thrown on, so arguments of any
      // bytes can be sent.
      const bool sent = write_all(client, message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
      ::close(client);
      // If the send fails the loop tries again, and may become primary if the holder has gone.
      if (sent) return InstanceRole::kHandedOver;
    } else {
      ::close(client);
    }
    // The holder went away between the two steps; try again.
  }
  return std::unexpected(PlatformError{"cannot claim or reach the running instance"});
}

void SingleInstance::serve() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake pipe is checked before accepting, so shutdown wins even when a client is also
    // waiting.
    if (fds[1].revents != 0) return;
    const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ucred cred{};
    socklen_t cred_len = sizeof cred;
    // Peers whose credentials cannot be read, or that belong to another user, are dropped unread.
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &cred_len) != 0 || cred.uid != ::getuid()) {
      ::close(client);
      continue;
    }
    // Each recv waits at most two seconds, so a peer that connects and stays silent holds the
    // listener no longer than that per read.
    timeval timeout{2, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string text;
    char buf[4096];
    for (;;) {
      const auto n = ::recv(client, buf, sizeof buf, 0);
      // Reading ends at end of stream, on an error or timeout, or once more than kMaxHandOverBytes
      // (1 MiB) have been collected.
      if (n <= 0 || text.size() > kMaxHandOverBytes) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(client);
    SecondLaunch launch;
    // A hand-over that is not one whole JSON object (a NUL byte inside, text
    // after it) carries nothing; the launch itself still counts.
    const auto msg = parse_strict_json(text);
    if (msg && msg->is_object()) {
      const auto cwd = msg->find("cwd");
      if (cwd != msg->end() && cwd->is_string()) launch.cwd = cwd->get<std::string>();
      const auto args = msg->find("args");
      if (args != msg->end() && args->is_array())
        for (const auto& a : *args)
          if (a.is_string()) launch.args.push_back(a.get<std::string>());
    }
    // Fires on the listener thread for every accepted same-user connection, even when the launch
    // it carries is empty.
    if (on_second_) on_second_(std::move(launch));
  }
}

}  // namespace tavo
