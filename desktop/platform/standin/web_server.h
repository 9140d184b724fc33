#pragma once
// The stand-in's web shell on the loopback interface: what the system web
// views are on macOS. A Boost.Beast server on 127.0.0.1 at a port the system
// picks; browsers reach it as http://tavo.localhost/ (the pages and the
// command channel), http://clipimage.localhost/ and http://appicon.localhost/
// (pictures) by mapping those names to the port.
//
// Every connection passes these checks, in this order, before anything is
// served or called:
//   1. the peer is a loopback address;
//   2. the Host header is exactly one of the three names, without a port;
//   3. for the command channel (ws://tavo.localhost/__channel), the Origin
//      header is exactly "http://tavo.localhost";
//   4. the first message, {"hello":{"key":…,"window":…}}, carries the invoke
//      key (compared in constant time) and a window token that the server's
//      own token map knows; the window's label comes from that map only.
//      Until then a socket may send one frame of a hello's size, and must
//      send it within the hello deadline, or it is closed;
//   5. each call {"id":n,"cmd":…,"args":{…}} passes the permission check;
//   6. the call goes to the host (the dispatcher), which answers
//      {"id":n,"ok":…} or {"id":n,"err":…}.
// Every frame is parsed by the strict reader (platform/strict_json.h):
// bounded nesting and time linear in its size, so no frame can crash or
// stall the one network thread. A connection that has sent no request
// within the first-request deadline is closed, and when accepting fails
// (no file descriptor left, say) the server waits a little longer after
// each failure instead of trying again at once.
//
// Events, {"event":"tavo://…","payload":…}, go only to authenticated sockets
// that listened to them ("event:listen" / "event:unlisten", names with a
// colon, which no command has).
//
// Thread safety: start, stop, port, emit and close_window may be called from
// any thread. The hooks are called on the server's own threads (serve on a
// worker, the others on the network thread); `call` must hand its work on
// and answer through the reply function, callable from any thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/platform/request.h"
#include "desktop/platform/error.h"
#include "desktop/platform/shell.h"

namespace tavo {

inline constexpr std::string_view kPageHost = "tavo.localhost";
inline constexpr std::string_view kClipImageHost = "clipimage.localhost";
inline constexpr std::string_view kAppIconHost = "appicon.localhost";
inline constexpr std::string_view kPageOrigin = "http://tavo.localhost";
inline constexpr std::string_view kChannelPath = "/__channel";
inline constexpr std::string_view kListenOp = "event:listen";
inline constexpr std::string_view kUnlistenOp = "event:unlisten";

struct WebServerHooks {
  // A request for one of the three hosts (not the channel).
  std::function<void(std::string_view host, SchemeRequest request, SchemeResponder respond)> serve;
  std::function<bool(std::string_view key)> key_matches;
  std::function<std::optional<std::string>(std::string_view token)> label_for_token;
  std::function<std::expected<void, std::string>(std::string_view command, std::string_view window)> permit;
  // A permitted call other than listening; answers once through `reply`.
  std::function<void(std::string window, std::string command, CommandArgs args,
                     std::move_only_function<void(Reply)> reply)>
      call;
};

// How long and how much a peer may take before it proved itself.
struct WebServerLimits {
  // From the connection to its first HTTP request, and from the upgrade to
  // the hello.
  std::chrono::milliseconds first_request_deadline{5000};
  std::chrono::milliseconds hello_deadline{5000};
  // The largest frame before the hello, and after it.
  std::size_t hello_frame_bytes = 4096;
  std::size_t frame_bytes = std::size_t{64} << 20;
};

// The wait before accepting again after a failed accept: 50 ms after the
// first failure, doubling with each further one up to one second.
// `previous` is the last wait (zero after a successful accept).
std::chrono::milliseconds accept_retry_delay(std::chrono::milliseconds previous);

class WebServer {
 public:
  explicit WebServer(WebServerHooks hooks, WebServerLimits limits = {});
  ~WebServer();

  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Binds 127.0.0.1 at a free port and starts serving on its own threads.
  std::expected<std::uint16_t, PlatformError> start();
  void stop();
  std::uint16_t port() const;

  // Sends an event to the listening sockets, of one window or of all.
  void emit(std::optional<std::string> window, std::string event, std::string payload_json);
  // Closes the sockets of a window that went away.
  void close_window(std::string label);

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace tavo
