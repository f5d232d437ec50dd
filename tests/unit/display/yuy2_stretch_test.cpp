// The X11 software path: pixel layouts of the window's visual, and where
// between the source samples each destination pixel is taken (bilinear).
#include "platform/posix/yuy2_stretch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kz::platform {
namespace {

// One grey picture column per value: Y = 16 + 20 x, neutral chroma.
std::vector<uint8_t> Ramp(int32_t width, int32_t height) {
  std::vector<uint8_t> p(static_cast<size_t>(width) * height * 2);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      p[(static_cast<size_t>(y) * width + x) * 2] = static_cast<uint8_t>(16 + 20 * x + y);
      p[(static_cast<size_t>(y) * width + x) * 2 + 1] = 128;
    }
  return p;
}

TEST(Yuy2ToRgb, MatchesTheStudioRangeFormulaWithinRounding) {
  const int samples[][3] = {{16, 128, 128}, {235, 128, 128}, {81, 90, 240}, {145, 54, 34}, {41, 240, 110},
                            {210, 16, 146}, {128, 200, 60}, {0, 0, 0},      {255, 255, 255}};
  for (const auto& s : samples) {
    uint8_t rgb[3];
    Yuy2ToRgb(s[0], s[1], s[2], &rgb[0], &rgb[1], &rgb[2]);
    const double l = 1.164383 * (s[0] - 16), u = s[1] - 128, v = s[2] - 128;
    const double expected[3] = {l + 1.596027 * v, l - 0.391762 * u - 0.812968 * v, l + 2.017232 * u};
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(rgb[c], std::min(255.0, std::max(0.0, expected[c])), 1.0) << s[0] << "," << s[1] << "," << s[2];
  }
}

struct LayoutCase {
  const char* name;
  PixelLayout layout;
  // Bytes of the white pixel, then of the red one (254, 0, 0).
  std::vector<uint8_t> white, red;
};
class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, PixelsAreWrittenInTheVisualsMasksAndByteOrder) {
  const LayoutCase& c = GetParam();
  // White pair, then a red pair (Y 81, Cb 90, Cr 240: red 254).
  const uint8_t picture[8] = {235, 128, 235, 128, 81, 90, 81, 240};
  const int32_t bpp = c.layout.bytesPerPixel;
  std::vector<uint8_t> out(static_cast<size_t>(4 * bpp), 0xAA);
  const Rect src{0, 0, 4, 1}, dst{0, 0, 4, 1};
  StretchYuy2(picture, 8, src, dst, dst, c.layout, out.data(), 4 * bpp);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + bpp), c.white);
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 2 * bpp, out.begin() + 3 * bpp), c.red);
}

INSTANTIATE_TEST_SUITE_P(
    Visuals, LayoutTest,
    ::testing::Values(
        LayoutCase{"rgb32Lsb", {0xFF0000, 0x00FF00, 0x0000FF, 4, false}, {255, 255, 255, 0}, {0, 0, 254, 0}},
        LayoutCase{"rgb32Msb", {0xFF0000, 0x00FF00, 0x0000FF, 4, true}, {0, 255, 255, 255}, {0, 254, 0, 0}},
        LayoutCase{"bgr32Lsb", {0x0000FF, 0x00FF00, 0xFF0000, 4, false}, {255, 255, 255, 0}, {254, 0, 0, 0}},
        LayoutCase{"rgb24Lsb", {0xFF0000, 0x00FF00, 0x0000FF, 3, false}, {255, 255, 255}, {0, 0, 254}},
        LayoutCase{"rgb565Lsb", {0xF800, 0x07E0, 0x001F, 2, false}, {0xFF, 0xFF}, {0x00, 0xF8}},
        LayoutCase{"rgb565Msb", {0xF800, 0x07E0, 0x001F, 2, true}, {0xFF, 0xFF}, {0xF8, 0x00}},
        LayoutCase{"rgb555Lsb", {0x7C00, 0x03E0, 0x001F, 2, false}, {0xFF, 0x7F}, {0x00, 0x7C}}),
    [](const auto& p) { return std::string(p.param.name); });

