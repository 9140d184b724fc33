#include "desktop/commands/search_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/database.h"
#include "core/vault.h"
#include "desktop/state/app_state.h"
#include "desktop/commands/dispatcher.h"
#include "desktop/platform/standin/manual_clock.h"

namespace tavo {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::int64_t kNow = 1'800'000'000'000;

const std::vector<std::string> kClipViewKeys{"id",         "title",         "preview",          "kind",    "secret",
                                             "source_app", "source_bundle", "created_at",       "used_at", "pinned",
                                             "collection", "expires_at",    "burn_after_paste", "chars",   "lines",
                                             "image",      "files",         "formatted"};

std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : object.items()) keys.push_back(k);
  return keys;
}

class SearchCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::array<std::uint8_t, 32> root{};
    root.fill(3);
    auto connection = Connection::open(":memory:");
    ASSERT_TRUE(connection.has_value());
    auto database = prepare_database(std::move(*connection), derive_vault_keys(root));
    ASSERT_TRUE(database.has_value());
    auto engine = load_history(std::move(*database), default_settings());
    ASSERT_TRUE(engine.has_value());
    app_.state = std::make_shared<AppState>(AppStateInit{.history_engine = std::move(*engine)});
    app_.platform.clock = std::make_shared<ManualClock>(std::make_shared<Recorder>(), kNow);
  }

  Engine& engine() { return *engine_lock(); }
  Guarded<Engine>::Locked engine_lock() { return app_.state->history_engine.lock(); }

  Clip& add(std::int64_t id, std::string text, std::int64_t used_at) {
    auto engine = engine_lock();
    Clip c;
    c.id = id;
    c.text = std::move(text);
    c.created_at = used_at - 1;
    c.used_at = used_at;
    engine->clips.push_back(std::move(c));
    return engine->clips.back();
  }

  // Sends one request through the dispatcher; answers every reply it got.
  std::vector<Reply> call(std::string name, Json args) {
    std::vector<Reply> replies;
    Request r;
    r.name = std::move(name);
    r.args = std::move(args);
    r.window = "popup";
    r.responder = Responder([&replies](Reply reply) { replies.push_back(std::move(reply)); });
    EXPECT_TRUE(invoke_handler(app_, r));
    return replies;
  }

  // The one successful answer, parsed keeping its key order.
  Json answer(std::string name, Json args) {
    const auto replies = call(std::move(name), std::move(args));
    EXPECT_EQ(replies.size(), 1u);
    if (replies.size() != 1 || !replies[0].ok) {
      ADD_FAILURE() << (replies.empty() ? "no reply" : replies[0].json);
      return nullptr;
    }
    return Json::parse(replies[0].json);
  }

  CommandApp app_;
};

