#include "core/search/clip_view.h"

#include <gtest/gtest.h>

namespace tavo::search {
namespace {

TEST(ContentKind, ClassifiesTheTrimmedText) {
  struct Case {
    const char* text;
    ContentKind kind;
  };
  const Case cases[] = {
      {"https://example.com/a?b=c", ContentKind::kLink},
      {"  http://example.com \n", ContentKind::kLink},
      {"HTTPS://example.com", ContentKind::kText},
      {"https://example.com/a b", ContentKind::kText},
      {"#abc", ContentKind::kColor},
      {"#A0B1C2", ContentKind::kColor},
      {"#a0b1c2ff", ContentKind::kColor},
      {"#abcd", ContentKind::kText},
      {"#abg", ContentKind::kText},
      {"me@example.com", ContentKind::kEmail},
      {"@example.com", ContentKind::kText},
      {"me@.example.com", ContentKind::kText},
      {"me@example.com.", ContentKind::kText},
      {"me@example", ContentKind::kText},
      {"me @example.com", ContentKind::kText},
      {"{\"a\": [1, 2]}", ContentKind::kJson},
      {" [1, 2] ", ContentKind::kJson},
      {"{not json}", ContentKind::kText},
      {"[1] x", ContentKind::kText},
      {"42", ContentKind::kText},
      {"", ContentKind::kText},
      {"   ", ContentKind::kText},
  };
  for (const auto& c : cases) EXPECT_EQ(content_kind(c.text), c.kind) << c.text;
}

TEST(MaskSecret, ShowsOnlyWhatEachKindAllows) {
  struct Case {
    SecretKind kind;
    const char* text;
    const char* mask;
  };
  const Case cases[] = {
      {SecretKind::Concealed, "hunter2", "••••••••••••"},
      {SecretKind::Concealed, "a much longer password than twelve", "••••••••••••"},
      {SecretKind::AwsAccessKey, "AKIAABCDEFGHIJKLMNOP", "AKIA••••••••MNOP"},  // no "_" or "-": four
      {SecretKind::StripeKey, "sk_live_abcdefghijklmnop", "sk_live_••••••••mnop"},
      {SecretKind::SlackToken, "xoxb-123456-abcdefgh", "xoxb-123456-••••••••efgh"},  // 12th is "-"
      {SecretKind::SlackToken, "xoxb-1234567-abcdefgh", "xoxb-••••••••efgh"},
      {SecretKind::GithubToken, "ghp_abcdefghij", "••••••••"},  // fewer than 16
      {SecretKind::OpenAiKey, "  sk-abcdefghijklmnopqrstu  ", "sk-••••••••rstu"},
      {SecretKind::Jwt, "eyJhbGciOi.eyJzdWIiOi.sig", "eyJ••••••••"},
      {SecretKind::PrivateKey, "-----BEGIN RSA PRIVATE KEY-----\nMIIE", "-----BEGIN PRIVATE KEY----- ••••••••"},
      {SecretKind::CreditCard, "4111 1111 1111 1111", "•••• •••• •••• 1111"},
      {SecretKind::CreditCard, "4111-1111-1111-1234", "•••• •••• •••• 1234"},
      {SecretKind::CreditCard, "12", "•••• •••• •••• 12"},
      {SecretKind::Iban, "DE89 3704 0044 0532 0130 00", "DE89 •••••••• 00"},
      {SecretKind::Iban, "DE8", "DE8 •••••••• E8"},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_secret(c.kind, c.text), c.mask) << c.text;
  EXPECT_EQ(mask_secret(static_cast<SecretKind>(42), "visible?"), "••••••••••••");
}

TEST(FileBaseName, TakesTheLastComponent) {
  EXPECT_EQ(file_base_name("/Users/me/file.txt"), "file.txt");
  EXPECT_EQ(file_base_name("/Users/me/Folder/"), "Folder");
  EXPECT_EQ(file_base_name("/"), "/");
  EXPECT_EQ(file_base_name("//"), "//");
  EXPECT_EQ(file_base_name(""), "");
  EXPECT_EQ(file_base_name("C:\\dir\\name.doc"), "name.doc");
  EXPECT_EQ(file_base_name("plain"), "plain");
}

TEST(LineCount, CountsLineFeedsAndAFinalLine) {
  EXPECT_EQ(line_count(""), 1u);
  EXPECT_EQ(line_count("a"), 1u);
  EXPECT_EQ(line_count("a\n"), 1u);
  EXPECT_EQ(line_count("a\nb"), 2u);
  EXPECT_EQ(line_count("\n\n"), 2u);
}

TEST(MakeClipView, TitlesCollapseWhiteSpaceAndCutAt200) {
  Clip c;
  c.text = "   a\n\tb  ";
  ClipView v = make_clip_view(c);
  EXPECT_EQ(v.title, "a b");
  EXPECT_EQ(v.preview, "   a\n\tb  ");

  c.text = std::string(200, 'x');
  EXPECT_EQ(make_clip_view(c).title, c.text);
  c.text = std::string(201, 'x');
  EXPECT_EQ(make_clip_view(c).title, std::string(200, 'x') + "…");
  c.text = std::string(199, 'x') + " \n\t y";  // the run of white space counts as one blank
  EXPECT_EQ(make_clip_view(c).title, std::string(199, 'x') + " …");
  c.text = std::string(198, 'x') + " \n\t y";
  EXPECT_EQ(make_clip_view(c).title, std::string(198, 'x') + " y");
  c.text = std::string(300, 'x') + "é";
  EXPECT_EQ(make_clip_view(c).title, std::string(200, 'x') + "…");
  c.text = std::string(4001, 'y');
  EXPECT_EQ(make_clip_view(c).preview, std::string(4000, 'y') + "…");
  std::string accents;
  for (int i = 0; i < 250; ++i) accents += "é";
  c.text = accents;
  EXPECT_EQ(make_clip_view(c).title, accents.substr(0, 400) + "…");  // counted in characters
}

TEST(MakeClipView, BuildsEachKindOfRow) {
  Clip secret;
  secret.id = -2;
  secret.text = " sk_live_abcdefghijklmnop\n";
  secret.secret = static_cast<std::uint8_t>(SecretKind::StripeKey);
  secret.source_app = "Terminal";
  secret.expires_at = 99;
  ClipView v = make_clip_view(secret);
  EXPECT_EQ(v.kind, ContentKind::kSecret);
  EXPECT_EQ(v.secret, SecretKind::StripeKey);
  EXPECT_EQ(v.title, "sk_live_••••••••mnop");
  EXPECT_EQ(v.preview, v.title);
  EXPECT_EQ(v.chars, 26u);  // of the real text
  EXPECT_EQ(v.lines, 1u);
  EXPECT_EQ(v.expires_at, 99);
  EXPECT_EQ(v.source_app, "Terminal");

  Clip picture;
  picture.text = "ignored";
  picture.image = ImageMeta{};
  picture.image->hash[0] = 0xAB;
  picture.image->hash[7] = 0x01;
  picture.image->width = 3;
  picture.image->height = 4;
  picture.image->bytes = 5;
  picture.files = {"/a/b.png"};
  v = make_clip_view(picture);
  EXPECT_EQ(v.kind, ContentKind::kImage);
  EXPECT_EQ(v.title, "");
  EXPECT_EQ(v.preview, "");
  ASSERT_TRUE(v.image);
  EXPECT_EQ(*v.image, (ImageView{3, 4, 5, "ab00000000000001"}));
  EXPECT_EQ(v.files, picture.files);
  EXPECT_FALSE(v.secret);

  Clip files;
  files.files = {"/Users/me/a.txt", "/Users/me/Folder/"};
  files.collection_id = 4;
  files.pinned = true;
  files.formatted = true;
  v = make_clip_view(files);
  EXPECT_EQ(v.kind, ContentKind::kFiles);
  EXPECT_EQ(v.title, "a.txt, Folder");
  EXPECT_EQ(v.preview, "/Users/me/a.txt\n/Users/me/Folder/");
  EXPECT_EQ(v.collection, 4);
  EXPECT_TRUE(v.pinned);
  EXPECT_TRUE(v.formatted);
  EXPECT_FALSE(v.image);

  Clip link;
  link.text = "https://example.com";
  link.created_at = 1;
  link.used_at = 2;
  link.burn_after_paste = true;
  v = make_clip_view(link);
  EXPECT_EQ(v.kind, ContentKind::kLink);
  EXPECT_EQ(v.created_at, 1);
  EXPECT_EQ(v.used_at, 2);
  EXPECT_TRUE(v.burn_after_paste);
  EXPECT_TRUE(v.files.empty());
}

}  // namespace
}  // namespace tavo::search
