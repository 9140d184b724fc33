/*
 * Tests the picture reading functions with a fake codec and scripted volumes. The codec reports
 * whatever frame headers a test sets and answers to_png with a fixed marker while counting calls,
 * so each test can tell converted data from data returned as it is. The copied-file tests write
 * real files in a temporary folder and check each rule of the file path in turn: file count,
 * extension, file type, volume and size limit. The header check is run on a real small PNG and on
 * copies with rewritten sizes, damaged bytes and lengths at the limits.
 */
#include "desktop/capture/picture_reading.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "desktop/state/temp_dir_for_tests.h"
#include "desktop/capture/testing/test_png.h"
#include "desktop/platform/standin/recorder.h"
#include "desktop/platform/standin/scripted_volumes.h"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;

// A codec whose headers say what the test wants; to_png answers a marker
// so a test can tell a conversion from data taken as it is.
class FakeCodec final : public ImageCodec {
 public:
  // Returned by every image_frames call; nullopt stands for data the codec cannot read.
  std::optional<std::vector<ImageFrame>> frames;
  int conversions = 0;
  // The data is ignored, so the same headers apply whatever bytes are passed.
  std::optional<std::vector<ImageFrame>> image_frames(ByteView) override { return frames; }
  std::optional<Bytes> to_png(ByteView) override {
    ++conversions;
    // A marker no test input starts with, so a result equal to it proves to_png ran.
    return Bytes{'c', 'o', 'n', 'v'};
  }
  std::optional<Bytes> png_to_tiff(ByteView) override { return std::nullopt; }
};

// Builds a frame whose sizes may be absent.
ImageFrame frame(std::optional<std::int64_t> w, std::optional<std::int64_t> h) { return ImageFrame{w, h}; }

TEST(ImageDataToPng, FrameCountAndPixelLimitsAreCheckedFromTheHeadersBeforeConverting) {
  struct Case {
    const char* what;
    std::optional<std::vector<ImageFrame>> frames;
    bool converted;
  };
  // Sixteen frames is the limit; seventeen is one over.
  const std::vector<ImageFrame> sixteen(16, frame(10, 10));
  const std::vector<ImageFrame> seventeen(17, frame(10, 10));
  // Each case says whether to_png is reached; it must be called exactly once when the checks pass
  // and never otherwise.
  const Case cases[] = {
      {"one frame", std::vector{frame(640, 480)}, true},
      {"sixteen frames", sixteen, true},
      {"seventeen frames", seventeen, false},
      {"no frames", std::vector<ImageFrame>{}, false},
      {"not a picture", std::nullopt, false},
      {"exactly the pixel limit", std::vector{frame(8000, 5000)}, true},
      {"one pixel over", std::vector{frame(40'000'001, 1)}, false},
      {"a later frame too large", std::vector{frame(10, 10), frame(8000, 5001)}, false},
      {"no width", std::vector{frame(std::nullopt, 10)}, false},
      {"no height", std::vector{frame(10, std::nullopt)}, false},
      {"negative size", std::vector{frame(-1, 10)}, false},
      {"overflowing product", std::vector{frame(INT64_MAX / 2, 3)}, false},
      {"zero sized frame", std::vector{frame(0, 0)}, true},
  };
  const Bytes data = {1, 2, 3};
  for (const Case& c : cases) {
    FakeCodec codec;
    codec.frames = c.frames;
    const auto png = image_data_to_png(codec, data);
    EXPECT_EQ(png.has_value(), c.converted) << c.what;
    EXPECT_EQ(codec.conversions, c.converted ? 1 : 0) << c.what;
  }
}

class CopiedFileTest : public ::testing::Test {
 protected:
  // The recorder is shared with the scripted volumes so a test can make their calls fail.
  CopiedFileTest() : recorder_(std::make_shared<Recorder>()), volumes_(recorder_) {
    // One small frame, so any data that reaches the codec converts.
    codec_.frames = std::vector{frame(10, 10)};
  }
  std::optional<Bytes> read(std::vector<std::string> files) {
    return image_from_copied_file(codec_, volumes_, files);
  }
  // Writes the file into the temporary folder and returns its full path for the list passed to
  // read.
  std::string file(std::string_view name, std::string_view bytes) {
    write_file(tmp_ / name, bytes);
    return (tmp_ / name).string();
  }

  TempDir tmp_;
  std::shared_ptr<Recorder> recorder_;
  ScriptedVolumes volumes_;
  FakeCodec codec_;
};

// The eight signature bytes the reader checks for, then four more; the length is given so every
// byte is kept.
const std::string kPngBytes = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";

TEST_F(CopiedFileTest, PngDataIsTakenAsItIsWhateverTheExtensionSays) {
  // PNG data in a file named .jpg comes back unchanged and the codec is never called.
  EXPECT_EQ(read({file("x.jpg", kPngBytes)}), Bytes(kPngBytes.begin(), kPngBytes.end()));
  EXPECT_EQ(codec_.conversions, 0);
}

TEST_F(CopiedFileTest, OtherPictureDataIsConvertedAndTheExtensionIgnoresLetterCase) {
  // Upper and mixed case extensions are accepted and the data goes through the codec.
  EXPECT_EQ(read({file("photo.JPG", "jpeg data")}), (Bytes{'c', 'o', 'n', 'v'}));
  EXPECT_EQ(read({file("scan.Tiff", "tiff data")}), (Bytes{'c', 'o', 'n', 'v'}));
  EXPECT_EQ(codec_.conversions, 2);
}

