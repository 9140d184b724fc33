/*
 * Tests the clipimage and appicon handlers against a fixture state. ClipImageTest stores one
 * picture clip whose hash is the content hash of a generated 100x50 PNG, writes its sealed picture
 * and optionally thumbnail files, and checks the exact response for well-formed and malformed
 * targets. AppIconTest installs one application on the fixture workspace and counts how often the
 * workspace is asked for its path, showing which requests reach it and which are answered from
 * memory or an icon file.
 */
#include "desktop/capture/schemes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/capture/icon_cache.h"
#include "desktop/capture/icon_files.h"
#include "desktop/capture/pruning.h"
#include "desktop/capture/testing/state_fixture.h"
#include "desktop/capture/testing/test_png.h"
#include "desktop/capture/thumbnail.h"

namespace tavo {
namespace {

namespace fs = std::filesystem;

// SchemeResponse compares its header vector in order, so the expected pairs follow png_response's
// order.
const std::vector<std::pair<std::string, std::string>> kPngHeaders{{"cache-control", "no-store"},
                                                                    {"content-type", "image/png"}};

class ClipImageTest : public test_support::StateFixture {
 protected:
  void SetUp() override {
    StateFixture::SetUp();
    // Red and green follow each pixel's x and y.
    png_ = test_png::rgba(100, 50, [](std::uint32_t x, std::uint32_t y) {
      return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7, 255};
    });
    // The expected thumbnail for png_; a thumbnail made on request is compared byte for byte with
    // it.
    thumb_ = *make_thumbnail(png_);
    Clip clip = picture_clip(0);
    // The picture files are found by this hash, and the access key is its short id.
    clip.image->hash = content_hash(keys_, png_);
    hash_ = clip.image->hash;
    id_ = store(clip);
    key_ = short_id(hash_);
  }

  // Without a thumbnail only the picture file is written, leaving thumbnail_of to make one.
  void save_files(bool with_thumbnail) {
    ASSERT_TRUE(save_picture_files(state().images_dir, keys_, hash_, png_,
                                   with_thumbnail ? std::optional<ByteView>(thumb_) : std::nullopt));
  }

  SchemeResponse get(const std::string& target) { return serve_clip_image(state(), clock(), target); }
  std::string at(std::int64_t id) { return "/" + std::to_string(id); }
  fs::path thumb_path() { return state().images_dir / thumbnail_name(hash_hex(hash_)); }

