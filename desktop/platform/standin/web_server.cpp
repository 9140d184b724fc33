/*
 * Runs the loopback HTTP and WebSocket server. One network thread runs the io_context, accepting
 * loopback connections into HttpSessions. Each HttpSession checks the Host header, then either
 * upgrades to a WsSession or hands GET/HEAD requests to the serve hook on a two-thread worker
 * pool, whose answer is posted back to the network thread to be written. A WsSession must send its
 * hello first; it then joins `Core::sessions`, which `emit` and `close_window` walk on the network
 * thread. Command calls go to the call hook, and their replies are posted back the same way.
 */
#include "desktop/platform/standin/web_server.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "desktop/platform/strict_json.h"

namespace tavo {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using json = nlohmann::ordered_json;

namespace {

// A request body over 1 MiB (1,048,576 bytes) fails the parse, and the read handler then drops the
// connection without answering.
constexpr std::size_t kMaxRequestBodyBytes = 1u << 20;
constexpr std::chrono::milliseconds kKeepAliveIdle{60000};

class WsSession;

}  // namespace

// Shared by the server and every session. Replies that outlive the server look it up through a
// weak_ptr and are dropped once it is gone.
struct WebServer::Core : std::enable_shared_from_this<WebServer::Core> {
  Core(WebServerHooks h, WebServerLimits l) : hooks(std::move(h)), limits(l) {}

  WebServerHooks hooks;
  const WebServerLimits limits;
  // The concurrency hint of 1 matches the single thread started in `start`, which runs every
  // handler on this context.
  net::io_context ioc{1};
  // These threads run only the serve hook, so a slow page or picture never holds up the network
  // thread.
  net::thread_pool workers{2};
  tcp::acceptor acceptor{ioc};
  // Touched on the network thread only.
  net::steady_timer accept_timer{ioc};
  // Zero after a successful accept; on each failure it grows through `accept_retry_delay`.
  std::chrono::milliseconds accept_delay{0};
  std::thread thread;
  // Written by `start` and read from any thread by `port`.
  std::atomic<std::uint16_t> port{0};
  // `start` and `stop` each exchange this flag, so a repeated call returns at once.
  std::atomic<bool> running{false};
  // Touched on the network thread only.
  std::vector<std::weak_ptr<WsSession>> sessions;

  void accept();
  void for_sessions(const std::function<void(WsSession&)>& fn);
};

namespace {

std::string_view sv(beast::string_view s) { return {s.data(), s.size()}; }

// Exact comparison: "tavo.localhost:8080" is refused because the port makes it unequal.
bool is_allowed_host(std::string_view host) {
  return host == kPageHost || host == kClipImageHost || host == kAppIconHost;
}

// Answers "refused" and closes; nothing of the request is looked at further.
template <class Body>
http::response<http::string_body> refusal(const http::request<Body>& req, http::status status) {
  http::response<http::string_body> res{status, req.version()};
  res.set(http::field::content_type, "text/plain");
  res.body() = "refused";
  res.keep_alive(false);
  res.prepare_payload();
  return res;
}

// The reply's JSON text is pasted in verbatim, so it must already be valid JSON. For example, id 3
// with Reply{true, "\"x\""} gives {"id":3,"ok":"x"}.
std::string answer_text(const json& id, const Reply& reply) {
  return "{\"id\":" + compact_json(id) + (reply.ok ? ",\"ok\":" : ",\"err\":") + reply.json + "}";
}

// The text is quoted as a JSON string, so the "err" value is always a string.
Reply error_reply(std::string_view text) { return Reply{false, compact_json(json(text))}; }

// All of its state is touched only on the network thread. The socket belongs to the io_context,
// and replies and events are posted there.
class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(WebServer::Core* core, tcp::socket socket)
      : core_(core), ws_(std::move(socket)), hello_timer_(ws_.get_executor()) {}

