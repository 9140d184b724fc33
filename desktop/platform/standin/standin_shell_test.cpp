#include "desktop/platform/standin/standin_shell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "desktop/state/app_context.h"
#include "desktop/app/embedded_pages.h"
#include "desktop/state/permissions.h"
#include "desktop/platform/standin/invoke_key.h"
#include "desktop/platform/standin/queue_main_loop.h"

namespace tavo {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using json = nlohmann::ordered_json;

// Sends one HTTP/1.1 GET with the given Host header to the loopback port and reads the whole
// answer. The Host is sent exactly as given, which lets tests try hosts that the server must
// refuse.
http::response<http::string_body> get(std::uint16_t port, std::string_view host, std::string_view target) {
  net::io_context ioc;
  tcp::socket socket(ioc);
  socket.connect({net::ip::make_address("127.0.0.1"), port});
  http::request<http::empty_body> req{http::verb::get, beast::string_view(target.data(), target.size()), 11};
  req.set(http::field::host, beast::string_view(host.data(), host.size()));
  http::write(socket, req);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(socket, buffer, res);
  return res;
}

// Gives an empty string when the header is absent, as the script's missing policy header shows.
std::string header(const http::response<http::string_body>& res, std::string_view name) {
  const auto v = res[beast::string_view(name.data(), name.size())];
  return std::string(v.data(), v.size());
}

// A blocking WebSocket client for the command channel. recv waits at most five seconds on the
// client's own io_context.
class WsClient {
 public:
  // The handshake's HTTP status (101 when upgraded).
  int connect(std::uint16_t port, std::string host = "tavo.localhost", std::string origin = "http://tavo.localhost",
              std::string target = "/__channel") {
    ws_.next_layer().connect({net::ip::make_address("127.0.0.1"), port});
    ws_.set_option(websocket::stream_base::decorator([origin](websocket::request_type& r) {
      // An empty origin sends no Origin header at all, which is one of the refused cases.
      if (!origin.empty()) r.set(http::field::origin, origin);
    }));
    websocket::response_type res;
    beast::error_code ec;
    ws_.handshake(res, host, target, ec);
    // Beast does not hand out the answer of a declined upgrade.
    if (ec == websocket::error::upgrade_declined) return 403;
    // -1 stands for any other failure, such as a refused connection.
    return ec ? -1 : static_cast<int>(res.result_int());
  }

  void send(const json& message) { ws_.write(net::buffer(message.dump())); }

  void hello(std::string_view key, std::string_view token) {
    // The first message a socket must send: the invoke key and the window's token, not its label.
    send({{"hello", {{"key", key}, {"window", token}}}});
  }

  // The next message, or nothing when the socket closed or stayed silent.
  std::optional<json> recv() {
    beast::flat_buffer buffer;
    // The result starts as timed_out and is overwritten only if the read completes within the five
    // seconds.
    beast::error_code result = net::error::timed_out;
    ws_.async_read(buffer, [&](beast::error_code ec, std::size_t) { result = ec; });
    ioc_.restart();
    ioc_.run_for(std::chrono::seconds(5));
    if (result == net::error::timed_out) {
      // Cancelling and then running the context to the end lets the pending read's handler finish
      // before buffer and result go out of scope.
      ws_.next_layer().cancel();
      ioc_.restart();
      ioc_.run();
      return std::nullopt;
    }
    if (result) return std::nullopt;
    return json::parse(beast::buffers_to_string(buffer.data()));
  }

  // Sends one command and returns the next message, which in these tests is its reply. A missing
  // answer becomes the string "no answer", so comparisons with it fail visibly.
  json call(std::int64_t id, std::string_view cmd, json args = json::object()) {
    send({{"id", id}, {"cmd", cmd}, {"args", std::move(args)}});
    auto answer = recv();
    return answer ? *answer : json("no answer");
  }

  std::string close_reason() const { return std::string(ws_.reason().reason.c_str()); }

