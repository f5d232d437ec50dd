// The port display and the global display on a real X server: what reaches
// a window, grabbed from the server and compared with ffmpeg's conversion of
// the same picture.
// GoogleTest first: Xlib's macros (None, Bool) would clash with its names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xvlib.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <string>

#include "output/display_surface.h"
#include "output/draw_context.h"
#include "platform/thread.h"
#include "x11_fixture.h"

namespace kz {
namespace {

using test::FfmpegReference;
using test::LargestDifference;
using test::RgbImage;
using test::TestPicture;

// Scaling and colour rounding: the reference is another implementation of
// both (swscale).
constexpr int32_t kTolerance = 6;

class XServerEnvironment : public ::testing::Environment {
public:
  void SetUp() override { test::StartXServer(); }
  void TearDown() override { test::StopXServer(); }
};
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new XServerEnvironment);

// Which way the library's X11 backend takes on this server.
std::string PathOf(Display* d) {
  unsigned int count = 0;
  XvAdaptorInfo* adaptors = nullptr;
  unsigned int v, r, req, ev, err;
  if (XvQueryExtension(d, &v, &r, &req, &ev, &err) != Success) return "software";
  if (XvQueryAdaptors(d, DefaultRootWindow(d), &count, &adaptors) != Success) return "software";
  bool yuy2 = false;
  for (unsigned int a = 0; a < count; ++a) {
    if (!(adaptors[a].type & XvImageMask)) continue;
    int n = 0;
    XvImageFormatValues* formats = XvListImageFormats(d, adaptors[a].base_id, &n);
    for (int i = 0; i < n; ++i) yuy2 = yuy2 || formats[i].id == 0x32595559;
    if (formats) XFree(formats);
  }
  if (adaptors) XvFreeAdaptorInfo(adaptors);
  return yuy2 ? "XVideo" : "software";
}

bool IsBackground(const uint8_t* p) { return p[0] == 255 && p[1] == 0 && p[2] == 255; }

class X11DisplayTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NE(x_.display(), nullptr) << "no X server (Xvfb not found and DISPLAY not usable)";
    path_ = PathOf(x_.display());
    tolerance_ = kTolerance + x_.QuantisationStep();
    RecordProperty("x11_path", path_);
  }
  void Report(const char* what, int32_t difference) {
    RecordProperty(what, difference);
    std::printf("[ display  ] %s: largest difference %d (%s path)\n", what, difference, path_.c_str());
  }
  test::X11Session x_;
  std::string path_;
  int32_t tolerance_ = kTolerance;
};

TEST_F(X11DisplayTest, PresentStretchesRegionZeroOntoTheWindowOneColumnShortOfAnEvenWidth) {
  Window window = x_.MapWindow(101, 60, 400, 300);
  auto picture = TestPicture(352, 288);
  auto original = picture;
  DisplaySurface display;
  display.SetMainWindow(window);
  display.Present(picture.data(), 352, 288);
  EXPECT_EQ(picture, original);  // neutral colour settings
  RgbImage shot = x_.Grab(window);
  ASSERT_EQ(shot.width, 400);
  // Source {0, 0, 351, 287} onto 399 x 300: the last column stays background.
  RgbImage reference = FfmpegReference(original, 352, 288, 0, 0, 351, 287, 399, 300);
  ASSERT_EQ(reference.width, 399) << "ffmpeg failed";
  int32_t difference = LargestDifference(shot, reference, 0, 0);
  Report("present", difference);
  EXPECT_LE(difference, tolerance_);
  for (int32_t y = 0; y < 300; y += 7) EXPECT_TRUE(IsBackground(shot.At(399, y))) << y;
  EXPECT_FALSE(IsBackground(shot.At(398, 150)));
}

