#pragma once
// The stand-in's single-instance rule: the first process of a user and a
// home folder listens on a local socket (Linux's abstract namespace, so no
// file is left behind by a crash); a later launch connects, hands over its
// arguments and working folder, and ends. Only peers of the same user are
// heard.
//
// Thread safety: claim once; the callback runs on the listener's thread
// (the shell posts it to the main thread).

#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <expected>
#include <functional>
#include <string>
#include <thread>

#include "desktop/platform/error.h"
#include "desktop/platform/shell.h"

namespace tavo {

// Where the instance called `name` listens: a name in the abstract
// namespace derived from it, and the address's length.
sockaddr_un single_instance_address(const std::string& name, socklen_t& len);

class SingleInstance {
 public:
  SingleInstance() = default;
  ~SingleInstance();

  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // `name` tells instances apart (the identifier and the home folder).
  std::expected<InstanceRole, PlatformError> claim(const std::string& name, const SecondLaunch& self,
                                                   std::function<void(SecondLaunch)> on_second);

 private:
  void serve();

  int listen_fd_ = -1;
  int wake_fd_[2] = {-1, -1};
  std::function<void(SecondLaunch)> on_second_;
  std::thread thread_;
};

}  // namespace tavo