  void start(http::request<http::string_body> req) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    // Until the hello, a frame larger than a hello is cut off with the
    // socket (close code "message too big"), before any of it is parsed.
    ws_.read_message_max(core_->limits.hello_frame_bytes);
    hello_timer_.expires_after(core_->limits.hello_deadline);
    // A weak capture means a pending timer does not keep a dead session alive. `on_hello` cancels
    // the timer, and the cancelled wait then returns through `ec`.
    hello_timer_.async_wait([weak = weak_from_this()](beast::error_code ec) {
      const auto self = weak.lock();
      if (ec || !self || self->authenticated()) return;
      // A peer that does not speak holds a file descriptor: let it go
      // without waiting for a closing handshake it may never answer.
      self->closing_ = true;
      beast::get_lowest_layer(self->ws_).close();
    });
    ws_.text(true);
    // One frame per message: answers of a few hundred kilobytes go out in
    // one write instead of many small frames.
    ws_.auto_fragment(false);
    // The accept handler holds the session, and each later read or write handler does too, so the
    // session lives as long as some operation is pending.
    ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->read();
    });
  }

  // A label that `label_for_token` returned as empty would leave the session counted as
  // unauthenticated.
  bool authenticated() const { return !label_.empty(); }
  const std::string& label() const { return label_; }
  bool listens(const std::string& event) const { return listens_.contains(event); }

  // The front of the queue is the message being written. A write starts only when the queue goes
  // from empty to one, so at most one async_write is ever outstanding; later messages chain from
  // its completion.
  void send(std::string text) {
    queue_.push_back(std::move(text));
    if (queue_.size() == 1 && !closing_) write_next();
  }

  void close(std::string_view reason) {
    if (closing_) return;
    closing_ = true;
    // A write in flight still reads its message; only the waiting ones go.
    if (queue_.size() > 1) queue_.erase(queue_.begin() + 1, queue_.end());
    websocket::close_reason why(websocket::close_code::policy_error, std::string(reason));
    ws_.async_close(why, [self = shared_from_this()](beast::error_code) {});
  }

 private:
  // One read is outstanding at a time; the buffer is emptied before the message is handled so the
  // next frame starts fresh.
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;
      std::string text = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      self->on_message(text);
      if (!self->closing_) self->read();
    });
  }

  void write_next() {
    ws_.async_write(net::buffer(queue_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      // After a failed write the whole queue is dropped. A later `send` finds it empty and tries
      // to write again.
      if (ec) {
        self->queue_.clear();
        return;
      }
      self->queue_.pop_front();
      if (!self->queue_.empty() && !self->closing_) self->write_next();
    });
  }

  // Steps in order: strict parse, hello, shape check, permission, listen ops, payload decoding,
  // then the call hook.
  void on_message(const std::string& text) {
    auto parsed = parse_strict_json(text);
    if (!parsed) {
      // Not JSON (or too deep, or with a repeated key): there is no id to
      // answer to.
      if (!authenticated()) close("hello expected");
      return;
    }
    json msg = std::move(*parsed);
    if (!authenticated()) return on_hello(msg);
    if (!msg.is_object() || !msg.contains("id") || !msg["id"].is_number_integer() || !msg.contains("cmd") ||
        !msg["cmd"].is_string()) {
      // Only a message with an "id" key gets an answer, whatever type the id has. For example
      // {"id":"a"} is answered with id "a" and "invalid message".
      if (msg.is_object() && msg.contains("id")) send(answer_text(msg["id"], error_reply("invalid message")));
      return;
    }
    const json id = msg["id"];
    const std::string cmd = msg["cmd"].get<std::string>();
    // The permission check comes before the listen ops, so listening to events is subject to
    // `permit` as well.
    if (auto permitted = core_->hooks.permit(cmd, label_); !permitted) {
      return send(answer_text(id, error_reply(permitted.error())));
    }
    // Listen ops never reach the call hook. Unlistening an event that was never heard does
    // nothing, and listening twice keeps one entry.
    if (cmd == kListenOp || cmd == kUnlistenOp) {
      const json* args = msg.contains("args") ? &msg["args"] : nullptr;
      if (!args || !args->is_object() || !args->contains("event") || !(*args)["event"].is_string()) {
        return send(answer_text(id, error_reply("invalid args `event` for command `" + cmd + "`")));
      }
      const auto event = (*args)["event"].get<std::string>();
      if (cmd == kListenOp) listens_.insert(event);
      else listens_.erase(event);
      return send(answer_text(id, Reply{true, "null"}));
    }
    CommandArgs args = json::object();
    // "bytes" takes precedence: when it is present, "args" is ignored. The buffer is sized to the
    // base64 text, which is never shorter than its decoding (4 characters decode to at most 3
    // bytes), and is then cut to `len`. No characters are skipped, so whitespace fails the decode.
    if (msg.contains("bytes")) {
      const auto& b = msg["bytes"];
      BytesPayload bytes(b.is_string() ? b.get_ref<const std::string&>().size() : 0);
      std::size_t len = 0;
      if (!b.is_string() ||
          sodium_base642bin(bytes.data(), bytes.size(), b.get_ref<const std::string&>().data(),
                            b.get_ref<const std::string&>().size(), nullptr, &len, nullptr,
                            sodium_base64_VARIANT_ORIGINAL) != 0) {
        return send(answer_text(id, error_reply("invalid message")));
      }
      bytes.resize(len);
      args = std::move(bytes);
    } else if (msg.contains("args")) {
      args = std::move(msg["args"]);
    }
    std::weak_ptr<WebServer::Core> weak_core = core_->shared_from_this();
    std::weak_ptr<WsSession> weak = shared_from_this();
    // The reply may come from any thread, so it is posted to the network thread before `send`. The
    // reply is dropped if the server or the session is gone by then.
    core_->hooks.call(label_, cmd, std::move(args), [weak_core, weak, id](Reply reply) {
      const auto core = weak_core.lock();
      if (!core) return;
      net::post(core->ioc, [weak, id, reply = std::move(reply)] {
        if (auto self = weak.lock()) self->send(answer_text(id, reply));
      });
    });
  }

  // Every failure here closes the socket with a reason; nothing is answered before a successful
  // hello.
  void on_hello(const json& msg) {
    const json* hello = msg.is_object() && msg.contains("hello") ? &msg["hello"] : nullptr;
    if (!hello || !hello->is_object() || !hello->contains("key") || !(*hello)["key"].is_string() ||
        !hello->contains("window") || !(*hello)["window"].is_string()) {
      return close("hello expected");
    }
    if (!core_->hooks.key_matches((*hello)["key"].get<std::string>())) return close("invalid invoke key");
    auto label = core_->hooks.label_for_token((*hello)["window"].get<std::string>());
    if (!label) return close("unknown window");
    label_ = std::move(*label);
    // In this order: stop the deadline, lift the frame limit to the post-hello size, then join the
    // session list so events can reach the socket.
    hello_timer_.cancel();
    ws_.read_message_max(core_->limits.frame_bytes);
    core_->sessions.push_back(weak_from_this());
  }

  WebServer::Core* core_;  // outlives every session: the server stops its threads first
  websocket::stream<beast::tcp_stream> ws_;
  net::steady_timer hello_timer_;
  beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
  std::string label_;
  std::set<std::string, std::less<>> listens_;
  bool closing_ = false;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(WebServer::Core* core, tcp::socket socket) : core_(core), stream_(std::move(socket)) {}

  void read() {
    // A request parser serves one message only, so each request gets a fresh one, and the body
    // limit is set on it again.
    parser_.emplace();
    parser_->body_limit(kMaxRequestBodyBytes);
    // A new connection must say what it wants soon; one that was answered
    // may rest between requests as browsers keep them.
    stream_.expires_after(answered_ ? kKeepAliveIdle : core_->limits.first_request_deadline);
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;
      self->on_request(self->parser_->release());
    });
  }

 private:
  void on_request(http::request<http::string_body> req) {
    const std::string_view host = sv(req[http::field::host]);
    // Two Host headers are refused even if both name an allowed host.
    if (req.count(http::field::host) != 1 || !is_allowed_host(host)) {
      return write(refusal(req, http::status::forbidden));
    }
    if (websocket::is_upgrade(req)) {
      if (host != kPageHost || sv(req.target()) != kChannelPath || req.count(http::field::origin) != 1 ||
          sv(req[http::field::origin]) != kPageOrigin) {
        return write(refusal(req, http::status::forbidden));
      }
      // The request deadline is cleared before the socket leaves this stream; from here on the
      // websocket's own timeouts and hello timer apply.
      stream_.expires_never();
      std::make_shared<WsSession>(core_, stream_.release_socket())->start(std::move(req));
      return;
    }
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
      return write(refusal(req, http::status::method_not_allowed));
    }
    // The method and target are copied because `req` does not outlive this call.
    SchemeRequest request{std::string(sv(req.method_string())), std::string(sv(req.target()))};
    const bool keep_alive = req.keep_alive();
    const bool head = req.method() == http::verb::head;
    const unsigned version = req.version();
    std::weak_ptr<WebServer::Core> weak_core = core_->shared_from_this();
    // The session waits for its answer; the handler answers exactly once.
    auto respond = [weak_core, self = shared_from_this(), keep_alive, head, version](SchemeResponse r) mutable {
      const auto core = weak_core.lock();
      if (!core) return;
      net::post(core->ioc, [self = std::move(self), keep_alive, head, version, r = std::move(r)]() mutable {
        http::response<http::string_body> res{static_cast<http::status>(r.status), version};
        for (auto& [name, value] : r.headers) res.insert(name, value);
        res.body() = head ? std::string() : std::move(r.body);
        res.keep_alive(keep_alive);
        res.prepare_payload();
        // For HEAD the body is left empty, and the Content-Length is set to the length the GET
        // body would have. This happens after `prepare_payload`, which would otherwise set it to
        // 0.
        if (head) res.content_length(r.body.size());
        self->write(std::move(res));
      });
    };
    net::post(core_->workers, [core = core_, host = std::string(host), request = std::move(request),
                               respond = std::move(respond)]() mutable {
      core->hooks.serve(host, std::move(request), std::move(respond));
    });
  }

  void write(http::response<http::string_body> res) {
    // The response lives on the heap, held by the handler, because async_write reads it until the
    // write completes.
    auto sp = std::make_shared<http::response<http::string_body>>(std::move(res));
    http::async_write(stream_, *sp, [self = shared_from_this(), sp](beast::error_code ec, std::size_t) {
      // On an error, or when no keep-alive was asked for, the send side is shut down and no
      // further read is started.
      if (ec || !sp->keep_alive()) {
        beast::error_code ignored;
        self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        return;
      }
      // Marking the connection as answered gives the next read the 60 s idle deadline instead of
      // the first-request one.
      self->answered_ = true;
      self->read();
    });
  }

  WebServer::Core* core_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  bool answered_ = false;
};

}  // namespace

