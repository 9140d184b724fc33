/*
 * Tests the viewer commands on disk. Pictures are saved as real files in the images folder, and
 * copies land in the opened-pictures folder. SetUp shows the panel on one display so the tests can
 * check whether it is hidden or kept. Every added picture shares kHash, so each test has one
 * picture file and one copy name.
 */
#include "desktop/commands/viewer_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/vault.h"
#include "desktop/capture/picture_files.h"
#include "desktop/commands/disk_state_fixture_for_tests.h"
#include "desktop/platform/png_encode.h"
#include "desktop/ui/panel.h"
#include "desktop/ui/windows.h"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using test_support::DiskStateFixture;
using Json = nlohmann::ordered_json;

const Hash32 kHash{0x5a, 0x17, 0x03};

class ViewerCommandsTest : public DiskStateFixture {
 protected:
  void SetUp() override {
    make_panel_window();
    s_.screens->set_displays({Display{"HD", 0, 0, 1920, 1080, 1, 0, 25, 1920, 1055}}, 0);
    s_.screens->set_pointer({100, 100});
    // The panel is shown and the main loop run so that it is visible; the hooks are then cleared
    // so tests see only their own calls.
    show_popup(app_);
    s_.main_loop->run_pending();
    clear_hooks();
  }

  // A picture clip whose sealed PNG lies in the images folder.
  Bytes add_picture(std::int64_t id, std::optional<std::int64_t> expires = {}) {
    // Three by two pixels of four bytes each: 24 bytes, all 0x7f.
    const std::vector<std::uint8_t> pixels(3 * 2 * 4, 0x7f);
    Bytes png = encode_rgba_png(pixels, 3, 2).value();
    EXPECT_TRUE(save_picture_files(images_dir(), state_->file_keys, kHash, png, std::nullopt).has_value());
    Clip clip;
    clip.id = id;
    clip.image = ImageMeta{kHash, 3, 2, static_cast<std::uint32_t>(png.size())};
    // Made one second before the fixture's clock, so the clip is alive unless expires says
    // otherwise.
    clip.created_at = clip.used_at = kNow - 1000;
    clip.expires_at = expires;
    engine()->clips.push_back(clip);
    return png;
  }
  fs::path copy_path() const { return opened_dir() / ("Tavo 3x2 " + short_id(kHash) + ".png"); }
  std::vector<std::string> folder_names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(opened_dir())) names.push_back(e.path().filename().string());
    return names;
  }
  static Bytes read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // Keeps the permission bits together with setuid, setgid and sticky, so 0600 compares exactly.
  static mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
  }
  void show(std::int64_t id) {
    std::optional<std::expected<void, std::string>> answer;
    // The viewer answers through a callback that runs only when the main loop runs its pending
    // work.
    show_viewer(app_, id, [&](std::expected<void, std::string> a) { answer = std::move(a); });
    s_.main_loop->run_pending();
    ASSERT_TRUE(answer && answer->has_value());
  }
};

TEST_F(ViewerCommandsTest, ViewerPictureAnswersWhatTheViewerShowsWhileItsClipLives) {
  EXPECT_EQ(ok("viewer_picture", Json::object()), Json(nullptr));
  const Bytes png = add_picture(7);
  show(7);
  const Json expected = {{"id", 7}, {"width", 3}, {"height", 2}, {"bytes", png.size()}, {"key", short_id(kHash)}};
  EXPECT_EQ(ok("viewer_picture", Json::object()), expected);

  // The clip expires while the viewer still shows it.
  engine()->clips.back().expires_at = kNow;
  // An expiry equal to the current time already hides the picture.
  EXPECT_EQ(ok("viewer_picture", Json::object()), Json(nullptr));
  engine()->clips.back().expires_at = std::nullopt;
  EXPECT_EQ(ok("viewer_picture", Json::object()), expected);
  // Removing the clip entirely also gives null.
  engine()->clips.clear();
  EXPECT_EQ(ok("viewer_picture", Json::object()), Json(nullptr));
}

TEST_F(ViewerCommandsTest, HideViewerClosesItAndTellsThePanel) {
  add_picture(7);
  show(7);
  clear_hooks();
  EXPECT_EQ(ok("hide_viewer", Json::object()), Json(nullptr));
  EXPECT_FALSE(windows_->info("viewer")->visible);
  // Hiding also empties the viewer slot.
  EXPECT_EQ(state_->viewer_slot.copy(), std::nullopt);
  EXPECT_EQ(hook_details("emit_to"), std::vector<std::string>{"popup tavo://viewer-closed null"});
  EXPECT_TRUE(windows_->info("popup")->visible);
  // With no viewer at all it still answers and tells the panel.
  EXPECT_EQ(ok("hide_viewer", Json::object()), Json(nullptr));
  // The second hide emits as well, which makes two emits in all.
  EXPECT_EQ(hook_details("emit_to").size(), 2u);
}

