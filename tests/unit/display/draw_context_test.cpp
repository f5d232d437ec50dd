// The global window display's rules, against the recording backend.
#include "output/draw_context.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "display_recorder.h"
#include "rect_compare.h"

namespace kz {
namespace {

using platform::Rect;

struct Release {
  void operator()(DrawContext* c) const { delete c; }
};
using ContextPtr = std::unique_ptr<DrawContext, Release>;

class DrawContextTest : public ::testing::Test {
protected:
  void SetUp() override { InstallDisplayRecorder(); }
  void TearDown() override { RemoveDisplayRecorder(); }
  static DisplayRecorder& rec() { return TheDisplayRecorder(); }
  static ContextPtr Make(int32_t w = 352, int32_t h = 288) { return ContextPtr(DrawContext::Create(w, h)); }
};

TEST_F(DrawContextTest, SetsUpOneSurfaceOfTheGivenSizeAndSlotZero) {
  auto c = Make(352, 288);
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->HasDisplay());
  EXPECT_EQ(rec().calls, (std::vector<std::string>{"CreateDevice", "SetCooperativeLevel(0)", "CreatePrimary",
                                                   "CreateClipper", "CreateYuy2Surface(352x288)", "Lock(5)",
                                                   "Unlock"}));
  EXPECT_EQ(c->VideoPitch(), 352 * 2 + 32);
  EXPECT_EQ(c->SlotSource(0), (Rect{0, 0, 351, 287}));
  for (int i = 1; i < DrawContext::kSlots; ++i) EXPECT_EQ(c->SlotSource(i), (Rect{0, 0, 0, 0}));
}

// A set-up step that fails: the context exists, without display objects,
// and the show calls do nothing.
class SetUpFailureTest : public DrawContextTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SetUpFailureTest, ContextIsStillMadeAndShowsNothing) {
  rec().failures[GetParam()] = 1;
  auto c = Make();
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->HasDisplay());
  EXPECT_EQ(c->SlotSource(0), (Rect{0, 0, 351, 287}));
  EXPECT_EQ(rec().surfacesCreated, rec().surfacesReleased);
  std::vector<uint8_t> p(352 * 288 * 2, 128);
  EXPECT_EQ(c->AddWindow(7, 0, 0, 352, 288), 1);
  EXPECT_EQ(c->ShowPicture(7, p.data(), 352, 288), 1);
  EXPECT_EQ(c->ShowPictureEx(p.data(), 352, 288), 1);
  EXPECT_EQ(c->RestoreSurface(), 0);
  EXPECT_TRUE(rec().blits.empty());
}

INSTANTIATE_TEST_SUITE_P(Steps, SetUpFailureTest,
                         ::testing::Values("CreateDevice", "SetCooperativeLevel0", "CreatePrimary", "CreateClipper",
                                           "CreateYuy2Surface", "Lock"));

TEST_F(DrawContextTest, ReleaseGoesVideoSurfaceClipperPrimaryDevice) {
  auto c = Make();
  rec().calls.clear();
  c.reset();
  EXPECT_EQ(rec().calls, (std::vector<std::string>{"Release(videoSurface)", "Release(clipper)", "Release(primary)",
                                                   "Release(device)"}));
}

TEST_F(DrawContextTest, AddWindowStoresLastColumnAndRowAndReplacesWithoutASecondSlot) {
  auto c = Make();
  EXPECT_EQ(c->AddWindow(11, 0, 0, 352, 288), 1);
  EXPECT_EQ(c->SlotWindow(0), 11u);
  EXPECT_EQ(c->SlotSource(0), (Rect{0, 0, 351, 287}));
  EXPECT_EQ(c->AddWindow(11, 16, 8, 100, 50), 1);
  EXPECT_EQ(c->SlotSource(0), (Rect{16, 8, 115, 57}));
  EXPECT_EQ(c->SlotWindow(1), 0u);
}

TEST_F(DrawContextTest, SixteenWindowsFitTheSeventeenthIsRefused) {
  auto c = Make();
  for (platform::WindowHandle w = 1; w <= 16; ++w) EXPECT_EQ(c->AddWindow(w, 0, 0, 10, 10), 1) << w;
  EXPECT_EQ(c->AddWindow(17, 0, 0, 10, 10), 0);
  EXPECT_EQ(c->AddWindow(16, 1, 1, 10, 10), 1);  // a registered one still updates
  for (int i = 0; i < 16; ++i) EXPECT_NE(c->SlotWindow(i), 17u);
}