TEST_F(SearchCommandsTest, RowsCarryEveryKeyInOrderForEachScope) {
  add(1, "plain note\nsecond line", 100);
  Clip& pinned = add(2, "pinned words", 200);
  pinned.pinned = true;
  pinned.source_app = "Editor";
  pinned.source_bundle = "com.example.editor";
  pinned.formatted = true;
  Clip& filed = add(3, "filed", 300);
  filed.collection_id = 3;
  filed.expires_at = kNow + 5;
  Clip& picture = add(4, "", 400);
  picture.image = ImageMeta{};
  picture.image->hash.fill(0xab);
  picture.image->width = 640;
  picture.image->height = 480;
  picture.image->bytes = 12345;
  Clip& files = add(5, "", 500);
  files.files = {"/Users/a/one.txt", "/Users/a/two.txt"};
  Clip& secret = add(-1, "ghp_abcdefghijklmnopqrstuvwxyz0123456789", 600);
  secret.secret = static_cast<std::uint8_t>(SecretKind::GithubToken);
  secret.expires_at = kNow + 300'000;
  engine().collections.push_back({3, "Work", "#ff0000", 0});

  const Json all = answer("search", {{"query", ""}});
  ASSERT_TRUE(all.is_array());
  ASSERT_EQ(all.size(), 6u);
  std::vector<std::int64_t> ids;
  for (const Json& row : all) {
    EXPECT_EQ(keys_of(row), kClipViewKeys);
    ids.push_back(row["id"].get<std::int64_t>());
  }
  EXPECT_EQ(ids, (std::vector<std::int64_t>{-1, 5, 4, 3, 2, 1}));

  EXPECT_EQ(all[5].dump(),
            R"({"id":1,"title":"plain note second line","preview":"plain note\nsecond line","kind":"text",)"
            R"("secret":null,"source_app":null,"source_bundle":null,"created_at":99,"used_at":100,"pinned":false,)"
            R"("collection":null,"expires_at":null,"burn_after_paste":false,"chars":22,"lines":2,"image":null,)"
            R"("files":[],"formatted":false})");
  EXPECT_EQ(all[2]["kind"], "image");
  EXPECT_EQ(all[2]["image"].dump(), R"({"width":640,"height":480,"bytes":12345,"key":"abababababababab"})");
  EXPECT_EQ(all[2]["title"], "");
  EXPECT_EQ(all[1]["kind"], "files");
  EXPECT_EQ(all[1]["files"].dump(), R"(["/Users/a/one.txt","/Users/a/two.txt"])");
  EXPECT_EQ(all[1]["title"], "one.txt, two.txt");
  EXPECT_EQ(all[0]["kind"], "secret");
  EXPECT_EQ(all[0]["secret"], "github_token");
  EXPECT_EQ(all[0]["expires_at"], kNow + 300'000);
  EXPECT_EQ(all[0]["title"].get<std::string>().find("abcdefghijklmnopqrstuvwxyz"), std::string::npos);
  EXPECT_EQ(all[0]["preview"].get<std::string>().find("abcdefghijklmnopqrstuvwxyz"), std::string::npos);

  const Json pinned_rows = answer("search", {{"query", ""}, {"scope", {{"kind", "pinned"}, {"id", nullptr}}}});
  ASSERT_EQ(pinned_rows.size(), 1u);
  EXPECT_EQ(keys_of(pinned_rows[0]), kClipViewKeys);
  EXPECT_EQ(pinned_rows[0]["source_app"], "Editor");
  EXPECT_EQ(pinned_rows[0]["source_bundle"], "com.example.editor");
  EXPECT_EQ(pinned_rows[0]["formatted"], true);

  const Json in_collection = answer("search", {{"query", ""}, {"scope", {{"kind", "collection"}, {"id", 3}}}});
  ASSERT_EQ(in_collection.size(), 1u);
  EXPECT_EQ(keys_of(in_collection[0]), kClipViewKeys);
  EXPECT_EQ(in_collection[0]["collection"], 3);
  EXPECT_EQ(in_collection[0]["expires_at"], kNow + 5);
  EXPECT_EQ(answer("search", {{"query", ""}, {"scope", Json::array({"collection", 3})}}), in_collection);
  EXPECT_EQ(answer("search", {{"query", ""}, {"scope", Json::array({"collection", 99})}}), Json::array());
  EXPECT_EQ(answer("search", {{"query", ""}, {"scope", nullptr}}), all);
}

TEST_F(SearchCommandsTest, AnEmptyQueryAnswersTheNewest300AliveClips) {
  for (int i = 1; i <= 305; ++i) add(i, "clip " + std::to_string(i), 1000 + i);
  add(400, "expired", 9999).expires_at = kNow;
  const Json rows = answer("search", {{"query", ""}});
  ASSERT_EQ(rows.size(), 300u);
  EXPECT_EQ(rows[0]["id"], 305);
  EXPECT_EQ(rows[299]["id"], 6);
}

TEST_F(SearchCommandsTest, AFailingSearchAnswersOnlyItsError) {
  add(1, "text", 100);
  struct Case {
    Json args;
    std::string error;
  } cases[] = {
      {Json::object(), R"("invalid args `query` for command `search`: command search missing required key query")"},
      {{{"query", 5}}, R"("invalid args `query` for command `search`: invalid type: integer, expected a string")"},
      {{{"query", ""}, {"scope", "all"}},
       R"("invalid args `scope` for command `search`: invalid type: string, expected adjacently tagged enum Scope")"},
      {{{"query", ""}, {"scope", {{"kind", "pinned"}, {"id", 3}}}},
       R"("invalid args `scope` for command `search`: invalid type: integer, expected unit variant")"},
      {{{"query", ""}, {"scope", {{"kind", "collection"}}}},
       R"("invalid args `scope` for command `search`: missing field `id`")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const auto replies = call("search", c.args);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], (Reply{false, c.error}));
  }
}

TEST_F(SearchCommandsTest, ListCollectionsAnswersTheEngineOrder) {
  EXPECT_EQ(answer("list_collections", nullptr), Json::array());
  engine().collections = {{7, "Work", "#ff0000", 0}, {2, "Home \"é\"", "blue", 1}};
  const auto replies = call("list_collections", {{"ignored", 1}});
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], (Reply{true, R"([{"id":7,"name":"Work","color":"#ff0000","position":0},)"
                                     R"({"id":2,"name":"Home \"é\"","color":"blue","position":1}])"}));
}

}  // namespace
}  // namespace tavo
