// The deblocking filter: mode choice and bounds at vertical and horizontal
// edges, the default mode, and which edges a picture has.
#include <gtest/gtest.h>

#include <functional>

#include "decoder/dsp.h"
#include "test_frames.h"

namespace kz::test {
namespace {

// Deblocks a picture through RenderRaw with quantiser q (set by decoding a
// flat intra frame at q) and returns it in planar form.
Planes Filter(uint32_t w, uint32_t h, int q, const std::function<int(int, int)>& luma,
              const std::function<int(int, int)>& chroma) {
  TestDecoder d(w, h);
  Planes p;
  d.DecodePlanar(MakeFlatIntra(w, h, q), &p);
  const size_t S = VideoDecoder::LumaStride(w);
  std::vector<uint8_t> raw(VideoDecoder::RawSize(w, h), 0);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) raw[y * S + x] = static_cast<uint8_t>(luma(x, y));
  uint8_t* c = raw.data() + S * h;
  for (uint32_t y = 0; y < h / 2; ++y)
    for (uint32_t x = 0; x < w / 2; ++x) c[y * S + x] = c[y * S + S / 2 + x] = static_cast<uint8_t>(chroma(x, y));
  p.data.assign(w * h * 3 / 2, 0);
  VideoDecoder::RenderRaw(d.h, raw.data(), p.data.data());
  return p;
}

int Grey(int, int) { return 90; }

TEST(Deblock, FlatPictureIsUnchanged) {
  const Planes p = Filter(48, 32, 31, Grey, Grey);
  for (uint8_t v : p.data) ASSERT_EQ(v, 90);
}

struct StepCase {
  const char* name;
  bool verticalEdge;  // step between columns 7 and 8, else between rows 7 and 8
  int q;
  bool filtered;
};

class FlatStep : public ::testing::TestWithParam<StepCase> {};

// Flat areas of 100 and 104: 24 of 28 (vertical) or 48 of 56 (horizontal)
// pairs are flat, so the flat-area mode is chosen; its bound decides.
TEST_P(FlatStep, FlatAreaBound) {
  const StepCase c = GetParam();
  auto luma = [&](int x, int y) { return (c.verticalEdge ? x : y) < 8 ? 100 : 104; };
  const Planes p = Filter(16, 16, c.q, luma, Grey);
  for (int i = 0; i < 16; ++i) {
    const int near = c.verticalEdge ? p.Y(7, i) : p.Y(i, 7);
    const int far = c.verticalEdge ? p.Y(8, i) : p.Y(i, 8);
    if (c.filtered) {
      EXPECT_EQ(near, 102) << i;
      EXPECT_EQ(far, 103) << i;
    } else {
      EXPECT_EQ(near, 100) << i;
      EXPECT_EQ(far, 104) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Deblock, FlatStep,
                         ::testing::Values(StepCase{"VerticalQ2", true, 2, false},
                                           StepCase{"VerticalQ3", true, 3, true},
                                           StepCase{"HorizontalQ2", false, 2, true},
                                           StepCase{"HorizontalQ3", false, 3, true}),
                         [](const ::testing::TestParamInfo<StepCase>& i) { return std::string(i.param.name); });

TEST(Deblock, SixteenWideHasOneLumaEdgeAndNoChromaEdge) {
  // Steps at every 4 columns: only the one at column 8 of luma is an edge.
  auto luma = [](int x, int) { return 100 + 4 * (x / 4); };
  auto chroma = [](int x, int) { return x < 4 ? 100 : 104; };
  const Planes p = Filter(16, 16, 3, luma, chroma);
  for (int y = 0; y < 16; ++y) {
    EXPECT_EQ(p.Y(0, y), 100);
    EXPECT_EQ(p.Y(3, y), 100) << "column 3 lies outside the filter's reach";
    EXPECT_EQ(p.Y(15, y), 112);
  }
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(p.U(x, y), x < 4 ? 100 : 104);
      EXPECT_EQ(p.V(x, y), x < 4 ? 100 : 104);
    }
}

// The default mode on one line of a group whose other lines are textured.
TEST(DeblockKernel, DefaultModeMovesTheEdgeSamples) {
  const dec::DspTable* dsp = dec::GetDsp(dec::DspVariant::Portable);
  const int line[10] = {100, 100, 100, 100, 100, 104, 104, 104, 104, 104};
  // Vertical edge: 4 rows of 10 samples, the edge between index 4 and 5.
  uint8_t rows[4][16] = {};
  for (int i = 0; i < 10; ++i) rows[0][i] = static_cast<uint8_t>(line[i]);
  for (int r = 1; r < 4; ++r)
    for (int i = 0; i < 10; ++i) rows[r][i] = static_cast<uint8_t>((i & 1) ? 150 : 50);
  dsp->verticalEdge(&rows[0][5], 16, 4);
  EXPECT_EQ(rows[0][4], 101);
  EXPECT_EQ(rows[0][5], 103);
  EXPECT_EQ(rows[0][3], 100);
  EXPECT_EQ(rows[0][6], 104);

  // Horizontal edge: 10 rows of 8 columns, column 0 is the line.
  uint8_t cols[10][8] = {};
  for (int i = 0; i < 10; ++i) {
    cols[i][0] = static_cast<uint8_t>(line[i]);
    for (int c = 1; c < 8; ++c) cols[i][c] = static_cast<uint8_t>((i & 1) ? 150 : 50);
  }
  dsp->horizontalEdge(&cols[5][0], 8, 4);
  EXPECT_EQ(cols[4][0], 101);
  EXPECT_EQ(cols[5][0], 103);
}

struct DefaultCase {
  const char* name;
  int line[10];
  int q;
  int x4, x5;
};

class DefaultMode : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(DefaultMode, StopsOrMoves) {
  const DefaultCase c = GetParam();
  const dec::DspTable* dsp = dec::GetDsp(dec::DspVariant::Portable);
  uint8_t rows[4][16] = {};
  for (int i = 0; i < 10; ++i) rows[0][i] = static_cast<uint8_t>(c.line[i]);
  for (int r = 1; r < 4; ++r)
    for (int i = 0; i < 10; ++i) rows[r][i] = static_cast<uint8_t>((i & 1) ? 200 : 20);
  dsp->verticalEdge(&rows[0][5], 16, c.q);
  EXPECT_EQ(rows[0][4], c.x4);
  EXPECT_EQ(rows[0][5], c.x5);
}

INSTANTIATE_TEST_SUITE_P(
    Deblock, DefaultMode,
    ::testing::Values(
        // half = 0: nothing moves.
        DefaultCase{"HalfZero", {100, 100, 100, 100, 100, 101, 104, 104, 104, 104}, 4, 100, 101},
        // |A0| = 60 reaches 8Q = 32: stop.
        DefaultCase{"AboveEightQ", {100, 100, 100, 100, 100, 120, 120, 120, 120, 120}, 4, 100, 120},
        // The same step with Q = 8 (8Q = 64): d = (5 * 60 + 32) >> 6 = 5, below |half| = 10.
        DefaultCase{"BelowEightQ", {100, 100, 100, 100, 100, 120, 120, 120, 120, 120}, 8, 105, 115},
        // Texture on both sides: D = |A0| - min(|A1|, |A2|) <= 6 stops.
        DefaultCase{"TexturedSides", {100, 110, 100, 110, 100, 104, 114, 104, 114, 104}, 8, 100, 104},
        // d limited to |half| = 1.
        DefaultCase{"LimitedToHalf", {100, 100, 100, 100, 100, 103, 103, 103, 103, 103}, 31, 101, 102}),
    [](const ::testing::TestParamInfo<DefaultCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kz::test