TEST_F(X11DisplayTest, RedrawFillsTheWholeClientArea) {
  Window window = x_.MapWindow(40, 30, 400, 300);
  auto picture = TestPicture(352, 288);
  DisplaySurface display;
  display.SetMainWindow(window);
  display.Redraw(picture.data(), 352, 288);
  RgbImage shot = x_.Grab(window);
  RgbImage reference = FfmpegReference(picture, 352, 288, 0, 0, 351, 287, 400, 300);
  ASSERT_EQ(reference.width, 400) << "ffmpeg failed";
  int32_t difference = LargestDifference(shot, reference, 0, 0);
  Report("redraw", difference);
  EXPECT_LE(difference, tolerance_);
}

TEST_F(X11DisplayTest, TwoRegionsOfOnePortShowTheirTwoSourceRectangles) {
  Window main = x_.MapWindow(20, 20, 352, 288);
  Window zoom = x_.MapWindow(420, 20, 352, 288, 0x00FF00);
  auto picture = TestPicture(352, 288);
  DisplaySurface display;
  display.SetMainWindow(main);
  const platform::Rect quarter{176, 144, 352, 288};  // bottom right: ramps and blocks
  display.SetRegion(1, &quarter, zoom, 1);
  display.Present(picture.data(), 352, 288);
  display.Present(picture.data(), 352, 288);
  RgbImage mainShot = x_.Grab(main), zoomShot = x_.Grab(zoom);
  RgbImage mainReference = FfmpegReference(picture, 352, 288, 0, 0, 351, 287, 351, 288);
  RgbImage zoomReference = FfmpegReference(picture, 352, 288, 176, 144, 352, 288, 351, 288);
  ASSERT_EQ(zoomReference.width, 351) << "ffmpeg failed";
  int32_t mainDifference = LargestDifference(mainShot, mainReference, 0, 0);
  int32_t zoomDifference = LargestDifference(zoomShot, zoomReference, 0, 0);
  Report("region 0", mainDifference);
  Report("region 1", zoomDifference);
  EXPECT_LE(mainDifference, tolerance_);
  EXPECT_LE(zoomDifference, tolerance_);
  // The two windows really differ: the zoom is not the whole picture again.
  EXPECT_GT(LargestDifference(zoomShot, mainReference, 0, 0, 0), 40);
  if (const char* path = getenv("KZ_DISPLAY_SCREENSHOT"); path && *path) {
    EXPECT_TRUE(x_.SaveScreenPng(path));
  }
}

TEST_F(X11DisplayTest, DrawContextShowsWholePicturesFromAnEvenLeftEdgeAndEachSlotsRectangle) {
  Window odd = x_.MapWindow(101, 40, 300, 200);
  Window other = x_.MapWindow(500, 40, 300, 200, 0x00FF00);
  auto picture = TestPicture(352, 288);
  std::unique_ptr<DrawContext> context(DrawContext::Create(352, 288));
  ASSERT_TRUE(context);
  ASSERT_TRUE(context->HasDisplay());
  EXPECT_EQ(context->ShowPicture(odd, picture.data(), 352, 288), 1);
  // Destination starts at x = 100, one column left of the window: 301 wide,
  // of which the window shows columns 1 to 300.
  RgbImage wide = FfmpegReference(picture, 352, 288, 0, 0, 352, 288, 301, 200);
  ASSERT_EQ(wide.width, 301) << "ffmpeg failed";
  RgbImage visible;
  visible.width = 300;
  visible.height = 200;
  for (int32_t y = 0; y < 200; ++y) {
    for (int32_t x = 0; x < 300; ++x) visible.rgb.insert(visible.rgb.end(), wide.At(x + 1, y), wide.At(x + 1, y) + 3);
  }
  int32_t difference = LargestDifference(x_.Grab(odd), visible, 0, 0);
  Report("show picture", difference);
  EXPECT_LE(difference, tolerance_);

  EXPECT_EQ(context->AddWindow(other, 64, 48, 128, 96), 1);
  EXPECT_EQ(context->ShowPictureEx(picture.data(), 352, 288), 1);
  RgbImage part = FfmpegReference(picture, 352, 288, 64, 48, 191, 143, 300, 200);
  difference = LargestDifference(x_.Grab(other), part, 0, 0);
  Report("show picture ex", difference);
  EXPECT_LE(difference, tolerance_);
}