TEST_F(DrawContextTest, DeletedSlotKeepsItsRectangleAndIsReusedWithTheNewOne) {
  auto c = Make();
  for (platform::WindowHandle w = 1; w <= 3; ++w) c->AddWindow(w, 0, 0, 10 * static_cast<int32_t>(w), 10);
  EXPECT_EQ(c->DelWindow(2), 1);
  EXPECT_EQ(c->SlotWindow(1), 0u);
  EXPECT_EQ(c->SlotSource(1), (Rect{0, 0, 19, 9}));
  EXPECT_EQ(c->DelWindow(2), 0);
  EXPECT_EQ(c->DelWindow(99), 0);
  EXPECT_EQ(c->AddWindow(42, 5, 6, 7, 8), 1);
  EXPECT_EQ(c->SlotWindow(1), 42u);
  EXPECT_EQ(c->SlotSource(1), (Rect{5, 6, 11, 13}));
}

// Client rectangle left edge -> blit destination left edge.
struct LeftCase {
  int32_t left;
  int32_t expected;
};
class EvenLeftTest : public DrawContextTest, public ::testing::WithParamInterface<LeftCase> {};

TEST_P(EvenLeftTest, LeftEdgeIsMadeEvenTowardZeroRightStays) {
  const LeftCase c = GetParam();
  rec().clientRects[5] = Rect{c.left, 30, c.left + 320, 270};
  auto context = Make();
  context->AddWindow(5, 0, 0, 352, 288);
  std::vector<uint8_t> p(352 * 288 * 2, 90);
  context->ShowPicture(5, p.data(), 352, 288);
  context->ShowPictureEx(p.data(), 352, 288);
  ASSERT_EQ(rec().blits.size(), 2u);
  for (const auto& b : rec().blits) {
    EXPECT_EQ(b.destination.left, c.expected);
    EXPECT_EQ(b.destination.right, c.left + 320);
    EXPECT_EQ(b.destination.top, 30);
  }
}

INSTANTIATE_TEST_SUITE_P(Edges, EvenLeftTest,
                         ::testing::Values(LeftCase{101, 100}, LeftCase{100, 100}, LeftCase{0, 0}, LeftCase{1, 0},
                                           LeftCase{-3, -2}, LeftCase{-4, -4}, LeftCase{1023, 1022}));

TEST_F(DrawContextTest, ShowPictureStretchesTheWholePictureAndCopiesRowsAsFarAsTheSurfaceGoes) {
  rec().clientRects[9] = Rect{200, 100, 600, 400};
  auto c = Make(352, 288);
  std::vector<uint8_t> picture(352 * 288 * 2);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i % 251);
  EXPECT_EQ(c->ShowPicture(9, picture.data(), 352, 288), 1);
  ASSERT_EQ(rec().blits.size(), 1u);
  const RecordedBlit& b = rec().blits[0];
  EXPECT_EQ(b.window, 9u);
  EXPECT_EQ(b.source, (Rect{0, 0, 352, 288}));
  EXPECT_EQ(b.destination, (Rect{200, 100, 600, 400}));
  EXPECT_EQ(b.flags, platform::kBlitWait | platform::kBlitAsync);
  EXPECT_EQ(b.picture, picture);
  // A larger picture: its top-left part, as far as the surface reaches.
  std::vector<uint8_t> large(704 * 576 * 2);
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i % 253);
  EXPECT_EQ(c->ShowPicture(9, large.data(), 704, 576), 1);
  ASSERT_EQ(rec().blits.size(), 2u);
  EXPECT_EQ(rec().blits[1].source, (Rect{0, 0, 352, 288}));
  for (int y = 0; y < 288; y += 31)
    EXPECT_TRUE(std::equal(large.begin() + y * 1408, large.begin() + y * 1408 + 704,
                           rec().blits[1].picture.begin() + y * 704))
        << y;
  // A smaller one fills the top-left of the surface and shows only itself.
  std::vector<uint8_t> small(176 * 144 * 2, 77);
  EXPECT_EQ(c->ShowPicture(9, small.data(), 176, 144), 1);
  EXPECT_EQ(rec().blits[2].source, (Rect{0, 0, 176, 144}));
  EXPECT_EQ(rec().blits[2].picture[0], 77);
  EXPECT_EQ(rec().blits[2].picture[351], 77);
  EXPECT_EQ(rec().blits[2].picture[352], large[352]);  // past the small picture: left from before
}

