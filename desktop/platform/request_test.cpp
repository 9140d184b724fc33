/*
 * Checks the Responder's answer rules with a collector whose sink appends each Reply to a vector.
 * Each test can then count how many answers went out and compare the ok flag and JSON text of
 * each.
 */
#include "desktop/platform/request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavo {
namespace {

struct Collected {
  std::vector<Reply> replies;
  Responder responder() {
    // The lambda captures `this`, so a Collected must outlive every Responder it makes.
    return Responder([this](Reply r) { replies.push_back(std::move(r)); });
  }
};

TEST(ResponderTest, OnlyTheFirstAnswerGoesOut) {
  Collected got;
  {
    Responder r = got.responder();
    r.ok(nlohmann::ordered_json{{"b", 1}, {"a", nullptr}});
    r.fail("late");
    r.ok_null();
    EXPECT_TRUE(r.answered());
  }
  ASSERT_EQ(got.replies.size(), 1u);
  // ordered_json keeps insertion order, so "b" stays before "a". The destructor adds no reply
  // because the sink has already run.
  EXPECT_EQ(got.replies[0], (Reply{true, R"({"b":1,"a":null})"}));
}

TEST(ResponderTest, ErrorsAreJsonStringsOrValues) {
  Collected got;
  got.responder().fail("clip 4 not found \"x\"");
  got.responder().fail_value(nlohmann::ordered_json{{"code", 429}});
  got.responder().ok_null();
  ASSERT_EQ(got.replies.size(), 3u);
  EXPECT_EQ(got.replies[0], (Reply{false, R"("clip 4 not found \"x\"")"}));
  EXPECT_EQ(got.replies[1], (Reply{false, R"({"code":429})"}));
  EXPECT_EQ(got.replies[2], (Reply{true, "null"}));
}

TEST(ResponderTest, DroppedUnansweredStillAnswersOnce) {
  Collected got;
  {
    Responder r = got.responder();
    // Only `moved` holds the sink. Both Responders die at the closing brace, yet exactly one
    // unanswered error arrives.
    Responder moved = std::move(r);
  }
  ASSERT_EQ(got.replies.size(), 1u);
  EXPECT_FALSE(got.replies[0].ok);
  EXPECT_EQ(got.replies[0].json, "\"" + std::string(kUnansweredError) + "\"");

  Collected other;
  Responder a = got.responder();
  a = other.responder();  // the replaced responder answers before it goes
  // The second reply is the one sent by the move-assignment, added to the first block's unanswered
  // error.
  EXPECT_EQ(got.replies.size(), 2u);
  a.ok_null();
  EXPECT_EQ(other.replies.size(), 1u);
}

TEST(ResponderTest, AnAbandonedAnswerIsNeverSent) {
  Collected got;
  {
    Responder r = got.responder();
    r.abandon();
    EXPECT_TRUE(r.answered());
    r.fail("late");
  }
  EXPECT_TRUE(got.replies.empty());
}

TEST(ResponderTest, InvalidUtf8IsReplacedNotThrown) {
  Collected got;
  got.responder().ok(nlohmann::ordered_json(std::string("a\xff")));
  ASSERT_EQ(got.replies.size(), 1u);
  // The byte 0xFF is not valid UTF-8. It comes out as the three UTF-8 bytes of U+FFFD.
  EXPECT_EQ(got.replies[0].json, "\"a\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace tavo