TEST_F(X11DisplayTest, VanishedWindowIsSilentAndTheNextWindowStillShows) {
  Window gone = x_.MapWindow(10, 10, 200, 150);
  auto picture = TestPicture(352, 288);
  DisplaySurface display;
  display.SetMainWindow(gone);
  display.Present(picture.data(), 352, 288);
  x_.DestroyWindow(gone);
  display.Present(picture.data(), 352, 288);  // BadWindow inside: must not end the process
  display.Redraw(picture.data(), 352, 288);
  std::unique_ptr<DrawContext> context(DrawContext::Create(352, 288));
  EXPECT_EQ(context->ShowPicture(gone, picture.data(), 352, 288), 1);
  EXPECT_EQ(context->AddWindow(gone, 0, 0, 352, 288), 1);
  EXPECT_EQ(context->ShowPictureEx(picture.data(), 352, 288), 0);
  Window next = x_.MapWindow(300, 300, 200, 150);
  display.SetMainWindow(next);
  display.Redraw(picture.data(), 352, 288);
  RgbImage reference = FfmpegReference(picture, 352, 288, 0, 0, 351, 287, 200, 150);
  EXPECT_LE(LargestDifference(x_.Grab(next), reference, 0, 0), tolerance_);
}

// Two ports present from two threads at once, each on its own connection.
TEST_F(X11DisplayTest, TwoPortsPresentingFromTwoThreadsBothReachTheirWindows) {
  Window left = x_.MapWindow(0, 400, 300, 200);
  Window right = x_.MapWindow(400, 400, 300, 200);
  auto picture = TestPicture(352, 288);
  auto run = [&picture](Window window, platform::Thread& thread) {
    return thread.Start([&picture, window] {
      DisplaySurface display;
      display.SetMainWindow(window);
      for (int i = 0; i < 20; ++i) {
        auto copy = picture;
        display.Present(copy.data(), 352, 288);
        display.Redraw(copy.data(), 352, 288);
      }
    });
  };
  platform::Thread a, b;
  ASSERT_TRUE(run(left, a));
  ASSERT_TRUE(run(right, b));
  EXPECT_TRUE(a.StopWithin(60000));
  EXPECT_TRUE(b.StopWithin(60000));
  RgbImage reference = FfmpegReference(picture, 352, 288, 0, 0, 351, 287, 300, 200);
  EXPECT_LE(LargestDifference(x_.Grab(left), reference, 0, 0), tolerance_);
  EXPECT_LE(LargestDifference(x_.Grab(right), reference, 0, 0), tolerance_);
}

TEST_F(X11DisplayTest, NoXServerShowsNothingAndGoesOn) {
  std::string saved = getenv("DISPLAY") ? getenv("DISPLAY") : "";
  setenv("DISPLAY", ":4093", 1);  // nobody listens there
  auto picture = TestPicture(352, 288);
  {
    DisplaySurface display;
    display.SetMainWindow(12345);
    EXPECT_EQ(display.Present(picture.data(), 352, 288), 0);
    display.Redraw(picture.data(), 352, 288);
    EXPECT_FALSE(display.Created());
    std::unique_ptr<DrawContext> context(DrawContext::Create(352, 288));
    ASSERT_TRUE(context);
    EXPECT_FALSE(context->HasDisplay());
    EXPECT_EQ(context->ShowPicture(12345, picture.data(), 352, 288), 1);
    EXPECT_EQ(context->ShowPictureEx(picture.data(), 352, 288), 1);
    platform::Rect r{1, 1, 1, 1};
    EXPECT_FALSE(platform::ClientRectOnScreen(12345, &r));
  }
  setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
}  // namespace kz