 private:
  net::io_context ioc_;
  websocket::stream<tcp::socket> ws_{ioc_};
};

class StandinShellTest : public ::testing::Test {
 protected:
  // The control descriptor -1 and exit_with_driver false give a shell with no driver.
  // start_serving runs before the loop thread starts, so the port is known.
  void SetUp() override {
    windows_ = std::make_shared<StandinWindowService>(recorder_, loop_, "http://tavo.localhost/");
    shell_ = std::make_unique<StandinShell>(StandinShellOptions{recorder_, loop_, windows_, -1, false});
    shell_->set_page_handler([](const SchemeRequest& r, SchemeResponder respond) {
      auto p = answer_page_request(embedded_page_table(), kContentSecurityPolicy, "http://tavo.localhost", r.target);
      respond(SchemeResponse{p.status, p.headers, p.body});
    });
    // Each window is checked under its own label with the app page origin. Which commands pass
    // depends on the built-in table's entry for that label.
    shell_->set_permission_check([table = PermissionTable::built_in()](std::string_view cmd, std::string_view window) {
      return table.check(cmd, window, window, PageOrigin::kApp);
    });
    // Answers only search. It moves the request out to show that a handler may keep it, and it
    // replies with the window the command came from.
    shell_->set_invoke_handler([this](Request& request) {
      if (request.name != "search") return false;
      ++dispatched_;
      EXPECT_TRUE(loop_->is_main_thread());
      Request taken = std::move(request);
      taken.responder.ok(json::array({{{"id", 7}, {"window", taken.window}}}));
      return true;
    });
    shell_->set_app_info("Tavo", "1.3.2");
    port_ = shell_->start_serving().value();
    main_ = std::thread([this] { loop_->run(); });
    for (auto label : {"popup", "settings", "guard"}) {
      // Windows are created on the main thread. on_main waits for each creation, so all three
      // exist before the test body runs.
      on_main([&] { return windows_->create(WindowSpec{.label = label, .page = "index.html"}).has_value(); });
    }
  }

  void TearDown() override {
    (void)loop_->request_exit(0);
    main_.join();
    shell_.reset();
    EXPECT_TRUE(recorder_->violations().empty());
  }

  // Blocks until fn has run on the main loop. Capturing the promise and fn by reference holds only
  // because this waits on the future before returning.
  bool on_main(const std::function<bool()>& fn) {
    std::promise<bool> p;
    (void)loop_->post([&] { p.set_value(fn()); });
    return p.get_future().get();
  }

  // value() throws when the label has no window.
  std::string token(std::string_view label) { return windows_->token_of(label).value(); }

