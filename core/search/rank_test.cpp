#include "core/search/rank.h"

#include <gtest/gtest.h>

#include <random>

namespace tavo::search {
namespace {

Clip text_clip(std::int64_t id, std::string text, std::int64_t used_at = 0) {
  Clip c;
  c.id = id;
  c.text = std::move(text);
  c.used_at = used_at;
  return c;
}

std::vector<std::int64_t> ranked_ids(const std::vector<Clip>& clips, std::string_view words) {
  std::vector<const Clip*> refs;
  for (const Clip& c : clips) refs.push_back(&c);
  Matcher matcher;
  std::vector<std::int64_t> ids;
  for (const RankedClip& r : rank_matches(matcher, words, refs)) ids.push_back(r.clip->id);
  return ids;
}

using Ids = std::vector<std::int64_t>;

TEST(Haystack, SecretsAreFoundByTheirKindOnly) {
  std::vector<Clip> clips;
  const auto secret = [&](std::int64_t id, SecretKind kind, std::string text) {
    Clip c = text_clip(id, std::move(text));
    c.secret = static_cast<std::uint8_t>(kind);
    clips.push_back(c);
  };
  secret(-1, SecretKind::Concealed, "hunter2");
  secret(-2, SecretKind::CreditCard, "4111 1111 1111 1111");
  secret(-3, SecretKind::AnthropicKey, "sk-ant-api03-abcdefghijklmnopqrstuvwxyz");
  clips.push_back(text_clip(4, "my password"));
  EXPECT_EQ(ranked_ids(clips, "password"), (Ids{-1, 4}));
  EXPECT_EQ(ranked_ids(clips, "passwort"), (Ids{-1}));
  EXPECT_EQ(ranked_ids(clips, "kreditkarte"), (Ids{-2}));
  EXPECT_EQ(ranked_ids(clips, "claude"), (Ids{-3}));
  EXPECT_EQ(ranked_ids(clips, "hunter2"), Ids{});  // a secret's own text never finds it
  EXPECT_EQ(ranked_ids(clips, "4111"), Ids{});
  EXPECT_EQ(ranked_ids(clips, "abcdefghij"), Ids{});
}

TEST(Haystack, PicturesFilesAndApplications) {
  Clip picture = text_clip(1, "");
  picture.image = ImageMeta{};
  Clip files = text_clip(2, "");
  files.files = {"/Users/me/Reports/quarterly.pdf"};
  Clip from_app = text_clip(3, "plain words");
  from_app.source_app = "Visual Studio Code";
  from_app.source_bundle = "com.microsoft.VSCode";
  const std::vector<Clip> clips = {picture, files, from_app};
  EXPECT_EQ(ranked_ids(clips, "bild"), (Ids{1}));
  EXPECT_EQ(ranked_ids(clips, "picture"), (Ids{1}));
  EXPECT_EQ(ranked_ids(clips, "datei"), (Ids{2}));
  EXPECT_EQ(ranked_ids(clips, "quarterly"), (Ids{2}));
  EXPECT_EQ(ranked_ids(clips, "reports/quar"), (Ids{2}));
  EXPECT_EQ(ranked_ids(clips, "studio"), (Ids{3}));      // only in the application's name
  EXPECT_EQ(ranked_ids(clips, "microsoft"), Ids{});      // the bundle id is not searched
  EXPECT_EQ(ranked_ids(clips, "code$"), (Ids{3}));       // "$" means the end of the name
  EXPECT_EQ(ranked_ids(clips, "words$"), Ids{});
}

TEST(Haystack, OnlyTheFirst10000CharactersOfATextCount) {
  std::string filler;
  for (int i = 0; i < 9990; ++i) filler += (i % 2 == 0) ? "é" : "x";  // multi-byte characters
  const std::vector<Clip> clips = {
      text_clip(1, filler + " early tail"),      // "early" starts at character 9991
      text_clip(2, filler + " 123456789 late"),  // "late" starts at character 10001
  };
  EXPECT_EQ(ranked_ids(clips, "early"), (Ids{1}));
  EXPECT_EQ(ranked_ids(clips, "late"), Ids{});
  EXPECT_EQ(ranked_ids(clips, "123456789"), (Ids{2}));  // ends at character 10000
}

TEST(RankMatches, NegatedAtomsOnlyExclude) {
  const std::vector<Clip> clips = {
      text_clip(1, "docker compose up", 3),
      text_clip(2, "docker run -it ubuntu", 2),
      text_clip(3, "old notes", 1),
  };
  EXPECT_EQ(ranked_ids(clips, "docker !compose"), (Ids{2}));
  EXPECT_EQ(ranked_ids(clips, "foo !bar"), Ids{});
  EXPECT_EQ(ranked_ids(clips, "docker !old"), (Ids{1, 2}));
  EXPECT_EQ(ranked_ids(clips, "!old"), Ids{});  // negation alone yields nothing
  EXPECT_EQ(ranked_ids(clips, "!"), Ids{});
  EXPECT_EQ(ranked_ids(clips, "!old !docker"), Ids{});
}

TEST(RankMatches, ContiguousWordsAlwaysPassScatteredOnesDoNot) {
  const std::vector<Clip> clips = {
      text_clip(1, "ThisIsAHelloxWorld"),
      text_clip(2, "a_b_c_d"),
      text_clip(3, "amazing bright cats dance"),
      text_clip(4, "q" + std::string(50, 'z') + "w" + std::string(50, 'z') + "e"),
  };
  EXPECT_EQ(ranked_ids(clips, "WORLD hello"), (Ids{1}));
  EXPECT_EQ(ranked_ids(clips, "qwe"), Ids{});     // gaps outweigh the bonuses
  EXPECT_EQ(ranked_ids(clips, "abcd"), (Ids{2, 3}));  // word starts pay for their gaps
}

TEST(RankMatches, OrdersByScoreThenLastUseThenListOrder) {
  const std::vector<Clip> clips = {
      text_clip(1, "xfoo", 50),  // weaker match
      text_clip(2, "foo", 10),
      text_clip(3, "foo", 30),
      text_clip(4, "foo", 30),
      text_clip(5, "bar", 99),
  };
  EXPECT_EQ(ranked_ids(clips, "foo"), (Ids{3, 4, 2, 1}));
  EXPECT_EQ(ranked_ids(clips, ""), (Ids{5, 1, 3, 4, 2}));  // no words: by last use
}

TEST(RankMatches, KeepingTheBestGivesTheSameHead) {
  std::mt19937 rng(3);
  const char* words[] = {"foo", "bar", "baz", "qux", "food", "barn", "fo", "xf_o_o"};
  std::vector<Clip> clips;
  for (int i = 0; i < 2000; ++i) {
    std::string t;
    for (int w = 0; w < 5; ++w) t += std::string(words[rng() % 8]) + (rng() % 2 ? " " : "-");
    clips.push_back(text_clip(i + 1, t, static_cast<std::int64_t>(rng() % 50)));
  }
  std::vector<const Clip*> refs;
  for (const Clip& c : clips) refs.push_back(&c);
  for (const char* q : {"foo", "foo bar", "fob", "'foo !qux", ""}) {
    Matcher m;
    const auto full = rank_matches(m, q, refs);
    const auto head = rank_matches(m, q, refs, 300);
    const auto whole_list = rank_matches(m, q, ClipSet(clips), 300);  // the list itself, no pointers
    ASSERT_GT(full.size(), 300u) << q;
    ASSERT_EQ(head.size(), 300u) << q;
    ASSERT_EQ(whole_list.size(), 300u) << q;
    for (std::size_t i = 0; i < 300; ++i) {
      ASSERT_EQ(head[i].clip, full[i].clip) << q << " at " << i;
      ASSERT_EQ(head[i].score, full[i].score) << q << " at " << i;
      ASSERT_EQ(whole_list[i].clip, full[i].clip) << q << " at " << i;
      ASSERT_EQ(whole_list[i].position, full[i].position) << q << " at " << i;
    }
  }
}

}  // namespace
}  // namespace tavo::search