// Traced values: 0 gives 50 ms, 50 gives 100 ms, 800 doubles to 1600 and is capped at 1000 ms, and
// 1000 stays at 1000 ms.
std::chrono::milliseconds accept_retry_delay(std::chrono::milliseconds previous) {
  constexpr std::chrono::milliseconds kFirst{50};
  constexpr std::chrono::milliseconds kMost{1000};
  if (previous < kFirst) return kFirst;
  return std::min(previous * 2, kMost);
}

void WebServer::Core::accept() {
  acceptor.async_accept([self = this](beast::error_code ec, tcp::socket socket) {
    if (ec) {
      // `stop` closes the acceptor, which ends the pending accept with an error; the closed
      // acceptor then ends the loop here.
      if (!self->acceptor.is_open()) return;
      // Out of file descriptors, the connection stays in the queue and the
      // next accept fails at once: trying again without a pause would spin
      // a core until some socket closes. Wait, longer after each failure.
      self->accept_delay = accept_retry_delay(self->accept_delay);
      self->accept_timer.expires_after(self->accept_delay);
      self->accept_timer.async_wait([self](beast::error_code wait_ec) {
        if (!wait_ec && self->acceptor.is_open()) self->accept();
      });
      return;
    }
    self->accept_delay = std::chrono::milliseconds{0};
    beast::error_code peer_ec;
    const auto peer = socket.remote_endpoint(peer_ec);
    // A peer that is not loopback, or whose address cannot be read, is never given a session; its
    // socket closes when it goes out of scope.
    if (!peer_ec && peer.address().is_loopback()) {
      // Answers are small writes; waiting to coalesce them would cost a
      // delayed acknowledgement (tens of milliseconds) per round trip.
      socket.set_option(tcp::no_delay(true), peer_ec);
      std::make_shared<HttpSession>(self, std::move(socket))->read();
    }
    // Accepting is re-armed after every successful accept, whether or not a session was made.
    self->accept();
  });
}

