#include "core/search/search.h"

#include <gtest/gtest.h>

namespace tavo::search {
namespace {

constexpr std::int64_t kNow = 1'700'000'000'000;

class SearchClips : public ::testing::Test {
 protected:
  Clip& add(std::string text, std::int64_t used_at) {
    Clip c;
    c.id = static_cast<std::int64_t>(clips_.size()) + 1;
    c.text = std::move(text);
    c.used_at = used_at;
    c.created_at = used_at;
    clips_.push_back(std::move(c));
    return clips_.back();
  }

  std::vector<std::int64_t> ids(std::string_view query, Scope scope = Scope::all()) {
    std::vector<std::int64_t> out;
    for (const ClipView& v : search_clips(clips_, collections_, matcher_, query, scope, kNow)) out.push_back(v.id);
    return out;
  }

  std::vector<Clip> clips_;
  std::vector<Collection> collections_{{5, "Work", "#f00", 0}, {6, "Home", "#0f0", 1}};
  Matcher matcher_;
};

using Ids = std::vector<std::int64_t>;

TEST_F(SearchClips, EmptyQueryListsAliveClipsByLastUse) {
  add("old", 1);
  add("new", 3).expires_at = kNow + 1;
  add("gone", 5).expires_at = kNow;  // expires exactly now
  add("middle", 2);
  EXPECT_EQ(ids(""), (Ids{2, 4, 1}));
  EXPECT_EQ(ids(" \t\n"), (Ids{2, 4, 1}));
}

TEST_F(SearchClips, FiltersScopesAndWordsCombine) {
  Clip& pinned = add("pinned docker note", 4);
  pinned.pinned = true;
  Clip& filed = add("docker compose file", 3);
  filed.collection_id = 5;
  add("docker run", 2).source_app = "Terminal";
  Clip& secret = add("https://user:token@example.com", 1);
  secret.secret = static_cast<std::uint8_t>(SecretKind::Concealed);
  add("https://example.com", 0);

  EXPECT_EQ(ids("p:"), (Ids{1}));
  EXPECT_EQ(ids("docker", Scope::pinned()), (Ids{1}));
  EXPECT_EQ(ids("", Scope::collection(5)), (Ids{2}));
  EXPECT_EQ(ids("#work"), (Ids{2}));             // a tag naming a collection filters
  EXPECT_EQ(ids("in:wo docker"), (Ids{2}));
  EXPECT_EQ(ids("in:nothing docker"), Ids{});  // an unknown collection empties the answer
  EXPECT_EQ(ids("in:home", Scope::collection(5)), (Ids{2}));  // the scope's collection holds
  EXPECT_EQ(ids("a:term"), (Ids{3}));
  EXPECT_EQ(ids("docker a:term"), (Ids{3}));
  EXPECT_EQ(ids("u:"), (Ids{5}));               // never a secret, even one that is a link
  EXPECT_EQ(ids("s:"), (Ids{4}));
  EXPECT_EQ(ids("s:password"), (Ids{4}));
  EXPECT_EQ(ids("docker !compose"), (Ids{1, 3}));
  EXPECT_EQ(ids("#nothing"), Ids{});           // searched as a word, "#" included
}

TEST_F(SearchClips, AnswersAtMost300RowsInRankOrder) {
  for (int i = 0; i < 350; ++i) add("entry " + std::to_string(i), i);
  add("xentry", 1000);  // used last, but a weaker match
  const auto all = ids("");
  ASSERT_EQ(all.size(), 300u);
  EXPECT_EQ(all.front(), 351);
  EXPECT_EQ(all[1], 350);
  const auto words = ids("entry");
  ASSERT_EQ(words.size(), 300u);
  EXPECT_EQ(words.front(), 350);  // equal scores: latest use first
  EXPECT_EQ(words.back(), 51);    // the weaker match is the 351st and cut
}

TEST(SearchEngine, SearchesTheEnginesListsWithItsMatcher) {
  auto engine = open_history(":memory:", fresh_keys(), default_settings());
  ASSERT_TRUE(engine.has_value());
  Clip c;
  c.id = 1;
  c.text = "from the engine";
  engine->clips.push_back(c);
  engine->collections.push_back(Collection{9, "Box", "#fff", 0});
  engine->clips.back().collection_id = 9;
  const auto rows = search_clips(*engine, "#box engine", Scope::all(), kNow);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, 1);
  EXPECT_EQ(rows[0].collection, 9);
}

}  // namespace
}  // namespace tavo::search
