#pragma once
// The stand-in's control channel to the page driver: one JSON object per
// line over a file descriptor that the driver handed to the program when it
// started it (a socket pair, so only that driver holds the other end). The
// program announces itself and its windows here; the driver reports what a
// person does to the windows and plays the rest of the system (a copy in
// another application, a shortcut press, a permission granted).
//
// Thread safety: send may be called from any thread; the handler and the
// close callback run on the channel's reader thread.

#include <functional>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

namespace tavo {

class ControlChannel {
 public:
  using Handler = std::function<void(const nlohmann::ordered_json& message)>;

  // Takes ownership of `fd`.
  ControlChannel(int fd, Handler on_message, std::function<void()> on_closed);
  ~ControlChannel();

  ControlChannel(const ControlChannel&) = delete;
  ControlChannel& operator=(const ControlChannel&) = delete;

  // Writes one line; false when the driver is gone.
  bool send(const nlohmann::ordered_json& message);

 private:
  void read_loop();

  const int fd_;
  Handler on_message_;
  std::function<void()> on_closed_;
  std::mutex write_mutex_;
  std::thread reader_;
};

}  // namespace tavo