// Source columns [left, right) stretched to width -> where in the source
// (in columns) each destination pixel's centre falls, edges repeated.
struct MapCase {
  int32_t left, right, width;
  std::vector<double> columns;
};
class MappingTest : public ::testing::TestWithParam<MapCase> {};

TEST_P(MappingTest, EachDestinationPixelBlendsTheSourceSamplesAroundItsCentre) {
  const MapCase& c = GetParam();
  auto picture = Ramp(8, 1);
  PixelLayout grey{0xFF0000, 0x00FF00, 0x0000FF, 4, false};
  std::vector<uint8_t> out(static_cast<size_t>(c.width) * 4);
  const Rect src{c.left, 0, c.right, 1}, dst{0, 0, c.width, 1};
  StretchYuy2(picture.data(), 16, src, dst, dst, grey, out.data(), c.width * 4);
  for (int32_t x = 0; x < c.width; ++x) {
    // The ramp is linear in x, so the blend of two columns is the ramp there.
    uint8_t r, g, b;
    Yuy2ToRgb(static_cast<int>(std::lround(16 + 20 * c.columns[static_cast<size_t>(x)])), 128, 128, &r, &g, &b);
    EXPECT_NEAR(out[static_cast<size_t>(x) * 4], b, 1) << "column " << x;
  }
}

INSTANTIATE_TEST_SUITE_P(Stretches, MappingTest,
                         ::testing::Values(MapCase{0, 8, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
                                           MapCase{0, 4, 8, {0, 0.25, 0.75, 1.25, 1.75, 2.25, 2.75, 3}},
                                           MapCase{0, 8, 4, {0.5, 2.5, 4.5, 6.5}},
                                           MapCase{2, 6, 4, {2, 3, 4, 5}},
                                           MapCase{0, 7, 7, {0, 1, 2, 3, 4, 5, 6}},
                                           MapCase{3, 4, 3, {3, 3, 3}}));

// Enlarged twice, a hard edge between two columns gets a step between
// them rather than two equal halves (what a nearest-sample stretch gives).
TEST(StretchYuy2, AnEnlargedEdgeHasInBetweenShades) {
  std::vector<uint8_t> picture = {16, 128, 16, 128, 235, 128, 235, 128};  // black, black, white, white
  PixelLayout grey{0xFF0000, 0x00FF00, 0x0000FF, 4, false};
  std::vector<uint8_t> out(8 * 4);
  const Rect src{0, 0, 4, 1}, dst{0, 0, 8, 1};
  StretchYuy2(picture.data(), 8, src, dst, dst, grey, out.data(), 8 * 4);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[7 * 4], 255);
  // Destination 3 and 4 lie a quarter of a column either side of the edge.
  EXPECT_NEAR(out[3 * 4], 64, 2);
  EXPECT_NEAR(out[4 * 4], 191, 2);
}

TEST(StretchYuy2, WritesOnlyTheVisiblePartOfTheDestination) {
  auto picture = Ramp(8, 4);
  PixelLayout layout{0xFF0000, 0x00FF00, 0x0000FF, 4, false};
  // Destination 16 x 8 from (-4, -2); the window shows [0, 6) x [0, 3).
  const Rect src{0, 0, 8, 4}, dst{-4, -2, 12, 6}, visible{0, 0, 6, 3};
  std::vector<uint8_t> out(6 * 3 * 4 + 4, 0xAA);
  StretchYuy2(picture.data(), 16, src, dst, visible, layout, out.data(), 6 * 4);
  EXPECT_EQ(out[6 * 3 * 4], 0xAA);  // nothing past the visible rows
  uint8_t r, g, b;
  // Window (0, 0) is destination (4, 2): source column 1.75, row 0.75.
  Yuy2ToRgb(static_cast<int>(std::lround(16 + 20 * 1.75 + 0.75)), 128, 128, &r, &g, &b);
  EXPECT_NEAR(out[0], b, 1);
  // Window (5, 2) is destination (9, 4): source column 4.25, row 1.75.
  Yuy2ToRgb(static_cast<int>(std::lround(16 + 20 * 4.25 + 1.75)), 128, 128, &r, &g, &b);
  EXPECT_NEAR(out[(2 * 6 + 5) * 4], b, 1);
}

}  // namespace
}  // namespace kz::platform