  Bytes png_;
  Bytes thumb_;
  Hash32 hash_{};
  std::int64_t id_ = 0;
  std::string key_;
};

TEST_F(ClipImageTest, ServesThePictureAndItsThumbnailWithTheAccessKey) {
  save_files(true);
  // The query must equal "key=" plus the short id exactly for the full picture.
  EXPECT_EQ(get(at(id_) + "?key=" + key_), (SchemeResponse{200, kPngHeaders, png_}));
  EXPECT_EQ(get(at(id_) + "?key=" + key_ + "&thumb=1"), (SchemeResponse{200, kPngHeaders, thumb_}));
  // Other spellings of the same clip id.
  EXPECT_EQ(get("//" + std::to_string(id_) + "?key=" + key_).status, 200);
  // parse_id takes an optional leading "+", and leading slashes are stripped before it.
  EXPECT_EQ(get("/+" + std::to_string(id_) + "?key=" + key_).status, 200);
}

TEST_F(ClipImageTest, AnyOtherAddressAnswersNotFoundWithAnEmptyBody) {
  save_files(true);
  std::string upper = key_;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string id = std::to_string(id_);
  // Each target breaks one rule: no query, empty query, upper-case key (compared byte for byte),
  // reordered, extra or changed parameters, truncated or zero key, an encoded "=" that is not
  // decoded, text after the id, an empty id, two signs, an id beyond 64 bits, or an id no clip
  // has.
  const std::vector<std::string> targets{
      "/" + id,
      "/" + id + "?",
      "/" + id + "?key=" + upper,
      "/" + id + "?thumb=1&key=" + key_,
      "/" + id + "?key=" + key_ + "&thumb=1&x=1",
      "/" + id + "?key=" + key_ + "&thumb=2",
      "/" + id + "?key=" + key_.substr(1),
      "/" + id + "?key=" + std::string(16, '0'),
      "/" + id + "?key%3D" + key_,
      "/" + id + "a?key=" + key_,
      "/" + id + "/?key=" + key_,
      "/?key=" + key_,
      "/+-" + id + "?key=" + key_,
      "/99999999999999999999?key=" + key_,
      "/" + std::to_string(id_ + 1) + "?key=" + key_,
  };
  for (const std::string& target : targets) {
    EXPECT_EQ(get(target), not_found_response()) << target;
  }
  // The default SchemeResponse is the 404 answer.
  EXPECT_TRUE(not_found_response().headers.empty());
  EXPECT_TRUE(not_found_response().body.empty());
  EXPECT_EQ(not_found_response().status, 404);
}

TEST_F(ClipImageTest, DeadClipsAndTextClipsAnswerNotFound) {
  save_files(true);
  // An expiry equal to the clock's time already makes the clip dead for alive_picture.
  engine()->clips.back().expires_at = kNow;  // expired, not swept yet
  EXPECT_EQ(get(at(id_) + "?key=" + key_).status, 404);
  EXPECT_EQ(get(at(id_) + "?key=" + key_ + "&thumb=1").status, 404);

  engine()->clips.back().pinned = true;  // a pinned clip stays alive whatever its expiry
  EXPECT_EQ(get(at(id_) + "?key=" + key_).status, 200);

  // A text clip has no image, so alive_picture answers nothing whatever key is given.
  const std::int64_t text = store(text_clip("words"));
  EXPECT_EQ(get(at(text) + "?key=" + key_).status, 404);
  EXPECT_EQ(get(at(text) + "?key=" + std::string(16, '0')).status, 404);
}

// The first request reads the picture, makes the thumbnail and writes it; the check then finds the
// sealed file equal to thumb_ and no partial file left behind.
TEST_F(ClipImageTest, MissingThumbnailIsMadeStoredAndThenReadFromItsFile) {
  save_files(false);
  ASSERT_FALSE(fs::exists(thumb_path()));

  EXPECT_EQ(get(at(id_) + "?key=" + key_ + "&thumb=1"), (SchemeResponse{200, kPngHeaders, thumb_}));
  EXPECT_EQ(read_sealed_file(thumb_path(), keys_, FieldKind::Thumbnail), thumb_);
  EXPECT_FALSE(fs::exists(partial_path(thumb_path())));

  // With the picture gone, the stored thumbnail still answers.
  fs::remove(state().images_dir / picture_file_name(hash_));
  EXPECT_EQ(get(at(id_) + "?key=" + key_ + "&thumb=1").status, 200);
  // The full picture has no fallback, so it is not found once its file is gone.
  EXPECT_EQ(get(at(id_) + "?key=" + key_).status, 404);
}

TEST_F(ClipImageTest, PictureThatNoLongerOpensAnswersNotFound) {
  // Sealed under other keys, as after the history was set aside.
  ASSERT_TRUE(save_picture_files(state().images_dir, testing::keys_from(9), hash_, png_, std::nullopt));
  // The file cannot be opened under the state's keys, so there is no picture to make a thumbnail
  // from and nothing is written.
  EXPECT_EQ(get(at(id_) + "?key=" + key_).status, 404);
  EXPECT_EQ(get(at(id_) + "?key=" + key_ + "&thumb=1").status, 404);
  EXPECT_FALSE(fs::exists(thumb_path()));

  fs::remove_all(state().images_dir);
  EXPECT_EQ(get(at(id_) + "?key=" + key_).status, 404);
  EXPECT_EQ(get(at(id_) + "?key=" + key_ + "&thumb=1").status, 404);
  EXPECT_FALSE(fs::exists(state().images_dir)) << "the folder is not made here";
}

class AppIconTest : public test_support::StateFixture {
 protected:
  // The call record is cleared so the counts start from zero after installing.
  void SetUp() override {
    StateFixture::SetUp();
    icon_ = test_png::rgba(4, 4, [](std::uint32_t, std::uint32_t) { return std::array<std::uint8_t, 4>{1, 2, 3, 255}; });
    standin_.workspace->install({.bundle = "com.example.notes",
                                 .path = "/Applications/Notes.app",
                                 .display_name = "Notes",
                                 .icon_png = icon_});
    standin_.recorder->clear_calls();
  }