TEST_F(CopiedFileTest, OnlyOneLocalRegularFileWithAPictureExtensionIsRead) {
  const std::string a = file("a.png", kPngBytes);
  const std::string b = file("b.png", kPngBytes);
  EXPECT_FALSE(read({a, b}).has_value()) << "two files";
  EXPECT_FALSE(read({}).has_value()) << "no file";
  EXPECT_FALSE(read({file("photo", kPngBytes)}).has_value()) << "no extension";
  // The only full stop is at the start, so the name has no extension.
  EXPECT_FALSE(read({file(".png", kPngBytes)}).has_value()) << "hidden file without extension";
  EXPECT_FALSE(read({file("notes.txt", kPngBytes)}).has_value()) << "not a picture extension";
  EXPECT_FALSE(read({(tmp_ / "missing.png").string()}).has_value()) << "missing";
  fs::create_directory(tmp_ / "folder.png");
  EXPECT_FALSE(read({(tmp_ / "folder.png").string()}).has_value()) << "a folder";
  EXPECT_FALSE(read({"/Network/Servers/host/x.png"}).has_value()) << "network path";
  // a.png exists, so the refusal comes from the path's form, not from the file.
  EXPECT_FALSE(read({(tmp_ / "." / "a.png").string()}).has_value()) << "dot component";
  // The name "..png" has the extension "png" but no such file exists yet, so it fails at the stat.
  EXPECT_EQ(read({(tmp_ / "..png").string()}), std::nullopt) << "missing, but has an extension";
  // Once written the same name is read, which shows the extension rule accepts it.
  EXPECT_TRUE(read({file("..png", kPngBytes)}).has_value()) << "a name of two full stops has one";
}

TEST_F(CopiedFileTest, AFileOnANetworkVolumeIsNotRead) {
  fs::create_directory(tmp_ / "share");
  const std::string path = file("share/x.png", kPngBytes);
  // Marks the share folder as a mount that is not local, so a file inside it is refused.
  volumes_.add_mount(tmp_ / "share", false, /*local=*/false);
  EXPECT_FALSE(read({path}).has_value());
  // The volume lookup fails, and a file whose volume is unknown is refused too.
  recorder_->fail("volumes.volume_of_fd", 1);
  EXPECT_FALSE(read({file("y.png", kPngBytes)}).has_value()) << "volume unknown";
}

TEST_F(CopiedFileTest, AFileOverSixtyFourMebibytesIsNotRead) {
  const fs::path path = tmp_ / "big.png";
  write_file(path, kPngBytes);
  // Zero-padded up to exactly the limit; the signature stays, so it is returned whole.
  fs::resize_file(path, kMaxCopiedFileBytes);
  const auto whole = read({path.string()});
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->size(), kMaxCopiedFileBytes);
  // One byte over the limit makes the bounded read give nothing.
  fs::resize_file(path, kMaxCopiedFileBytes + 1);
  EXPECT_FALSE(read({path.string()}).has_value());
}

TEST(CheckedPngSize, OnlyAWellFormedHeaderWithinTheLimitsPasses) {
  // A real 3 by 2 PNG whose every pixel is the same colour.
  const Bytes png = test_png::rgba(3, 2, [](std::uint32_t, std::uint32_t) {
    return std::array<std::uint8_t, 4>{1, 2, 3, 255};
  });
  EXPECT_EQ(checked_png_size(png), (PngSize{3, 2}));
  EXPECT_EQ(checked_png_size(test_png::with_header_size(png, 8000, 5000)), (PngSize{8000, 5000}));
  EXPECT_FALSE(checked_png_size(test_png::with_header_size(png, 8000, 5001)));
  // The product fits in 64 bits and is far above the pixel limit.
  EXPECT_FALSE(checked_png_size(test_png::with_header_size(png, 0xFFFFFFFF, 0xFFFFFFFF)));
  EXPECT_FALSE(checked_png_size(test_png::with_header_size(png, 0, 5)));
  EXPECT_FALSE(checked_png_size(test_png::with_header_size(png, 5, 0)));

  Bytes bad = png;
  bad[0] = 0;
  EXPECT_FALSE(checked_png_size(bad)) << "signature";
  bad = png;
  bad[12] = 'X';
  EXPECT_FALSE(checked_png_size(bad)) << "IHDR first";
  // 23 bytes stop one short of the height's last byte.
  EXPECT_FALSE(checked_png_size(ByteView(png).first(23))) << "too short for the size";
  EXPECT_FALSE(checked_png_size(ByteView(png).first(8)));
  EXPECT_FALSE(checked_png_size({}));

  Bytes large = png;
  // Padded with zeros to exactly 20 MiB; only the header is checked, so the padding does not
  // matter.
  large.resize(kMaxPngBytes);
  EXPECT_TRUE(checked_png_size(large)) << "exactly 20 MiB";
  large.push_back(0);
  EXPECT_FALSE(checked_png_size(large)) << "one byte more";
}

}  // namespace
}  // namespace tavo