  // A socket of `label` past the hello.
  std::unique_ptr<WsClient> open(std::string_view label) {
    auto c = std::make_unique<WsClient>();
    EXPECT_EQ(c->connect(port_), 101);
    c->hello(shell_->invoke_key(), token(label));
    return c;
  }

  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  std::shared_ptr<QueueMainLoop> loop_ = std::make_shared<QueueMainLoop>(recorder_);
  std::shared_ptr<StandinWindowService> windows_;
  std::unique_ptr<StandinShell> shell_;
  std::uint16_t port_ = 0;
  std::thread main_;
  std::atomic<int> dispatched_{0};
};

TEST(InvokeKey, IsTwentyCharactersOfZ85) {
  const std::uint8_t hello[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(hello), "HelloWorld");
  // The key must be twenty characters long and differ between calls. A string of another length
  // never compares equal.
  const auto a = make_invoke_key();
  EXPECT_EQ(a.size(), 20u);
  EXPECT_NE(a, make_invoke_key());
  EXPECT_TRUE(constant_time_equal(a, a));
  EXPECT_FALSE(constant_time_equal(a, a.substr(1)));
  EXPECT_FALSE(constant_time_equal(a, std::string(20, '0')));
}

// Only the exact host tavo.localhost gets pages. A host with the port, a different case, another
// subdomain, the bare address and an empty Host are each refused with 403.
TEST_F(StandinShellTest, PagesAnswerOnlyTheExactPageHost) {
  const auto page = get(port_, "tavo.localhost", "/");
  EXPECT_EQ(page.result_int(), 200u);
  EXPECT_EQ(header(page, "Content-Type"), "text/html");
  EXPECT_TRUE(header(page, "Content-Security-Policy").starts_with(std::string(kContentSecurityPolicy) + "; script-src 'self' 'sha256-"));
  EXPECT_EQ(header(page, "Access-Control-Allow-Origin"), "http://tavo.localhost");
  EXPECT_EQ(page.body(), embedded_file(embedded_page_table(), "/index.html"));
  std::string script_path;
  // Takes the last embedded .js file, whichever it is, to check a type other than HTML and the
  // absence of the policy header.
  for (const auto& f : embedded_page_table().files)
    if (f.path.ends_with(".js")) script_path = std::string(f.path);
  ASSERT_FALSE(script_path.empty());
  const auto script = get(port_, "tavo.localhost", script_path);
  EXPECT_EQ(header(script, "Content-Type"), "text/javascript");
  EXPECT_EQ(header(script, "Content-Security-Policy"), "");

  const std::string with_port = "tavo.localhost:" + std::to_string(port_);
  for (std::string host : {with_port, std::string("localhost"), std::string("TAVO.localhost"),
                           std::string("evil.localhost"), std::string("127.0.0.1"), std::string("")}) {
    EXPECT_EQ(get(port_, host, "/").result_int(), 403u) << host;
  }
}

TEST_F(StandinShellTest, PictureHostsReachTheirSchemeHandlers) {
  EXPECT_EQ(get(port_, "clipimage.localhost", "/1?key=x").result_int(), 404u);
  shell_->register_scheme("clipimage", [](const SchemeRequest& r, SchemeResponder respond) {
    respond(SchemeResponse{200, {{"cache-control", "no-store"}, {"content-type", "image/png"}}, "png:" + r.target});
  });
  const auto res = get(port_, "clipimage.localhost", "/1?key=x&thumb=1");
  EXPECT_EQ(res.result_int(), 200u);
  EXPECT_EQ(res.body(), "png:/1?key=x&thumb=1");
  EXPECT_EQ(header(res, "cache-control"), "no-store");
  // No appicon handler is registered in this test, so this host still answers 404.
  EXPECT_EQ(get(port_, "appicon.localhost", "/com.apple.finder?v=2").result_int(), 404u);
}

TEST_F(StandinShellTest, ChannelUpgradeNeedsExactHostOriginAndPath) {
  struct Case {
    std::string host, origin, target;
  };
  // Each case changes one of host, origin or path: a foreign, missing, port-qualified, https or
  // "null" origin; a port-qualified or picture host; or a trailing slash on the path.
  const Case refused[] = {
      {"tavo.localhost", "http://evil.localhost", "/__channel"},
      {"tavo.localhost", "", "/__channel"},
      {"tavo.localhost", "http://tavo.localhost:80", "/__channel"},
      {"tavo.localhost", "https://tavo.localhost", "/__channel"},
      {"tavo.localhost", "null", "/__channel"},
      {"tavo.localhost:" + std::to_string(port_), "http://tavo.localhost", "/__channel"},
      {"clipimage.localhost", "http://tavo.localhost", "/__channel"},
      {"tavo.localhost", "http://tavo.localhost", "/__channel/"},
  };
  for (const auto& c : refused) {
    WsClient client;
    EXPECT_EQ(client.connect(port_, c.host, c.origin, c.target), 403) << c.host << " " << c.origin << " " << c.target;
  }
  WsClient ok;
  EXPECT_EQ(ok.connect(port_), 101);
  // The refusal itself, as a browser sees it.
  net::io_context ioc;
  tcp::socket socket(ioc);
  socket.connect({net::ip::make_address("127.0.0.1"), port_});
  http::request<http::empty_body> req{http::verb::get, "/__channel", 11};
  req.set(http::field::host, "tavo.localhost");
  req.set(http::field::origin, "http://evil.localhost");
  req.set(http::field::upgrade, "websocket");
  req.set(http::field::connection, "Upgrade");
  req.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
  req.set(http::field::sec_websocket_version, "13");
  http::write(socket, req);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(socket, buffer, res);
  EXPECT_EQ(res.result_int(), 403u);
}

TEST_F(StandinShellTest, HelloNeedsTheKeyThenAKnownToken) {
  struct Case {
    std::string key, token, reason;
  };
  const std::string key = shell_->invoke_key();
  std::string wrong_key = key;
  // Changes only the last character, so the wrong key has the right length. This tests the
  // comparison itself rather than the length check.
  wrong_key[19] = wrong_key[19] == 'a' ? 'b' : 'a';
  // The key is checked before the token, so a wrong key with an unknown token still reports the
  // key. A window label sent in place of its token is an unknown window.
  const Case cases[] = {
      {wrong_key, token("popup"), "invalid invoke key"},
      {wrong_key, "no-such-token", "invalid invoke key"},
      {"", token("popup"), "invalid invoke key"},
      {key, "no-such-token", "unknown window"},
      {key, "popup", "unknown window"},
  };
  for (const auto& c : cases) {
    WsClient client;
    ASSERT_EQ(client.connect(port_), 101);
    client.hello(c.key, c.token);
    EXPECT_FALSE(client.recv());
    EXPECT_EQ(client.close_reason(), c.reason);
  }
  // A command before the hello ends the socket too.
  WsClient early;
  ASSERT_EQ(early.connect(port_), 101);
  early.send({{"id", 1}, {"cmd", "search"}, {"args", json::object()}});
  EXPECT_FALSE(early.recv());
  EXPECT_EQ(early.close_reason(), "hello expected");
  // Zero shows that the command sent before the hello never reached the invoke handler.
  EXPECT_EQ(dispatched_, 0);
}

TEST_F(StandinShellTest, CallsPassThePermissionTableThenTheDispatcher) {
  auto popup = open("popup");
  auto guard = open("guard");
  // An empty query passes popup's permission and is answered by the invoke handler with popup's
  // own label.
  EXPECT_EQ(popup->call(1, "search", {{"query", ""}}),
            (json{{"id", 1}, {"ok", json::array({{{"id", 7}, {"window", "popup"}}})}}));
  EXPECT_EQ(guard->call(2, "paste", {{"id", 7}}), (json{{"id", 2}, {"err", "Command paste not allowed by ACL"}}));
  EXPECT_EQ(guard->call(3, "search"), (json{{"id", 3}, {"err", "Command search not allowed by ACL"}}));
  // Commands match by exact name, so "Search" is not "search".
  EXPECT_EQ(popup->call(4, "Search"), (json{{"id", 4}, {"err", "Command Search not allowed by ACL"}}));
  // Granted, but no handler answers it: the shell's own refusal.
  EXPECT_EQ(popup->call(5, "copy", {{"id", 1}}), (json{{"id", 5}, {"err", "Command copy not found"}}));
  // Only the first search reached the invoke handler; the refused calls never did.
  EXPECT_EQ(dispatched_, 1);
  // The table refuses app:name for popup before shell_op is reached.
  EXPECT_EQ(popup->call(6, "app:name"), (json{{"id", 6}, {"err", "Command app:name not allowed by ACL"}}));
  // What the program leaves unanswered, the stand-in may answer itself.
  shell_->set_unhandled_handler([](Request& request) {
    if (request.name != "copy") return false;
    request.responder.ok(json{{"from", "stand-in"}});
    return true;
  });
  EXPECT_EQ(popup->call(7, "copy", {{"id", 1}}), (json{{"id", 7}, {"ok", {{"from", "stand-in"}}}}));
  // The unhandled handler declines paste, so the shell's own refusal still follows.
  EXPECT_EQ(popup->call(8, "paste", {{"id", 1}}), (json{{"id", 8}, {"err", "Command paste not found"}}));
  // A message without args is rejected as invalid, with its id echoed.
  popup->send({{"id", "x"}, {"cmd", "search"}});
  EXPECT_EQ(popup->recv(), (json{{"id", "x"}, {"err", "invalid message"}}));
}

TEST_F(StandinShellTest, ShellOperationsOfTheSettingsWindow) {
  auto settings = open("settings");
  EXPECT_EQ(settings->call(1, "app:name"), (json{{"id", 1}, {"ok", "Tavo"}}));
  EXPECT_EQ(settings->call(2, "app:version"), (json{{"id", 2}, {"ok", "1.3.2"}}));
  EXPECT_EQ(settings->call(3, "window:set_title", {{"title", "Tavo – Settings"}}), (json{{"id", 3}, {"ok", nullptr}}));
  EXPECT_EQ(windows_->info("settings")->title, "Tavo – Settings");
  auto popup = open("popup");
  EXPECT_EQ(popup->call(4, "window:set_title", {{"title", "x"}}),
            (json{{"id", 4}, {"err", "Command window:set_title not allowed by ACL"}}));
}

TEST_F(StandinShellTest, EventsReachOnlySocketsThatListen) {
  auto popup = open("popup");
  auto guard = open("guard");
  EXPECT_EQ(popup->call(1, "event:listen", {{"event", "tavo://changed"}}), (json{{"id", 1}, {"ok", nullptr}}));
  EXPECT_EQ(guard->call(1, "event:listen", {{"event", "tavo://guard"}}), (json{{"id", 1}, {"ok", nullptr}}));
  shell_->emit("tavo://changed", nullptr);
  EXPECT_EQ(popup->recv(), (json{{"event", "tavo://changed"}, {"payload", nullptr}}));
  shell_->emit_to("popup", "tavo://guard", json{{"x", 1}});
  // emit_to reaches only the named window's sockets, and only those listening for the event.
  shell_->emit_to("guard", "tavo://guard", json{{"x", 2}});
  EXPECT_EQ(guard->recv(), (json{{"event", "tavo://guard"}, {"payload", {{"x", 2}}}}));
  // Nothing else was queued for either: the next message is a reply.
  EXPECT_EQ(guard->call(2, "get_config")["id"], 2);
  EXPECT_EQ(popup->call(2, "event:unlisten", {{"event", "tavo://changed"}}), (json{{"id", 2}, {"ok", nullptr}}));
  shell_->emit("tavo://changed", nullptr);
  // After unlisten, the emit sent nothing to popup, so its next message is this reply.
  EXPECT_EQ(popup->call(3, "get_config")["id"], 3);
  // A socket that never said hello gets no event.
  WsClient anonymous;
  ASSERT_EQ(anonymous.connect(port_), 101);
  // Emitted before the hello. The bad token then closes the socket without any event arriving.
  shell_->emit("tavo://changed", nullptr);
  anonymous.hello(shell_->invoke_key(), "bad");
  EXPECT_FALSE(anonymous.recv());
}

TEST_F(StandinShellTest, AWindowsFocusReachesItsPage) {
  auto settings = open("settings");
  auto popup = open("popup");
  EXPECT_EQ(settings->call(1, "event:listen", {{"event", "shell://focus"}})["ok"], nullptr);
  EXPECT_EQ(popup->call(1, "event:listen", {{"event", "shell://focus"}})["ok"], nullptr);
  windows_->report_focus("settings", true);
  EXPECT_EQ(settings->recv(), (json{{"event", "shell://focus"}, {"payload", true}}));
  windows_->report_focus("popup", true);
  // Focusing popup blurs settings, so settings hears false before popup hears true.
  EXPECT_EQ(settings->recv(), (json{{"event", "shell://focus"}, {"payload", false}}));
  EXPECT_EQ(popup->recv(), (json{{"event", "shell://focus"}, {"payload", true}}));
}

TEST_F(StandinShellTest, ClosingAWindowEndsItsSocketsAndToken) {
  auto guard = open("guard");
  const auto old_token = token("guard");
  EXPECT_EQ(guard->call(1, "guard_view")["id"], 1);
  // close runs on the main thread. The resulting change closes the window's sockets through
  // on_window_change.
  on_main([&] { return windows_->close("guard").has_value(); });
  EXPECT_FALSE(guard->recv());
  WsClient again;
  ASSERT_EQ(again.connect(port_), 101);
  again.hello(shell_->invoke_key(), old_token);
  // The closed window's token is no longer known, so this hello ends the socket.
  EXPECT_FALSE(again.recv());
  EXPECT_EQ(again.close_reason(), "unknown window");
}

}  // namespace
}  // namespace tavo