  SchemeResponse get(const std::string& target) {
    return serve_app_icon(state(), *standin_.workspace, clock(), target);
  }
  // One ask per lookup that reaches the workspace, whatever its outcome.
  std::size_t workspace_asks() { return standin_.recorder->calls("workspace.app_path").size(); }

  Bytes icon_;
};

TEST_F(AppIconTest, ServesAnInstalledApplicationsIconByItsPercentEncodedIdentifier) {
  // The query is ignored, and the recorded icon request names the application's path and size 64.
  EXPECT_EQ(get("/com.example.notes?v=2"), (SchemeResponse{200, kPngHeaders, icon_}));
  ASSERT_EQ(workspace_asks(), 1u);
  EXPECT_EQ(standin_.recorder->calls("workspace.icon_png").at(0).detail, "/Applications/Notes.app 64");

  // The same identifier spelled otherwise is the same entry: no second render.
  EXPECT_EQ(get("/com%2Eexample%2enotes?v=2").body, icon_);
  EXPECT_EQ(get("//com.example.notes").body, icon_);
  EXPECT_EQ(workspace_asks(), 1u);
}

// The test expects an unknown application to be remembered for 60'000 ms: at 59'999 ms the
// workspace is not asked, at 60'000 ms it is.
TEST_F(AppIconTest, UnknownApplicationIsNotAskedForAgainWithinAMinute) {
  EXPECT_EQ(get("/com.example.gone?v=2"), not_found_response());
  EXPECT_EQ(workspace_asks(), 1u);
  clock().advance(59'999);
  EXPECT_EQ(get("/com.example.gone?v=2"), not_found_response());
  EXPECT_EQ(workspace_asks(), 1u);
  clock().advance(1);
  EXPECT_EQ(get("/com.example.gone?v=2"), not_found_response());
  EXPECT_EQ(workspace_asks(), 2u);

  // A clock that went back does not make the failure look old.
  clock().set_now(kNow - 3'600'000);
  EXPECT_EQ(get("/com.example.gone"), not_found_response());
  EXPECT_EQ(workspace_asks(), 2u);
}

// An icon file already sealed in icons_dir is read back without asking the workspace.
TEST_F(AppIconTest, KeptIconFileIsServedBeforeTheWorkspaceIsAsked) {
  const Bytes kept{0x89, 'P', 'N', 'G', 1};
  fs::create_directories(state().icons_dir);
  ASSERT_TRUE(write_sealed_file(state().icons_dir / icon_file_name(keys_, "com.example.old"), keys_,
                                FieldKind::AppIcon, kept));
  EXPECT_EQ(get("/com.example.old").body, kept);
  EXPECT_EQ(workspace_asks(), 0u);
}

// prune_files drops both the icon file and the memory entry of a bundle no clip or ignored app
// names, so the next request asks the workspace again, making two asks.
TEST_F(AppIconTest, IconDroppedByPruningIsRenderedAgain) {
  EXPECT_EQ(get("/com.example.notes").status, 200);
  EXPECT_EQ(look_up_icon(state(), "com.example.notes", kNow).kind, IconLookup::Kind::Found);
  prune_files(state(), clock());  // no clip and no ignored app names it
  EXPECT_EQ(look_up_icon(state(), "com.example.notes", kNow).kind, IconLookup::Kind::Unknown);
  EXPECT_EQ(get("/com.example.notes").status, 200);
  EXPECT_EQ(workspace_asks(), 2u);
}

}  // namespace
}  // namespace tavo
