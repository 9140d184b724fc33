/*
 * Tests the service client against a loopback server on 127.0.0.1. Each test builds a client from
 * the server's origin, posts or gets through it, then checks both the requests the server recorded
 * and the value or ServiceError the call answered. Every case gets a server of its own, so the
 * recorded requests belong to that case alone. Time-out tests shorten the client's timeouts after
 * building it; one test pins the program's own values.
 */
#include "desktop/updates/service_client.h"

#include <gtest/gtest.h>

#include <chrono>

#include "desktop/updates/testing/loopback_server.h"

namespace tavo {
namespace {

using test_support::LoopbackReply;
using test_support::LoopbackRequest;
using test_support::LoopbackServer;

// A status below 300 gets the reason "OK", any other "Error"; the body is always labelled as JSON.
LoopbackReply json_reply(int status, std::string body) {
  LoopbackReply reply;
  reply.status = status;
  reply.reason = status < 300 ? "OK" : "Error";
  reply.headers = {{"Content-Type", "application/json"}};
  reply.body = std::move(body);
  return reply;
}

TEST(ServiceClient, TrailingSlashesComeOffTheBaseAndHeadersNameVersionAndPlatform) {
  LoopbackServer server([](const LoopbackRequest&) { return json_reply(200, R"({"sent":3})"); });
  // One and three trailing slashes must both strip to the bare origin; the two posts go to the
  // same server, so two requests are recorded below.
  for (const std::string& base : {server.origin() + "/", server.origin() + "///"}) {
    const ServiceClient client = service_client(base, "1.3.2");
    EXPECT_EQ(client.base_url, server.origin());
    auto answer = post_json(client, "/v1/usage", nlohmann::json::object());
    ASSERT_TRUE(answer) << answer.error().code;
    EXPECT_EQ(*answer, nlohmann::ordered_json::parse(R"({"sent":3})"));
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/v1/usage");
    EXPECT_EQ(r.headers.at("x-tavo-version"), "1.3.2");
    EXPECT_EQ(r.headers.at("x-tavo-platform"), "macos");
    EXPECT_EQ(r.headers.at("content-type"), "application/json");
  }
  // A base made only of slashes strips down to the empty string, not to a single slash.
  EXPECT_EQ(service_client("///", "1").base_url, "");
}

TEST(ServiceClient, AVersionWithAControlCharacterLeavesOnlyThePlatformHeader) {
  LoopbackServer server([](const LoopbackRequest&) { return json_reply(200, "{}"); });
  // The newline would split the header into a second line "x: y"; requests[0] shows that neither
  // the version header nor that extra name arrive. The tab in the next case is kept.
  ASSERT_TRUE(post_json(service_client(server.origin(), "1.3.2\nx: y"), "/v1/usage", nlohmann::json::object()));
  ASSERT_TRUE(post_json(service_client(server.origin(), "1.3.2\tbeta"), "/v1/usage", nlohmann::json::object()));
  ASSERT_TRUE(post_json(service_client(server.origin(), ""), "/v1/usage", nlohmann::json::object()));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_FALSE(requests[0].headers.contains("x-tavo-version"));
  EXPECT_FALSE(requests[0].headers.contains("x"));
  EXPECT_EQ(requests[0].headers.at("x-tavo-platform"), "macos");
  EXPECT_EQ(requests[1].headers.at("x-tavo-version"), "1.3.2\tbeta");
  // An empty version is still sent, empty.
  ASSERT_TRUE(requests[2].headers.contains("x-tavo-version"));
  EXPECT_EQ(requests[2].headers.at("x-tavo-version"), "");
}

TEST(ServiceClient, TheBodyIsCompactWithKeysInByteOrderAtEveryLevel) {
  // An empty 200 body answers null instead of an error.
  LoopbackServer server([](const LoopbackRequest&) { return json_reply(200, ""); });
  nlohmann::json body;
  body["token"] = "";
  body["days"] = nlohmann::json::array();
  // Keys are inserted unsorted, and "B" sorts before "y" in byte order (0x42 < 0x79). The expected
  // body therefore proves sorting inside nested objects, and that an empty string and an empty
  // array survive the compact dump.
  body["b"] = {{"z", 1}, {"a", {{"y", true}, {"B", nullptr}}}};
  auto answer = post_json(service_client(server.origin(), "1"), "/v1/usage", body);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->is_null());  // an empty 200 answer
  EXPECT_EQ(server.requests().at(0).body, R"({"b":{"a":{"B":null,"y":true},"z":1},"days":[],"token":""})");
}

TEST(ServiceClient, ErrorAnswersGiveTheServicesCodeOrUnknown) {
  struct Case {
    int status;
    std::string body;
    std::string code;
  };
  // A string under "error" passes through even when empty. A non-string error, a non-object body,
  // HTML or an empty body give "unknown". A 302 counts as an error answer because only 2xx
  // succeeds. The last body is 1<<20 blanks plus valid JSON, over kServiceMaxBody, so its code is
  // never read.
  const Case cases[] = {
      {429, R"({"error":"too_often"})", "too_often"},
      {400, R"({"error":""})", ""},
      {400, R"({"error":7})", "unknown"},
      {500, "<html>oops</html>", "unknown"},
      {503, "", "unknown"},
      {404, R"(["error"])", "unknown"},
      {302, R"({"other":"x"})", "unknown"},
      {429, std::string(1 << 20, ' ') + R"({"error":"too_often"})", "unknown"},
  };
  for (const Case& c : cases) {
    // The handler captures c by reference; c outlives the server, which is destroyed at the end of
    // each iteration.
    LoopbackServer server([&](const LoopbackRequest&) { return json_reply(c.status, c.body); });
    auto answer = post_json(service_client(server.origin(), "1"), "/v1/usage/delete", nlohmann::json::object());
    ASSERT_FALSE(answer) << c.status << " " << c.body.size();
    EXPECT_EQ(answer.error().code, c.code) << c.status << " " << c.body.size();
  }
  EXPECT_EQ(service_error_json(ServiceError{"too_often"}).dump(), R"({"code":"too_often"})");
}

TEST(ServiceClient, SuccessWithABodyThatIsNotJsonOrOverOneMebibyteIsNull) {
  // JSON padded to the given length with leading blanks.
  const auto padded = [](std::string json, std::size_t length) { return std::string(length - json.size(), ' ') + json; };
  const struct {
    std::string body;
    nlohmann::ordered_json value;
  } cases[] = {
      {"[[[[not json", nullptr},
      {padded(R"({"sent":1})", 1 << 20), {{"sent", 1}}},
      {padded(R"({"sent":1})", (1 << 20) + 1), nullptr},
  };
  for (const auto& c : cases) {
    LoopbackServer server([&](const LoopbackRequest&) { return json_reply(200, c.body); });
    auto answer = post_json(service_client(server.origin(), "1"), "/v1/usage", nlohmann::json::object());
    ASSERT_TRUE(answer) << answer.error().code;
    EXPECT_EQ(*answer, c.value) << c.body.size();
  }
}

TEST(ServiceClient, NoAnswerIsNetworkWithinTheTimeOuts) {
  // Nothing listens on a port the server released.
  std::string closed;
  {
    // Destroying the server at the end of the block frees its port, so the post below is refused
    // and answers "network".
    LoopbackServer gone([](const LoopbackRequest&) { return LoopbackReply{}; });
    closed = gone.origin();
  }
  auto refused = post_json(service_client(closed, "1"), "/v1/usage", nlohmann::json::object());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "network");

