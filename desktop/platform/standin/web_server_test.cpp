// The web shell against peers that do not play by the rules: frames that
// are too big, too deep or too wide, sockets that never say hello, and a
// process out of file descriptors.
#include "desktop/platform/standin/web_server.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <optional>
#include <string>

namespace tavo {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr std::string_view kKey = "the-invoke-key";
constexpr std::string_view kToken = "the-window-token";

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string wide_object(std::size_t keys) {
  std::string out = R"({"id":1,"cmd":"wide")";
  for (std::size_t i = 0; i < keys; ++i) out += ",\"k" + std::to_string(i) + "\":0";
  return out + "}";
}

// A blocking WebSocket client with a deadline on every read.
class Client {
 public:
  explicit Client(std::uint16_t port) {
    ws_.next_layer().connect({net::ip::make_address("127.0.0.1"), port});
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::request_type& r) { r.set(http::field::origin, "http://tavo.localhost"); }));
    ws_.handshake("tavo.localhost", "/__channel");
    ws_.read_message_max(std::size_t{64} << 20);
  }

  // False when the server cut the socket while the frame went out.
  bool send(std::string_view text) {
    beast::error_code ec;
    ws_.write(net::buffer(text.data(), text.size()), ec);
    return !ec;
  }
  void hello() { send(json{{"hello", {{"key", kKey}, {"window", kToken}}}}.dump()); }

  // The next message; nothing when the socket closed (the reason kept) or
  // stayed silent for `wait`.
  std::optional<json> recv(std::chrono::milliseconds wait = 5000ms) {
    beast::flat_buffer buffer;
    beast::error_code result = net::error::timed_out;
    ws_.async_read(buffer, [&](beast::error_code ec, std::size_t) { result = ec; });
    ioc_.restart();
    ioc_.run_for(wait);
    if (result == net::error::timed_out) {
      ws_.next_layer().cancel();
      ioc_.restart();
      ioc_.run();
      silent_ = true;
      return std::nullopt;
    }
    if (result) return std::nullopt;
    return json::parse(beast::buffers_to_string(buffer.data()));
  }

  bool stayed_silent() const { return silent_; }
  websocket::close_code close_code() const { return static_cast<websocket::close_code>(ws_.reason().code); }

 private:
  net::io_context ioc_;
  websocket::stream<tcp::socket> ws_{ioc_};
  bool silent_ = false;
};

class WebServerTest : public ::testing::Test {
 protected:
  void start(WebServerLimits limits = {}) {
    server_ = std::make_unique<WebServer>(
        WebServerHooks{
            [](std::string_view, SchemeRequest, SchemeResponder respond) { respond(SchemeResponse{200, {}, "page"}); },
            [](std::string_view key) { return key == kKey; },
            [](std::string_view token) -> std::optional<std::string> {
              if (token == kToken) return "popup";
              return std::nullopt;
            },
            [](std::string_view, std::string_view) -> std::expected<void, std::string> { return {}; },
            [](std::string, std::string command, CommandArgs, std::move_only_function<void(Reply)> reply) {
              reply(Reply{true, json(command).dump()});
            }},
        limits);
    port_ = server_->start().value();
  }

  // A fresh socket still gets its calls answered: the server lives on.
  void expect_serving() {
    Client c(port_);
    c.hello();
    c.send(R"({"id":9,"cmd":"still_here"})");
    const auto answer = c.recv();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->dump(), R"({"id":9,"ok":"still_here"})");
  }

  std::unique_ptr<WebServer> server_;
  std::uint16_t port_ = 0;
};

TEST(AcceptRetryDelay, GrowsFromFiftyMillisecondsToOneSecond) {
  std::chrono::milliseconds d{0};
  std::vector<long> seen;
  for (int i = 0; i < 7; ++i) seen.push_back((d = accept_retry_delay(d)).count());
  EXPECT_EQ(seen, (std::vector<long>{50, 100, 200, 400, 800, 1000, 1000}));
}

TEST_F(WebServerTest, BeforeTheHelloOnlyAHelloSizedFrameIsRead) {
  start();
  // 100,000 nested arrays (0.2 MB) and 80,000 keys (0.8 MB), with the
  // right Host and Origin but no key: cut off unread.
  for (const std::string& frame : {nested_arrays(100'000), wide_object(80'000)}) {
    Client c(port_);
    c.send(frame);
    EXPECT_FALSE(c.recv());
    EXPECT_FALSE(c.stayed_silent());
    // "Too big", or no code at all when the close cut our frame short and
    // the connection was reset before its close frame could be read.
    const auto code = c.close_code();
    EXPECT_TRUE(code == websocket::close_code::too_big || code == websocket::close_code::none) << code;
  }
  expect_serving();
}

TEST_F(WebServerTest, AfterTheHelloDeepFramesAreDroppedAndWideOnesAnswered) {
  start();
  Client c(port_);
  c.hello();
  ASSERT_TRUE(c.send(nested_arrays(100'000)));
  ASSERT_TRUE(c.send(R"({"id":1,"cmd":"x","args":)" + nested_arrays(200) + "}"));
  ASSERT_TRUE(c.send(R"({"id":2,"cmd":"x","cmd":"y"})"));  // which command? neither
  ASSERT_TRUE(c.send(wide_object(80'000)));
  const auto answer = c.recv();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->dump(), R"({"id":1,"ok":"wide"})");
  expect_serving();
}

// A NUL byte would end the reader's input early, making the text before it
// look like the whole frame.
TEST_F(WebServerTest, FramesWithANulByteAreRefused) {
  using namespace std::string_literals;
  start();
  Client late(port_);
  ASSERT_TRUE(late.send(json{{"hello", {{"key", kKey}, {"window", kToken}}}}.dump() + "\0"s));
  EXPECT_FALSE(late.recv());
  EXPECT_FALSE(late.stayed_silent()) << "closed as a frame that is no hello";

  Client c(port_);
  c.hello();
  const std::string frames[] = {
      R"({"id":1,"cmd":"x"})" "\0"s,
      R"({"id":2,"cmd":"x"})" "\0\0\0"s,
      R"({"id":3,"cmd":"x"})" "\0junk"s,
      R"({"id":4,"cmd":"x)" "\0" R"("})"s,
      "[1]\0]]]"s,
  };
  for (const std::string& frame : frames) ASSERT_TRUE(c.send(frame));
  ASSERT_TRUE(c.send(R"({"id":5,"cmd":"after"})"));
  const auto answer = c.recv();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->dump(), R"({"id":5,"ok":"after"})");
}

TEST_F(WebServerTest, PeersThatDoNotSpeakInTimeAreLetGo) {
  start(WebServerLimits{.first_request_deadline = 200ms, .hello_deadline = 200ms});
  // A socket upgraded but without a hello.
  Client quiet(port_);
  EXPECT_FALSE(quiet.recv(3000ms));
  EXPECT_FALSE(quiet.stayed_silent());

  // A connection that never sends its request.
  net::io_context ioc;
  tcp::socket idle(ioc);
  idle.connect({net::ip::make_address("127.0.0.1"), port_});
  const timeval bound{3, 0};  // the read gives up after three seconds
  ASSERT_EQ(::setsockopt(idle.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound), 0);
  char byte = 0;
  beast::error_code ec;
  idle.read_some(net::buffer(&byte, 1), ec);  // returns when the server closes
  EXPECT_EQ(ec, net::error::eof);
  expect_serving();
}

}  // namespace
}  // namespace tavo
