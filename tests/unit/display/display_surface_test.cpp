// The port display's rules, against the recording backend.
#include "output/display_surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "output/colour.h"
#include "display_recorder.h"
#include "platform/thread.h"
#include "rect_compare.h"

namespace kz {
namespace {

using platform::Rect;

constexpr platform::WindowHandle kMain = 0x400001, kSecond = 0x400002, kThird = 0x400003;

std::vector<uint8_t> Picture(int32_t width, int32_t height, uint8_t seed = 0) {
  std::vector<uint8_t> p(static_cast<size_t>(width) * height * 2);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 7 + seed + (i / 997));
  return p;
}

class DisplaySurfaceTest : public ::testing::Test {
protected:
  void SetUp() override {
    InstallDisplayRecorder();
    rec().clientRects[kMain] = Rect{100, 50, 500, 350};
    rec().clientRects[kSecond] = Rect{600, 50, 777, 200};
    rec().clientRects[kThird] = Rect{10, 400, 330, 640};
  }
  void TearDown() override { RemoveDisplayRecorder(); }
  static DisplayRecorder& rec() { return TheDisplayRecorder(); }

  void PresentSize(DisplaySurface& d, int32_t w, int32_t h) {
    auto p = Picture(w, h);
    d.Present(p.data(), w, h);
  }
};

TEST_F(DisplaySurfaceTest, StartsWithRegionZeroOnlyAndTheDefaultRectangles) {
  DisplaySurface d;
  EXPECT_TRUE(d.RegionEnabled(0));
  EXPECT_EQ(d.SourceRect(0), (Rect{0, 0, 352, 288}));
  EXPECT_EQ(d.ScreenRect(0), (Rect{0, 0, 352, 288}));
  for (uint32_t i = 1; i < 4; ++i) {
    EXPECT_FALSE(d.RegionEnabled(i));
    EXPECT_EQ(d.RegionWindow(i), 0u);
    EXPECT_EQ(d.SourceRect(i), (Rect{0, 0, 0, 0}));
    EXPECT_EQ(d.ScreenRect(i), (Rect{0, 0, 0, 0}));
  }
  EXPECT_FALSE(d.Created());
  EXPECT_EQ(d.Width(), 0);
  EXPECT_EQ(d.ColorKey(), 0u);
  EXPECT_EQ(rec().devicesCreated, 0);  // nothing is made before a picture
}

TEST_F(DisplaySurfaceTest, FirstPictureCreatesTheObjectsInOrderAndShowsAllButTheLastColumnAndRow) {
  DisplaySurface d;
  d.SetMainWindow(kMain);
  PresentSize(d, 352, 288);
  EXPECT_TRUE(d.Created());
  const std::vector<std::string> creation = {"CreateDevice", "SetCooperativeLevel(0)", "CreatePrimary", "GetCaps",
                                             "CreateClipper", "CreateYuy2Surface(352x288)", "Lock(1)", "Unlock"};
  ASSERT_GE(rec().calls.size(), creation.size());
  EXPECT_EQ(std::vector<std::string>(rec().calls.begin(), rec().calls.begin() + creation.size()), creation);
  EXPECT_EQ(d.VideoPitch(), 352 * 2 + 32);
  EXPECT_EQ(d.PrimaryBytesPerPixel(), 4u);
  EXPECT_EQ(d.SourceRect(0), (Rect{0, 0, 351, 287}));
  ASSERT_EQ(rec().blits.size(), 1u);
  EXPECT_EQ(rec().blits[0].source, (Rect{0, 0, 351, 287}));
  EXPECT_EQ(rec().blits[0].window, kMain);
}

// Sizes presented one after the other -> how many times the objects were made.
struct SizeCase {
  const char* name;
  std::vector<std::pair<int32_t, int32_t>> sizes;
  int32_t creations;
};
class ResizeTest : public DisplaySurfaceTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ResizeTest, ObjectsAreMadeAgainOnlyWhenTheSizeChanges) {
  DisplaySurface d;
  d.SetMainWindow(kMain);
  for (auto [w, h] : GetParam().sizes) PresentSize(d, w, h);
  EXPECT_EQ(rec().devicesCreated, GetParam().creations);
  EXPECT_EQ(rec().devicesReleased, GetParam().creations - 1);
  EXPECT_EQ(rec().surfacesCreated, GetParam().creations);
  const auto last = GetParam().sizes.back();
  EXPECT_EQ(rec().surfaceSizes.back(), last);
  EXPECT_EQ(d.SourceRect(0), (Rect{0, 0, last.first - 1, last.second - 1}));
  EXPECT_EQ(rec().blits.size(), GetParam().sizes.size());
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ResizeTest,
    ::testing::Values(SizeCase{"same", {{352, 288}, {352, 288}, {352, 288}}, 1},
                      SizeCase{"larger", {{352, 288}, {352, 288}, {704, 576}}, 2},
                      SizeCase{"heightOnly", {{352, 288}, {352, 576}}, 2},
                      SizeCase{"widthOnly", {{704, 576}, {352, 576}}, 2},
                      SizeCase{"backAndForth", {{352, 288}, {704, 576}, {352, 288}, {352, 288}}, 3}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(DisplaySurfaceTest, ReleaseGoesVideoSurfaceClipperPrimaryDevice) {
  DisplaySurface d;
  d.SetMainWindow(kMain);
  PresentSize(d, 352, 288);
  rec().calls.clear();
  d.ReleaseSurfaces();
  EXPECT_EQ(rec().calls, (std::vector<std::string>{"Release(videoSurface)", "Release(clipper)", "Release(primary)",
                                                   "Release(device)"}));
  EXPECT_FALSE(d.Created());
  // Region settings survive a release.
  EXPECT_EQ(d.RegionWindow(0), kMain);
  EXPECT_TRUE(d.RegionEnabled(0));
}

// SetRegion with a null source before and after the first picture.
struct RegionCase {
  const char* name;
  bool afterPicture;
  bool withSource;
  Rect expected;
};
class RegionSourceTest : public DisplaySurfaceTest, public ::testing::WithParamInterface<RegionCase> {};

TEST_P(RegionSourceTest, NullSourceMeansThePictureSizeAsFarAsKnown) {
  DisplaySurface d;
  d.SetMainWindow(kMain);
  if (GetParam().afterPicture) PresentSize(d, 352, 288);
  const Rect given{16, 8, 176, 144};
  EXPECT_EQ(d.SetRegion(1, GetParam().withSource ? &given : nullptr, kSecond, 1), 1);
  EXPECT_EQ(d.SourceRect(1), GetParam().expected);
  EXPECT_EQ(d.RegionWindow(1), kSecond);
  EXPECT_TRUE(d.RegionEnabled(1));
}

INSTANTIATE_TEST_SUITE_P(Regions, RegionSourceTest,
                         ::testing::Values(RegionCase{"nullBeforePicture", false, false, Rect{0, 0, 0, 0}},
                                           RegionCase{"nullAfterPicture", true, false, Rect{0, 0, 352, 288}},
                                           RegionCase{"givenBeforePicture", false, true, Rect{16, 8, 176, 144}},
                                           RegionCase{"givenAfterPicture", true, true, Rect{16, 8, 176, 144}}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(DisplaySurfaceTest, SetRegionRefusesIndexFourAndStoresTheWindowEvenWhenDisabled) {
  DisplaySurface d;
  const Rect r{1, 2, 3, 4};
  EXPECT_EQ(d.SetRegion(4, &r, kSecond, 1), 0);
  EXPECT_EQ(d.SetRegion(0xFFFFFFFFu, &r, kSecond, 1), 0);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_NE(d.SourceRect(i), r);
  EXPECT_EQ(d.SetRegion(2, &r, kThird, 0), 1);
  EXPECT_EQ(d.RegionWindow(2), kThird);
  EXPECT_FALSE(d.RegionEnabled(2));
}

TEST_F(DisplaySurfaceTest, RegionZeroSourceIsOverwrittenAtEveryCreationOnly) {
  DisplaySurface d;
  const Rect zoom{0, 0, 176, 144};
  d.SetRegion(0, &zoom, kMain, 1);  // replaces the main window too
  EXPECT_EQ(d.RegionWindow(0), kMain);
  PresentSize(d, 352, 288);
  EXPECT_EQ(d.SourceRect(0), (Rect{0, 0, 351, 287}));
  d.SetRegion(0, &zoom, kMain, 1);
  PresentSize(d, 352, 288);  // same size: kept
  EXPECT_EQ(rec().blits.back().source, zoom);
  PresentSize(d, 704, 576);  // new size: reset
  EXPECT_EQ(rec().blits.back().source, (Rect{0, 0, 703, 575}));
}

// Client width -> blit width of Present and of Redraw.
struct EdgeCase {
  int32_t clientWidth;
  int32_t presentWidth;
  int32_t redrawWidth;
};
class OddWidthTest : public DisplaySurfaceTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(OddWidthTest, PresentMovesTheRightEdgeOfAnEvenWidthRedrawDoesNot) {
  const EdgeCase c = GetParam();
  rec().clientRects[kMain] = Rect{101, 20, 101 + c.clientWidth, 320};
  DisplaySurface d;
  d.SetMainWindow(kMain);
  auto p = Picture(352, 288);
  d.Present(p.data(), 352, 288);
  d.Redraw(p.data(), 352, 288);
  ASSERT_EQ(rec().blits.size(), 2u);
  const Rect presented = rec().blits[0].destination, redrawn = rec().blits[1].destination;
  EXPECT_EQ(presented.right - presented.left, c.presentWidth);
  EXPECT_EQ(redrawn.right - redrawn.left, c.redrawWidth);
  EXPECT_EQ(presented.left, 101);
  EXPECT_EQ(redrawn.left, 101);
  // Present keeps the moved edge; Redraw leaves the stored rectangle alone.
  EXPECT_EQ(d.ScreenRect(0), presented);
}

INSTANTIATE_TEST_SUITE_P(Widths, OddWidthTest,
                         ::testing::Values(EdgeCase{400, 399, 400}, EdgeCase{401, 401, 401}, EdgeCase{2, 1, 2},
                                           EdgeCase{1, 1, 1}, EdgeCase{1024, 1023, 1024}));

TEST_F(DisplaySurfaceTest, EnabledRegionsAreBlittedInOrderWithTheirOwnSources) {
  DisplaySurface d;
  d.SetMainWindow(kMain);
  const Rect a{0, 0, 176, 144}, b{176, 144, 352, 288};
  d.SetRegion(2, &a, kSecond, 1);
  d.SetRegion(3, &b, kThird, 1);
  d.SetRegion(1, &b, kSecond, 0);  // disabled: not blitted
  PresentSize(d, 352, 288);
  ASSERT_EQ(rec().blits.size(), 3u);
  EXPECT_EQ(rec().blits[0].window, kMain);
  EXPECT_EQ(rec().blits[1].window, kSecond);
  EXPECT_EQ(rec().blits[1].source, a);
  EXPECT_EQ(rec().blits[2].window, kThird);
  EXPECT_EQ(rec().blits[2].source, b);
  // Every region with a window gets its screen rectangle, enabled or not.
  EXPECT_EQ(d.ScreenRect(1), (Rect{600, 50, 777, 200}));
  EXPECT_EQ(d.ScreenRect(3), (Rect{10, 400, 329, 640}));
}

TEST_F(DisplaySurfaceTest, PresentAdjustsThePictureInPlaceRowByRowRedrawShowsItUnchanged) {
  DisplaySurface d;
  d.SetMainWindow(kMain);
  d.OwnColour().Store(0, MakeVideoColorRecord(100, 96, 80, 70));
  d.OwnColour().Store(1, MakeVideoColorRecord(0, 0, 0, 0));  // never applied
  auto picture = Picture(352, 288, 3);
  auto expected = picture;
  AdjustPicture(expected.data(), 352, 288, MakeVideoColorRecord(100, 96, 80, 70));
  ASSERT_NE(expected, picture);
  d.Present(picture.data(), 352, 288);
  EXPECT_EQ(picture, expected);  // the port's buffer stays adjusted
  auto shown = picture;
  d.Redraw(picture.data(), 352, 288);
  EXPECT_EQ(picture, shown);
  ASSERT_EQ(rec().blits.size(), 2u);
  EXPECT_EQ(rec().blits[0].picture, expected);
  EXPECT_EQ(rec().blits[1].picture, expected);
}

TEST_F(DisplaySurfaceTest, ColourSourceCanBeTheRecordsOfThePort) {
  VideoColorRecords portRecords;
  portRecords.Store(0, MakeVideoColorRecord(127, 64, 64, 64));
  DisplaySurface d;
  d.SetColourSource(&portRecords);
  d.SetMainWindow(kMain);
  std::vector<uint8_t> picture(352 * 288 * 2, 100);
  d.Present(picture.data(), 352, 288);
  ASSERT_EQ(rec().blits.size(), 1u);
  EXPECT_EQ(rec().blits[0].picture[0], 226);  // luma + 126
  EXPECT_EQ(rec().blits[0].picture[1], 100);  // chroma untouched
}

TEST_F(DisplaySurfaceTest, LocksAndBlitsUseTheirFlags) {
  DisplaySurface d;
  d.SetMainWindow(kMain);
  auto p = Picture(352, 288);
  d.Present(p.data(), 352, 288);
  rec().calls.clear();
  d.Redraw(p.data(), 352, 288);
  EXPECT_NE(std::find(rec().calls.begin(), rec().calls.end(),
                      "Lock(" + std::to_string(platform::kLockWait | platform::kLockWriteOnly) + ")"),
            rec().calls.end());
  EXPECT_EQ(rec().blits[0].flags, platform::kBlitDoNotWait);
  EXPECT_EQ(rec().blits[1].flags, platform::kBlitWait | platform::kBlitAsync);
  rec().calls.clear();
  d.Present(p.data(), 352, 288);
  EXPECT_NE(std::find(rec().calls.begin(), rec().calls.end(), "Lock(" + std::to_string(platform::kLockDoNotWait) + ")"),
            rec().calls.end());
}

TEST_F(DisplaySurfaceTest, BusySurfaceDropsThePictureInPresentRedrawWaits) {
  DisplaySurface d;
  d.SetMainWindow(kMain);
  PresentSize(d, 352, 288);
  rec().failures["LockNoWait"] = 1;
  auto p = Picture(352, 288, 9);
  EXPECT_EQ(d.Present(p.data(), 352, 288), 0);
  EXPECT_EQ(rec().blits.size(), 1u);
  d.Redraw(p.data(), 352, 288);
  ASSERT_EQ(rec().blits.size(), 2u);
  EXPECT_EQ(rec().blits[1].picture, p);
}

TEST_F(DisplaySurfaceTest, LostSurfacesAreRestoredBeforeUse) {
  DisplaySurface d;
  d.SetMainWindow(kMain);
  PresentSize(d, 352, 288);
  rec().primaryLost = rec().surfaceLost = true;
  PresentSize(d, 352, 288);
  EXPECT_EQ(rec().primaryRestores, 1);
  EXPECT_EQ(rec().surfaceRestores, 1);
  rec().primaryLost = rec().surfaceLost = true;
  auto p = Picture(352, 288);
  d.Redraw(p.data(), 352, 288);
  EXPECT_EQ(rec().primaryRestores, 2);
  EXPECT_EQ(rec().surfaceRestores, 2);
  EXPECT_EQ(rec().blits.size(), 3u);
}

// A creation step that fails: nothing is shown, nothing is kept, the next
// picture tries again.
class CreationFailureTest : public DisplaySurfaceTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CreationFailureTest, NothingShownNothingKeptNextPictureTriesAgain) {
  DisplaySurface d;
  d.SetMainWindow(kMain);
  rec().failures[GetParam()] = 1;
  PresentSize(d, 352, 288);
  EXPECT_FALSE(d.Created());
  EXPECT_TRUE(rec().blits.empty());
  EXPECT_EQ(rec().devicesCreated, rec().devicesReleased);
  EXPECT_EQ(rec().surfacesCreated, rec().surfacesReleased);
  PresentSize(d, 352, 288);
  EXPECT_TRUE(d.Created());
  EXPECT_EQ(rec().blits.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Steps, CreationFailureTest,
                         ::testing::Values("CreateDevice", "SetCooperativeLevel0", "CreatePrimary", "GetCaps",
                                           "CreateClipper", "CreateYuy2Surface", "Lock"));

TEST_F(DisplaySurfaceTest, FailedCooperativeLevelLeavesThePortDarkUntilTheSizeChanges) {
  DisplaySurface d;
  d.SetMainWindow(kMain);
  rec().failures["SetCooperativeLevel"] = 1;
  PresentSize(d, 352, 288);
  EXPECT_TRUE(rec().blits.empty());
  EXPECT_FALSE(d.HasDevice());
  EXPECT_TRUE(d.Created());
  PresentSize(d, 352, 288);
  auto p = Picture(352, 288);
  d.Redraw(p.data(), 352, 288);
  EXPECT_TRUE(rec().blits.empty());
  EXPECT_EQ(rec().devicesCreated, 1);
  PresentSize(d, 704, 576);
  EXPECT_EQ(rec().devicesCreated, 2);
  EXPECT_EQ(rec().blits.size(), 1u);
}

// Clipper or primary refusing a window stops the regions after it.
class BindFailureTest : public DisplaySurfaceTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(BindFailureTest, StopsTheRemainingRegionsOfThisPictureOnly) {
  DisplaySurface d;
  d.SetMainWindow(kMain);
  d.SetRegion(1, nullptr, kSecond, 1);
  rec().failures[GetParam()] = 1;
  PresentSize(d, 352, 288);
  EXPECT_TRUE(rec().blits.empty());
  PresentSize(d, 352, 288);
  EXPECT_EQ(rec().blits.size(), 2u);
  EXPECT_EQ(rec().devicesCreated, 1);
}

INSTANTIATE_TEST_SUITE_P(Steps, BindFailureTest, ::testing::Values("SetWindow", "SetClipper"));

TEST_F(DisplaySurfaceTest, BlitFailuresAreIgnored) {
  DisplaySurface d;
  d.SetMainWindow(kMain);
  d.SetRegion(1, nullptr, kSecond, 1);
  rec().failures["Blt"] = 1;
  PresentSize(d, 352, 288);
  ASSERT_EQ(rec().blits.size(), 1u);  // region 1 still shown
  EXPECT_EQ(rec().blits[0].window, kSecond);
}

TEST_F(DisplaySurfaceTest, NoDisplayAtAllShowsNothingAndReturnsZero) {
  rec().failures["CreateDevice"] = -1;
  DisplaySurface d;
  d.SetMainWindow(kMain);
  auto p = Picture(352, 288);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(d.Present(p.data(), 352, 288), 0);
  d.Redraw(p.data(), 352, 288);
  EXPECT_TRUE(rec().blits.empty());
  EXPECT_EQ(d.SetRegion(1, nullptr, kSecond, 1), 1);
  EXPECT_EQ(d.SourceRect(1), (Rect{0, 0, 352, 288}));  // the size is kept for the next try
}

TEST_F(DisplaySurfaceTest, EmptyOrMissingPicturesAreIgnored) {
  DisplaySurface d;
  d.SetMainWindow(kMain);
  auto p = Picture(352, 288);
  EXPECT_EQ(d.Present(nullptr, 352, 288), 0);
  EXPECT_EQ(d.Present(p.data(), 0, 288), 0);
  d.Redraw(nullptr, 352, 288);
  d.Redraw(p.data(), 352, -1);
  EXPECT_EQ(rec().devicesCreated, 0);
}

TEST_F(DisplaySurfaceTest, FrameRecordGivesPictureAndSize) {
  DisplaySurface d;
  d.SetMainWindow(kMain);
  auto p = Picture(704, 576);
  FrameRecord frame;
  frame.picture = p.data();
  frame.width = 704;
  frame.height = 576;
  EXPECT_EQ(d.Present(frame), 0);
  d.Redraw(frame);
  EXPECT_EQ(rec().surfaceSizes.back(), (std::pair<int32_t, int32_t>(704, 576)));
  EXPECT_EQ(rec().blits.size(), 2u);
}

}  // namespace
}  // namespace kz

namespace kz {
namespace {

// The application sets regions and colours while the play thread presents;
// every value lands whole (run under ThreadSanitizer to see it race-free).
TEST_F(DisplaySurfaceTest, SettingsFromAnotherThreadWhilePresenting) {
  DisplaySurface d;
  d.SetMainWindow(kMain);
  auto picture = Picture(352, 288);
  std::atomic<bool> done{false};
  platform::Thread app;
  ASSERT_TRUE(app.Start([&] {
    for (int i = 0; !done.load(); ++i) {
      const Rect r{i % 8 * 2, 0, 176 + i % 8 * 2, 144};
      d.SetRegion(1, (i & 1) ? &r : nullptr, kSecond, i & 1);
      d.SetMainWindow(i & 2 ? kMain : kThird);
      d.OwnColour().Store(0, MakeVideoColorRecord(64 + i % 3, 64, 64, 64));
      platform::YieldThread();
    }
  }));
  for (int i = 0; i < 200; ++i) d.Present(picture.data(), 352, 288);
  done.store(true);
  EXPECT_TRUE(app.StopWithin(5000));
  for (const RecordedBlit& b : rec().blits) {
    EXPECT_TRUE(b.window == kMain || b.window == kSecond || b.window == kThird);
    if (b.window == kSecond) {
      EXPECT_TRUE(b.source.right - b.source.left == 176 || b.source.right == 352);
    }
  }
}

}  // namespace
}  // namespace kz