TEST_F(DrawContextTest, ShowPictureReturnsOneWhenTheWindowCannotBeBound) {
  rec().clientRects[9] = Rect{0, 0, 100, 100};
  auto c = Make();
  std::vector<uint8_t> p(352 * 288 * 2, 1);
  for (const char* step : {"SetCooperativeLevel", "SetWindow", "SetClipper", "Blt"}) {
    rec().failures[step] = 1;
    EXPECT_EQ(c->ShowPicture(9, p.data(), 352, 288), 1) << step;
  }
  EXPECT_TRUE(rec().blits.empty());
  EXPECT_EQ(c->ShowPicture(9, p.data(), 352, 288), 1);
  EXPECT_EQ(rec().blits.size(), 1u);
}

TEST_F(DrawContextTest, ShowPictureExBlitsEachSlotInOrderWithItsSource) {
  rec().clientRects[1] = Rect{0, 0, 100, 100};
  rec().clientRects[2] = Rect{201, 0, 301, 100};
  rec().clientRects[3] = Rect{400, 0, 500, 100};
  auto c = Make();
  c->AddWindow(1, 0, 0, 176, 144);
  c->AddWindow(2, 176, 0, 176, 144);
  c->AddWindow(3, 0, 144, 352, 144);
  c->DelWindow(1);
  c->AddWindow(1, 10, 10, 20, 20);  // back into slot 0
  std::vector<uint8_t> p(352 * 288 * 2, 50);
  EXPECT_EQ(c->ShowPictureEx(p.data(), 352, 288), 1);
  ASSERT_EQ(rec().blits.size(), 3u);
  EXPECT_EQ(rec().blits[0].window, 1u);
  EXPECT_EQ(rec().blits[0].source, (Rect{10, 10, 29, 29}));
  EXPECT_EQ(rec().blits[1].window, 2u);
  EXPECT_EQ(rec().blits[1].source, (Rect{176, 0, 351, 143}));
  EXPECT_EQ(rec().blits[1].destination, (Rect{200, 0, 301, 100}));
  EXPECT_EQ(rec().blits[2].window, 3u);
  EXPECT_EQ(rec().blits[2].source, (Rect{0, 144, 351, 287}));
}

class ShowExFailureTest : public DrawContextTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ShowExFailureTest, FirstFailingStepEndsTheCallWithZero) {
  rec().clientRects[1] = Rect{0, 0, 100, 100};
  rec().clientRects[2] = Rect{200, 0, 300, 100};
  auto c = Make();
  c->AddWindow(1, 0, 0, 352, 288);
  c->AddWindow(2, 0, 0, 352, 288);
  rec().failures[GetParam()] = 1;
  std::vector<uint8_t> p(352 * 288 * 2, 50);
  EXPECT_EQ(c->ShowPictureEx(p.data(), 352, 288), 0);
  EXPECT_TRUE(rec().blits.empty());  // the second window is not drawn either
  EXPECT_EQ(c->ShowPictureEx(p.data(), 352, 288), 1);
  EXPECT_EQ(rec().blits.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Steps, ShowExFailureTest,
                         ::testing::Values("SetCooperativeLevel", "SetWindow", "SetClipper", "Blt"));

TEST_F(DrawContextTest, RestoreSurfaceReportsOnlyALostPrimary) {
  auto c = Make();
  EXPECT_EQ(c->RestoreSurface(), 0);
  EXPECT_EQ(rec().primaryRestores, 0);
  rec().primaryLost = true;
  EXPECT_EQ(c->RestoreSurface(), 0);
  EXPECT_EQ(rec().primaryRestores, 1);
  rec().primaryLost = true;
  rec().failures["Restore"] = 1;
  EXPECT_NE(c->RestoreSurface(), 0);
}

TEST_F(DrawContextTest, LostSurfacesAreRestoredBeforeShowing) {
  rec().clientRects[4] = Rect{0, 0, 64, 64};
  auto c = Make();
  rec().primaryLost = rec().surfaceLost = true;
  std::vector<uint8_t> p(352 * 288 * 2, 50);
  c->ShowPicture(4, p.data(), 352, 288);
  EXPECT_EQ(rec().primaryRestores, 1);
  EXPECT_EQ(rec().surfaceRestores, 1);
  EXPECT_EQ(rec().blits.size(), 1u);
}

TEST_F(DrawContextTest, MissingPictureIsNotCopied) {
  rec().clientRects[4] = Rect{0, 0, 64, 64};
  auto c = Make();
  EXPECT_EQ(c->ShowPicture(4, nullptr, 352, 288), 1);
  EXPECT_EQ(c->ShowPicture(4, nullptr, -5, -5), 1);
}

}  // namespace
}  // namespace kz
