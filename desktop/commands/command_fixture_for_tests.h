/*
 * Test support that puts a CommandApp over the windows' fixture, places clips both as database
 * rows and in the in-memory history engine, and sends requests straight through invoke_handler
 * with a responder that collects the answers. Each helper locks the history engine only for its
 * own span and releases it before it returns. ok and fail wrap call, and any reply count other
 * than exactly one answer of the expected kind becomes a test failure.
 */
#pragma once
// Test-only: the windows' fixture with a CommandApp over it, clips placed
// in memory and in the in-memory database, and requests sent through the
// dispatcher. Not thread-safe.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/capture.h"
#include "desktop/ui/ui_fixture_for_tests.h"
#include "desktop/commands/dispatcher.h"

namespace tavo::test_support {

class CommandFixture : public UiFixture {
 protected:
  using Json = nlohmann::ordered_json;

  // make_shared copies app_ at this moment, so a test that changes app_ later must build a fresh
  // UI handle before the command app sees the change.
  CommandFixture() { command_app_ = CommandApp{state_, s_.platform, std::make_shared<const UiApp>(app_)}; }

  Guarded<Engine>::Locked engine() { return state_->history_engine.lock(); }

  // A stored text clip: its row first, then the clip in memory.
  std::int64_t add_stored(Clip clip) {
    auto engine = state_->history_engine.lock();
    // The row is inserted first so that the clip in memory carries the database's id. A failed
    // insert records a test failure and leaves the id at 0.
    auto id = insert_clip(engine->database, clip, ClipFormats{});
    EXPECT_TRUE(id.has_value());
    clip.id = id.value_or(0);
    // Returns the id that append_clip reports, not the one set above.
    return append_clip(*engine, std::move(clip)).id;
  }
  std::int64_t add_text(std::string text) {
    Clip c;
    c.text = std::move(text);
    c.created_at = kNow - 1000;
    c.used_at = kNow - 1000;
    return add_stored(std::move(c));
  }
  // A memory-only secret.
  std::int64_t add_secret(std::string text, std::int64_t expires_at) {
    auto engine = state_->history_engine.lock();
    Clip c;
    // A secret takes its id from the engine's temporary counter, which is decremented on each use,
    // and it never gets a database row.
    c.id = engine->next_temp_id--;
    c.text = std::move(text);
    c.secret = static_cast<std::uint8_t>(SecretKind::StripeKey);
    c.created_at = c.used_at = kNow - 1000;
    c.expires_at = expires_at;
    return append_clip(*engine, std::move(c)).id;
  }
  Clip clip(std::int64_t id) {
    auto engine = state_->history_engine.lock();
    for (const Clip& c : engine->clips) {
      if (c.id == id) return c;
    }
    // A missing id is recorded as a test failure rather than an abort, and the returned default
    // clip lets the test go on.
    ADD_FAILURE() << "no clip " << id;
    return {};
  }
  bool has_clip(std::int64_t id) {
    auto engine = state_->history_engine.lock();
    for (const Clip& c : engine->clips) {
      if (c.id == id) return true;
    }
    return false;
  }
  // Makes every later statement on a table fail.
  void drop_table(std::string_view table) {
    auto engine = state_->history_engine.lock();
    // ASSERT_TRUE inside a void helper returns from the helper only. The test itself keeps
    // running.
    ASSERT_TRUE(engine->database.connection.execute_batch("DROP TABLE " + std::string(table)).has_value());
  }

  std::vector<Reply> call(std::string name, Json args) {
    std::vector<Reply> replies;
    Request r;
    r.name = std::move(name);
    r.args = std::move(args);
    r.window = "popup";
    // The responder gathers every answer. At-once commands have answered by the time
    // invoke_handler returns.
    r.responder = Responder([&replies](Reply reply) { replies.push_back(std::move(reply)); });
    // A false return means the name was not handled, and that counts as a test failure.
    EXPECT_TRUE(invoke_handler(command_app_, r));
    return replies;
  }
  // The one successful answer.
  Json ok(std::string name, Json args) {
    const auto replies = call(std::move(name), std::move(args));
    // Anything other than one successful reply fails the test. The string "failed" is returned so
    // that a comparison with the expected JSON fails as well.
    if (replies.size() != 1 || !replies[0].ok) {
      ADD_FAILURE() << (replies.empty() ? "no reply" : replies[0].json);
      return "failed";
    }
    return Json::parse(replies[0].json);
  }
  // The one error answer's text.
  std::string fail(std::string name, Json args) {
    const auto replies = call(std::move(name), std::move(args));
    // This is the mirror of ok: an empty string comes back when there is no answer or the answer
    // was a success.
    if (replies.size() != 1 || replies[0].ok) {
      ADD_FAILURE() << (replies.empty() ? "no reply" : "ok: " + replies[0].json);
      return "";
    }
    return Json::parse(replies[0].json).get<std::string>();
  }
  // The events the fixture's "emit" hook recorded, in their order.
  std::vector<std::string> emitted() { return hook_details("emit"); }

  CommandApp command_app_;
};

}  // namespace tavo::test_support