  // Closed by the server in the end, so that a missing time-out fails the
  // time bound below instead of hanging.
  LoopbackServer stalled([](const LoopbackRequest&) { return LoopbackReply{.stall = true, .stall_ms = 8'000}; });
  ServiceClient client = service_client(stalled.origin(), "1");
  client.timeouts.total_ms = 300;
  const auto started = std::chrono::steady_clock::now();
  auto silent = post_json(client, "/v1/usage", nlohmann::json::object());
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().code, "network");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// The tests shorten the time-outs; these are the program's own.
TEST(ServiceClient, TheProgramWaitsTenSecondsToConnectAndThirtyInAll) {
  const ServiceClient client = service_client("https://service.invalid", "1.3.2");
  EXPECT_EQ(client.timeouts.connect_ms, 10'000);
  EXPECT_EQ(client.timeouts.total_ms, 30'000);
  // Service requests set no stall limit, only the connect and total ones.
  EXPECT_EQ(client.timeouts.stall_secs, 0);
}

TEST(ServiceClient, TimeRunningOutWhileA200BodyArrivesGivesNull) {
  // The status and the first piece go out at once and the rest only after
  // the time is out, so the time always runs out within the body; the
  // status has the whole time to arrive, however busy the machine.
  LoopbackServer server([](const LoopbackRequest&) {
    // The 4002-byte body goes in 500-byte pieces with 2 s pauses. The head and first piece arrive
    // at once, the rest after the 1000 ms total has passed. A 2xx cut short this way answers null,
    // not "network".
    LoopbackReply reply = json_reply(200, std::string(4000, ' ') + "{}");
    reply.piece = 500;
    reply.piece_pause_ms = 2000;
    return reply;
  });
  ServiceClient client = service_client(server.origin(), "1");
  client.timeouts.total_ms = 1000;
  auto answer = post_json(client, "/v1/usage", nlohmann::json::object());
  ASSERT_TRUE(answer) << answer.error().code;
  EXPECT_TRUE(answer->is_null());
}

TEST(ServiceClient, TheBetaAndLocalEditionsUseTheBetaService) {
  // Only relations are checked: the beta and local identifiers share one address, the main one
  // differs, and an unrelated identifier gets the main one's.
  EXPECT_EQ(service_url_for("ch.delmora.tavobeta"), service_url_for("ch.delmora.tavolocal"));
  EXPECT_NE(service_url_for("ch.delmora.tavo"), service_url_for("ch.delmora.tavobeta"));
  EXPECT_EQ(service_url_for("ch.delmora.tavo"), service_url_for("com.example.other"));
}

}  // namespace
}  // namespace tavo
