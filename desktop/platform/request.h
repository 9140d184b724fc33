#pragma once
// One command request from a page, as the shell hands it to the dispatcher:
// the command's name, its arguments, the label of the window that sent it,
// and the responder through which exactly one answer goes back.
//
// Ownership: a Request is a move-only value; whoever holds it owns the one
// answer. The dispatcher keeps it for the command it runs, or moves it into
// the task that runs the command.
//
// Thread safety: a Request and its Responder belong to one thread at a time;
// the answer may be sent from any thread (tasks answer from the runtime's
// threads), so the sink handed to a Responder must be callable from any
// thread.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavo {

// The raw byte payload a channel can carry in place of a JSON object. No
// command accepts one; every argument read from it is an argument error.
using BytesPayload = std::vector<std::uint8_t>;

// The arguments: the JSON value the page sent (normally an object keyed by
// argument name; any other value counts as "no keys"), or raw bytes.
using CommandArgs = std::variant<nlohmann::ordered_json, BytesPayload>;

// One answer as it goes over the wire.
struct Reply {
  // True for a command's value, false for its error.
  bool ok = true;
  // Compact JSON text: the value ("null" when there is nothing to report),
  // or the error, which is a JSON string (or, for the two usage-upload
  // commands, an object {"code": …}).
  std::string json;
  bool operator==(const Reply&) const = default;
};

// The error a Responder sends when it goes away unanswered (a task the
// runtime dropped, a handler that forgot to answer), so that no page waits
// for ever.
inline constexpr std::string_view kUnansweredError = "the command ended without an answer";

// Sends one answer. The first answer goes to the sink; later ones are
// dropped. A Responder destroyed (or assigned over) without having answered
// sends kUnansweredError. A default-constructed Responder has no sink and
// drops everything.
class Responder {
 public:
  using Sink = std::move_only_function<void(Reply)>;

  Responder() = default;
  explicit Responder(Sink sink);
  Responder(Responder&& other) noexcept;
  Responder& operator=(Responder&& other) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  // A command's value, written as compact JSON (invalid UTF-8 in strings is
  // replaced rather than thrown on).
  void ok(const nlohmann::ordered_json& value);
  // A value already written as compact JSON text.
  void ok_json(std::string compact_json);
  // Nothing to report: null.
  void ok_null();
  // A command's error text, sent as a JSON string.
  void fail(std::string_view message);
  // An error that is a JSON value of its own ({"code": …}).
  void fail_value(const nlohmann::ordered_json& value);

  // Gives the answer up without sending one: for a command after which the
  // program ends and its pages with it (an installed update restarts it).
  void abandon() { sink_ = nullptr; }

  // Whether an answer has gone (or there is nowhere to send one).
  bool answered() const { return !sink_; }

 private:
  void send(Reply reply);

  Sink sink_;
};

struct Request {
  std::string name;
  CommandArgs args = nlohmann::ordered_json::object();
  // "popup", "settings", "guard" or "viewer": the calling window, as the
  // shell established it (never taken from the page).
  std::string window;
  Responder responder;
};

// Compact JSON text of a value; never throws (invalid UTF-8 is replaced by
// U+FFFD).
std::string compact_json(const nlohmann::ordered_json& value);

}  // namespace tavo