TEST_F(ViewerCommandsTest, OpenImageWritesAnOwnerOnlyCopyOpensItAndHidesThePanel) {
  const Bytes png = add_picture(7);
  EXPECT_EQ(ok("open_image", {{"id", 7}}), Json(nullptr));

  EXPECT_EQ(read_bytes(copy_path()), png);
  EXPECT_EQ(mode_of(copy_path()), 0600u);
  EXPECT_EQ(mode_of(opened_dir()), 0700u);
  // Only the copy is in the folder; no temporary file is left.
  EXPECT_EQ(folder_names(), std::vector<std::string>{copy_path().filename().string()});
  EXPECT_EQ(s_.opener->opened(), (std::vector<OpenedItem>{{"path", copy_path().string()}}));
  EXPECT_FALSE(windows_->info("popup")->visible);

  // The same picture again replaces its one copy.
  EXPECT_EQ(ok("open_image", {{"id", 7}}), Json(nullptr));
  // The rename over the first copy leaves one file, while the opener ran a second time.
  EXPECT_EQ(folder_names(), std::vector<std::string>{copy_path().filename().string()});
  EXPECT_EQ(s_.opener->opened().size(), 2u);
}

TEST_F(ViewerCommandsTest, OpenImageRefusesWhatIsNoLivingPicture) {
  add_picture(7, kNow);  // expires this very moment
  Clip text;
  text.id = 8;
  text.text = "words";
  engine()->clips.push_back(text);
  // Clip 7 expires exactly now, 8 is text, and 9 and -1 do not exist; all of them answer the same
  // not-found text.
  for (std::int64_t id : {7, 8, 9, -1}) {
    EXPECT_EQ(fail("open_image", {{"id", id}}), "clip " + std::to_string(id) + " not found");
  }
  EXPECT_TRUE(s_.opener->opened().empty());
  // Refusals happen before the folder is made.
  EXPECT_FALSE(fs::exists(opened_dir()));
  EXPECT_TRUE(windows_->info("popup")->visible);
}

TEST_F(ViewerCommandsTest, OpenImageNamesWhyThePictureCouldNotBeWritten) {
  add_picture(7);
  // Removing the stored file makes the read fail, which is answered as unreadable.
  fs::remove(images_dir() / picture_file_name(kHash));
  EXPECT_EQ(fail("open_image", {{"id", 7}}), "the picture is missing: the picture is missing or unreadable");

  add_picture(7);
  fs::create_directories(cache_dir() / "elsewhere");
  // A link to a real folder passes the mkdir check but fails the no-link check.
  fs::create_directory_symlink(cache_dir() / "elsewhere", opened_dir());
  EXPECT_EQ(fail("open_image", {{"id", 7}}), "the picture is missing: not a folder");
  fs::remove(opened_dir());

  // A plain file at the folder's name makes mkdir fail, answered with the system's own text.
  std::ofstream(opened_dir()) << "a file";
  EXPECT_EQ(fail("open_image", {{"id", 7}}), "the picture is missing: File exists (os error 17)");
  EXPECT_TRUE(s_.opener->opened().empty());
  EXPECT_TRUE(windows_->info("popup")->visible);
}

TEST_F(ViewerCommandsTest, AFailedOpenerIsAnsweredAndThePanelStays) {
  add_picture(7);
  // The opener fails once, and its error text becomes the answer.
  s_.recorder->fail("opener.open_path", 1);
  EXPECT_EQ(fail("open_image", {{"id", 7}}), "stand-in failure: opener.open_path");
  EXPECT_TRUE(windows_->info("popup")->visible);
  // The copy itself was written; no temporary file is left.
  EXPECT_EQ(folder_names(), std::vector<std::string>{copy_path().filename().string()});
}

TEST_F(ViewerCommandsTest, CopiesAnHourOldGoWhenTheNextPictureOpens) {
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // The clock is set to real time because file ages are compared against it.
  s_.clock->set_now(now);
  fs::create_directories(opened_dir());
  const fs::path old = opened_dir() / "Tavo 1x1 0000000000000000.png";
  const fs::path recent = opened_dir() / "Tavo 2x2 1111111111111111.png";
  std::ofstream(old) << "old";
  std::ofstream(recent) << "recent";
  // Access and modification times are set 7200 seconds, two hours, back; the recent file keeps its
  // fresh times.
  const struct timeval two_hours_ago[2] = {{(now / 1000) - 7200, 0}, {(now / 1000) - 7200, 0}};
  ASSERT_EQ(::utimes(old.c_str(), two_hours_ago), 0);

  add_picture(7);
  EXPECT_EQ(ok("open_image", {{"id", 7}}), Json(nullptr));
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(recent));
  EXPECT_TRUE(fs::exists(copy_path()));
}

}  // namespace
}  // namespace tavo