namespace tavo {
namespace {

// The driver's end of the control channel, read line by line.
class DriverEnd {
 public:
  // Owns fd and closes it when destroyed.
  explicit DriverEnd(int fd) : fd_(fd) {}
  ~DriverEnd() { ::close(fd_); }
  // Returns the next complete line as JSON and keeps any partial line for the next call. End of
  // stream or a read error gives a null JSON value.
  json next() {
    for (;;) {
      if (const auto nl = pending_.find('\n'); nl != std::string::npos) {
        auto line = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        return json::parse(line);
      }
      char buf[4096];
      const auto n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return json();
      pending_.append(buf, static_cast<std::size_t>(n));
    }
  }
  void send(const json& m) {
    const auto line = m.dump() + "\n";
    ASSERT_EQ(::write(fd_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }

 private:
  int fd_;
  std::string pending_;
};

TEST(StandinShellControl, DriverLearnsTheKeyAndWindowsAndCreatesOne) {
  int fds[2];
  // fds[0] becomes the shell's end, taken over by the shell. fds[1] is the driver's end, closed by
  // DriverEnd.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  auto recorder = std::make_shared<Recorder>();
  auto loop = std::make_shared<QueueMainLoop>(recorder);
  auto windows = std::make_shared<StandinWindowService>(recorder, loop, "http://tavo.localhost/");
  auto shell = std::make_unique<StandinShell>(StandinShellOptions{recorder, loop, windows, fds[0], true});
  DriverEnd driver(fds[1]);
  // start_serving opens the channel and sends the ready message before returning, so it can be
  // read without the loop running.
  const auto port = shell->start_serving();
  ASSERT_TRUE(port);
  const json ready = driver.next();
  EXPECT_EQ(ready["type"], "ready");
  EXPECT_EQ(ready["port"], *port);
  EXPECT_EQ(ready["key"], shell->invoke_key());
  EXPECT_EQ(ready["channel"], "ws://tavo.localhost/__channel");

  // Set before the create, so the driver's window gets this guard.
  shell->set_navigation_guard([](const NavigationUrl& url) { return url.host == "tavo.localhost"; });
  std::thread main([&] { loop->run(); });
  driver.send({{"op", "window.create"}, {"id", 1}, {"spec", {{"label", "guard"}, {"page", "guard.html"}}}});
  // The created announcement arrives before the reply because the window service announces during
  // create, and the reply is sent after the task's work returns.
  const json created = driver.next();
  EXPECT_EQ(created["change"], "created");
  EXPECT_EQ(created["window"]["url"], "http://tavo.localhost/guard.html");
  EXPECT_EQ(created["window"]["token"], windows->token_of("guard").value());
  const json reply = driver.next();
  EXPECT_EQ(reply["type"], "reply");
  EXPECT_EQ(reply["id"], 1);
  EXPECT_EQ(reply["ok"]["label"], "guard");
  // navigate is answered at once with the guard's verdict on the URL.
  driver.send({{"op", "navigate"}, {"id", 2}, {"label", "guard"}, {"url", "https://example.com/"}});
  EXPECT_EQ(driver.next()["ok"]["allow"], false);
  driver.send({{"op", "navigate"}, {"id", 2}, {"label", "guard"}, {"url", "http://tavo.localhost/x"}});
  EXPECT_EQ(driver.next()["ok"]["allow"], true);
  driver.send({{"op", "nope"}, {"id", 3}});
  EXPECT_EQ(driver.next()["err"], "unknown control operation nope");
  // The driver going away ends the program.
  ::shutdown(fds[1], SHUT_RDWR);
  main.join();
  EXPECT_EQ(loop->exit_status(), 0);
  // The shell is destroyed only after the loop thread has ended.
  shell.reset();
}

}  // namespace
}  // namespace tavo
