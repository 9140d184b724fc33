/*
 * Implements the one-answer Responder. Every answer goes through send, which empties sink_ before
 * calling it, so a sink runs at most once and answered() is true from then on. Destruction and
 * move-assignment send kUnansweredError in place of a sink that never answered.
 */
#include "desktop/platform/request.h"

#include <utility>

namespace tavo {

std::string compact_json(const nlohmann::ordered_json& value) {
  // An indent of -1 gives one-line output. The replace handler writes U+FFFD for invalid UTF-8
  // instead of throwing.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Responder::Responder(Sink sink) : sink_(std::move(sink)) {}

Responder::Responder(Responder&& other) noexcept : sink_(std::move(other.sink_)) {
  // The moved-from Responder is left without a sink, so its destructor sends nothing.
  other.sink_ = nullptr;
}

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    // The sink about to be overwritten gets its unanswered error before it is replaced.
    if (sink_) send(Reply{false, compact_json(std::string(kUnansweredError))});
    sink_ = std::move(other.sink_);
    other.sink_ = nullptr;
  }
  return *this;
}

Responder::~Responder() {
  if (sink_) send(Reply{false, compact_json(std::string(kUnansweredError))});
}

void Responder::send(Reply reply) {
  if (!sink_) return;
  // Taken out first: the sink runs once even if it answers re-entrantly.
  Sink sink = std::move(sink_);
  sink_ = nullptr;
  sink(std::move(reply));
}

void Responder::ok(const nlohmann::ordered_json& value) {
  // Checked before serializing, so a late answer does no JSON work.
  if (!sink_) return;
  send(Reply{true, compact_json(value)});
}

void Responder::ok_json(std::string compact) { send(Reply{true, std::move(compact)}); }

void Responder::ok_null() { send(Reply{true, "null"}); }

void Responder::fail(std::string_view message) {
  if (!sink_) return;
  send(Reply{false, compact_json(std::string(message))});
}

void Responder::fail_value(const nlohmann::ordered_json& value) {
  if (!sink_) return;
  send(Reply{false, compact_json(value)});
}

}  // namespace tavo
