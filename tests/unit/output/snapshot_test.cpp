// Snapshots: the last shown picture, whole, as a 24-bit BMP.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "output/bmp.h"
#include "output/picture_state.h"
#include "platform/thread.h"
#include "test_tools.h"

namespace kz {
namespace {

std::vector<uint8_t> Uniform(int w, int h, uint8_t y) {
  std::vector<uint8_t> p(2u * w * h);
  for (size_t i = 0; i < p.size(); i += 2) {
    p[i] = y;
    p[i + 1] = 128;
  }
  return p;
}

TEST(Snapshot, CifFileIs304182BytesAndReadsBack) {
  ShownPicture shown;
  std::vector<uint8_t> pic = Uniform(352, 288, 235);
  for (int x = 0; x < 352; ++x) pic[2 * x] = 16;  // black top row
  ASSERT_TRUE(shown.Publish(pic.data(), 352, 288));
  const std::string file = test::ScratchDir() + "/snap.bmp";
  ASSERT_EQ(SaveSnapshot(shown, file.c_str()), 1);
  EXPECT_EQ(test::ReadFileBytes(file).size(), 304182u);
  test::PillowImage img = test::ReadWithPillow(file);
  ASSERT_TRUE(img.ok);
  EXPECT_EQ(img.width, 352);
  EXPECT_EQ(img.height, 288);
  EXPECT_EQ(img.rgb[0], 0);                 // top row black
  EXPECT_EQ(img.rgb[3 * 352 * 287], 254);   // bottom row white
  const std::string id = test::Identify("%w %h %m", file);
  if (!id.empty()) {
    EXPECT_EQ(id, "352 288 BMP3");
  }
}

TEST(Snapshot, FileNameLength) {
  ShownPicture shown;
  std::vector<uint8_t> pic = Uniform(16, 16, 100);
  ASSERT_TRUE(shown.Publish(pic.data(), 16, 16));
  std::string dir = test::ScratchDir() + "/";
  const std::string name127 = dir + std::string(127 - dir.size() - 4, 'n') + ".bmp";
  const std::string name128 = dir + std::string(128 - dir.size() - 4, 'm') + ".bmp";
  ASSERT_EQ(name127.size(), 127u);
  ASSERT_EQ(name128.size(), 128u);
  EXPECT_EQ(SaveSnapshot(shown, name127.c_str()), 1);
  EXPECT_EQ(SaveSnapshot(shown, name128.c_str()), 0);
  EXPECT_TRUE(test::ReadFileBytes(name128).empty());
  EXPECT_EQ(SaveSnapshot(shown, ""), 0);
  EXPECT_EQ(SaveSnapshot(shown, nullptr), 0);
  EXPECT_EQ(SaveSnapshot(shown, (dir + "no/such/dir.bmp").c_str()), 0);
}

TEST(Snapshot, NothingShownYet) {
  ShownPicture shown;
  const std::string file = test::ScratchDir() + "/none.bmp";
  EXPECT_EQ(SaveSnapshot(shown, file.c_str()), 0);
  std::vector<uint8_t> pic = Uniform(16, 16, 100);
  ASSERT_TRUE(shown.Publish(pic.data(), 16, 16));
  shown.Forget();
  EXPECT_EQ(SaveSnapshot(shown, file.c_str()), 0);
}

TEST(Snapshot, PublishRefusesPicturesLargerThanThePortBuffer) {
  ShownPicture shown;
  std::vector<uint8_t> pic = Uniform(736, 576, 100);
  EXPECT_FALSE(shown.Publish(pic.data(), 736, 576));
  EXPECT_FALSE(shown.Publish(pic.data(), 720, 592));
  EXPECT_FALSE(shown.Publish(nullptr, 16, 16));
  EXPECT_FALSE(shown.HasPicture());
  EXPECT_TRUE(shown.Publish(pic.data(), 720, 576));
}

TEST(Snapshot, NeverMixesTwoFrames) {
  // Presentation alternates a black and a white frame as fast as it can;
  // every snapshot taken meanwhile is one of them, whole.
  ShownPicture shown;
  const int w = 352, h = 288;
  const std::vector<uint8_t> black = Uniform(w, h, 16), white = Uniform(w, h, 235);
  ASSERT_TRUE(shown.Publish(black.data(), w, h));
  std::atomic<int> run{1};
  platform::Thread presenter;
  ASSERT_TRUE(presenter.Start([&] {
    for (int i = 0; run.load(); ++i) shown.Publish((i & 1) ? white.data() : black.data(), w, h);
  }));
  const std::string dir = test::ScratchDir();
  int mixed = 0;
  for (int n = 0; n < 25; ++n) {
    const std::string file = dir + "/s" + std::to_string(n) + ".bmp";
    ASSERT_EQ(SaveSnapshot(shown, file.c_str()), 1);
    std::vector<uint8_t> bytes = test::ReadFileBytes(file);
    ASSERT_EQ(bytes.size(), 54u + 3 * w * h);
    const uint8_t first = bytes[54];
    for (size_t i = 54; i < bytes.size(); ++i)
      if (bytes[i] != first) {
        ++mixed;
        break;
      }
  }
  run.store(0);
  ASSERT_TRUE(presenter.StopWithin(10000));
  EXPECT_EQ(mixed, 0);
}

}  // namespace
}  // namespace kz