// Called only from handlers posted to the network thread, which is the only thread that touches
// `sessions`.
void WebServer::Core::for_sessions(const std::function<void(WsSession&)>& fn) {
  std::erase_if(sessions, [](const std::weak_ptr<WsSession>& w) { return w.expired(); });
  for (const auto& w : sessions)
    if (auto s = w.lock()) fn(*s);
}

WebServer::WebServer(WebServerHooks hooks, WebServerLimits limits)
    : core_(std::make_shared<Core>(std::move(hooks), limits)) {}

WebServer::~WebServer() { stop(); }

// A second `start` returns the existing port. On failure the flag is reset, so `start` can be
// tried again. Port 0 lets the system pick a free one.
std::expected<std::uint16_t, PlatformError> WebServer::start() {
  if (core_->running.exchange(true)) return core_->port.load();
  beast::error_code ec;
  const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), 0);
  core_->acceptor.open(endpoint.protocol(), ec);
  if (!ec) core_->acceptor.bind(endpoint, ec);
  if (!ec) core_->acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    core_->running = false;
    return std::unexpected(PlatformError{"cannot listen on 127.0.0.1: " + ec.message()});
  }
  core_->port = core_->acceptor.local_endpoint().port();
  core_->accept();
  // The thread holds a raw pointer. `stop`, which the destructor runs, joins the thread while
  // `core_` still holds the Core.
  core_->thread = std::thread([core = core_.get()] { core->ioc.run(); });
  return core_->port.load();
}

