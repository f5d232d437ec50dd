// The global display exports on a real X server, by screenshot.
// GoogleTest first: Xlib's macros (None, Bool) would clash with its names.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "KZPlaySDK.h"
#include "x11_fixture.h"

namespace {

using kz::test::FfmpegReference;
using kz::test::LargestDifference;
using kz::test::RgbImage;

constexpr int32_t kTolerance = 6;

class XServerEnvironment : public ::testing::Environment {
public:
  void SetUp() override { kz::test::StartXServer(); }
  void TearDown() override { kz::test::StopXServer(); }
};
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new XServerEnvironment);

class X11ExportTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_NE(x_.display(), nullptr) << "no X server"; }
  kz::test::X11Session x_;
};

TEST_F(X11ExportTest, ShowPictureReachesTheWindowFromAnEvenLeftEdge) {
  Window window = x_.MapWindow(201, 100, 400, 300);
  auto picture = kz::test::TestPicture(352, 288);
  KZ_DISPLAY display = KZ_PLAY_InitDirectDraw(352, 288);
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(KZ_PLAY_ShowPicture(display, window, picture.data(), 352, 288), 1);
  RgbImage wide = FfmpegReference(picture, 352, 288, 0, 0, 352, 288, 401, 300);
  ASSERT_EQ(wide.width, 401) << "ffmpeg failed";
  RgbImage visible;
  visible.width = 400;
  visible.height = 300;
  for (int32_t y = 0; y < 300; ++y) {
    for (int32_t x = 0; x < 400; ++x) visible.rgb.insert(visible.rgb.end(), wide.At(x + 1, y), wide.At(x + 1, y) + 3);
  }
  int32_t difference = LargestDifference(x_.Grab(window), visible, 0, 0);
  std::printf("[ display  ] KZ_PLAY_ShowPicture: largest difference %d\n", difference);
  EXPECT_LE(difference, kTolerance + x_.QuantisationStep());
  EXPECT_EQ(KZ_PLAY_RestoreSurface(display), 0);
  KZ_PLAY_ReleaseDDraw(display);
}

TEST_F(X11ExportTest, ShowPictureExDrawsEveryRegisteredWindowWithItsRectangle) {
  Window a = x_.MapWindow(0, 0, 320, 240);
  Window b = x_.MapWindow(400, 0, 320, 240);
  auto picture = kz::test::TestPicture(352, 288);
  KZ_DISPLAY display = KZ_PLAY_InitDirectDraw(352, 288);
  ASSERT_EQ(KZ_PLAY_AddWindow(display, a, 0, 0, 352, 288), 1);
  ASSERT_EQ(KZ_PLAY_AddWindow(display, b, 176, 144, 176, 144), 1);
  EXPECT_EQ(KZ_PLAY_ShowPictureEx(display, picture.data(), 352, 288), 1);
  int32_t da = LargestDifference(x_.Grab(a), FfmpegReference(picture, 352, 288, 0, 0, 351, 287, 320, 240), 0, 0);
  int32_t db = LargestDifference(x_.Grab(b), FfmpegReference(picture, 352, 288, 176, 144, 351, 287, 320, 240), 0, 0);
  std::printf("[ display  ] KZ_PLAY_ShowPictureEx: largest differences %d, %d\n", da, db);
  EXPECT_LE(da, kTolerance + x_.QuantisationStep());
  EXPECT_LE(db, kTolerance + x_.QuantisationStep());
  // Without b, only a is drawn.
  EXPECT_EQ(KZ_PLAY_DelWindow(display, b), 1);
  x_.DestroyWindow(b);
  EXPECT_EQ(KZ_PLAY_ShowPictureEx(display, picture.data(), 352, 288), 1);
  KZ_PLAY_ReleaseDDraw(display);
}

TEST_F(X11ExportTest, WithoutAnXServerTheContextExistsAndShowsNothing) {
  std::string saved = getenv("DISPLAY") ? getenv("DISPLAY") : "";
  setenv("DISPLAY", ":4093", 1);
  auto picture = kz::test::TestPicture(352, 288);
  KZ_DISPLAY display = KZ_PLAY_InitDirectDraw(352, 288);
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(KZ_PLAY_AddWindow(display, 77, 0, 0, 352, 288), 1);
  EXPECT_EQ(KZ_PLAY_ShowPicture(display, 77, picture.data(), 352, 288), 1);
  EXPECT_EQ(KZ_PLAY_ShowPictureEx(display, picture.data(), 352, 288), 1);
  EXPECT_EQ(KZ_PLAY_RestoreSurface(display), 0);
  KZ_PLAY_ReleaseDDraw(display);
  setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