void WebServer::stop() {
  if (!core_->running.exchange(false)) return;
  // Posted because the acceptor and timer belong to the network thread. Once the io_context is
  // stopped, replies posted later never run. The worker pool is joined after the network thread.
  net::post(core_->ioc, [core = core_.get()] {
    beast::error_code ignored;
    core->acceptor.close(ignored);
    core->accept_timer.cancel();
    core->ioc.stop();
  });
  if (core_->thread.joinable()) core_->thread.join();
  core_->workers.join();
}

std::uint16_t WebServer::port() const { return core_->port.load(); }

// The event name is quoted as JSON, while the payload is inserted as given and must already be
// JSON. The sending is posted to the network thread, which owns the sessions. With no window,
// every listening authenticated session gets the event.
void WebServer::emit(std::optional<std::string> window, std::string event, std::string payload_json) {
  net::post(core_->ioc, [core = core_.get(), window = std::move(window), event = std::move(event),
                         payload = std::move(payload_json)] {
    const std::string text = "{\"event\":" + compact_json(json(event)) + ",\"payload\":" + payload + "}";
    core->for_sessions([&](WsSession& s) {
      if (s.authenticated() && (!window || s.label() == *window) && s.listens(event)) s.send(text);
    });
  });
}

// Every session with that label is closed; `close` on one already closing does nothing.
void WebServer::close_window(std::string label) {
  net::post(core_->ioc, [core = core_.get(), label = std::move(label)] {
    core->for_sessions([&](WsSession& s) {
      if (s.label() == label) s.close("window closed");
    });
  });
}

}  // namespace tavo
