// The deblocking filter: mode choice and bounds at vertical and horizontal
// edges, the default mode, and which edges a picture has.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <tuple>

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


// A plain reading of the filter, one sample at a time, for comparison with
// the kernels on real pictures.
struct PlaneRef {
  std::vector<int> v;
  int w, h;
  int& at(int x, int y) { return v[y * w + x]; }
};

void RefDefault(int* x, int q) {
  const int half = (x[4] - x[5]) / 2;
  if (half == 0) return;
  const int a0 = 2 * x[3] - 5 * x[4] + 5 * x[5] - 2 * x[6];
  if (a0 == 0 || (a0 < 0) == (half < 0) || std::abs(a0) >= 8 * q) return;
  const int a1 = 2 * x[1] - 5 * x[2] + 5 * x[3] - 2 * x[4];
  const int a2 = 2 * x[5] - 5 * x[6] + 5 * x[7] - 2 * x[8];
  const int dd = std::abs(a0) - std::min(std::abs(a1), std::abs(a2));
  if (dd <= 6) return;
  const int d = std::min((5 * dd + 32) >> 6, std::abs(half));
  x[4] += half > 0 ? -d : d;
  x[5] += half > 0 ? d : -d;
}

void RefFlat(int* x, int p0, int p9) {
  static const int w[9] = {1, 1, 2, 2, 4, 2, 2, 1, 1};
  int y[10];
  for (int n = 1; n <= 8; ++n) {
    int sum = 8;
    for (int k = -4; k <= 4; ++k) {
      const int m = n + k;
      sum += w[k + 4] * (m <= 0 ? p0 : m >= 9 ? p9 : x[m]);
    }
    y[n] = sum >> 4;
  }
  for (int n = 1; n <= 8; ++n) x[n] = y[n];
}

// lines: number of lines in a group; get/set address line l, sample i (0..9).
template <typename Get>
void RefEdge(Get sample, int lines, bool vertical, int q) {
  int count = 0;
  for (int l = 0; l < lines; ++l)
    for (int i = 1; i < 8; ++i) count += std::abs(sample(l, i) - sample(l, i + 1)) <= 1;
  const bool flat = vertical ? count >= 16 : count > 32;
  if (flat) {
    bool ok = true;
    for (int l = 0; l < (vertical ? 1 : lines); ++l)
      ok = ok && (vertical ? std::abs(sample(l, 1) - sample(l, 8)) < 2 * q
                           : std::abs(sample(l, 1) - sample(l, 8)) <= 2 * q);
    if (!ok) return;
  }
  for (int l = 0; l < lines; ++l) {
    int x[10];
    for (int i = 0; i < 10; ++i) x[i] = sample(l, i);
    if (flat) {
      const bool take0 = vertical ? std::abs(x[0] - x[1]) < q : std::abs(x[0] - x[1]) <= q;
      const bool take9 = vertical ? std::abs(x[9] - x[8]) < q : std::abs(x[9] - x[8]) <= q;
      RefFlat(x, take0 ? x[0] : x[1], take9 ? x[9] : x[8]);
    } else {
      RefDefault(x, q);
    }
    for (int i = 1; i <= 8; ++i) sample(l, i) = x[i];
  }
}

void RefDeblockPlane(PlaneRef& p, int q) {
  for (int y = 0; y < p.h; y += 4)
    for (int e = 8; e <= p.w - 8; e += 8)
      RefEdge([&](int l, int i) -> int& { return p.at(e - 5 + i, y + l); }, 4, true, q);
  for (int e = 8; e <= p.h - 8; e += 8)
    for (int x = 0; x < p.w; x += 8)
      RefEdge([&](int l, int i) -> int& { return p.at(x + l, e - 5 + i); }, 8, false, q);
}

class PlainReading : public ::testing::TestWithParam<VideoDecoderImpl> {};

TEST_P(PlainReading, MatchesTheFilterOnDecodedPictures) {
  KZ_NEED_ENCODER();
  // 80 rows: luma bands of 16 and chroma 16 + 16 + 8, so a filter working
  // in bands meets a short last band.
  for (const auto& [q, w, h] : {std::tuple<int, uint32_t, uint32_t>{1, 96, 64}, {2, 112, 80}, {4, 96, 64},
                                {9, 112, 80}, {17, 96, 64}, {31, 112, 80}}) {
    const EncodedSequence seq = EncodeMovingContent(w, h, q, 3);
    TestDecoder d(w, h, VideoDecoder::FormatPlanar, 0, GetParam());
    for (const auto& frame : seq.frames) {
      Planes raw, filtered;
      d.DecodePlanar(frame, &raw, VideoDecoder::NoPostFilter);
      PlaneRef planes[3] = {{{}, static_cast<int>(w), static_cast<int>(h)},
                            {{}, static_cast<int>(w / 2), static_cast<int>(h / 2)},
                            {{}, static_cast<int>(w / 2), static_cast<int>(h / 2)}};
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) planes[0].v.push_back(raw.Y(x, y));
      for (uint32_t y = 0; y < h / 2; ++y)
        for (uint32_t x = 0; x < w / 2; ++x) {
          planes[1].v.push_back(raw.U(x, y));
          planes[2].v.push_back(raw.V(x, y));
        }
      for (PlaneRef& pl : planes) RefDeblockPlane(pl, q);
      // The same picture through the decoder's filter (RenderRaw with this
      // frame's quantiser).
      const size_t S = VideoDecoder::LumaStride(w);
      std::vector<uint8_t> rawLayout(VideoDecoder::RawSize(w, h));
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) rawLayout[y * S + x] = raw.Y(x, y);
      for (uint32_t y = 0; y < h / 2; ++y)
        for (uint32_t x = 0; x < w / 2; ++x) {
          rawLayout[S * h + y * S + x] = raw.U(x, y);
          rawLayout[S * h + y * S + S / 2 + x] = raw.V(x, y);
        }
      filtered.width = w;
      filtered.height = h;
      filtered.data.assign(w * h * 3 / 2, 0);
      VideoDecoder::RenderRaw(d.h, rawLayout.data(), filtered.data.data());
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) ASSERT_EQ(filtered.Y(x, y), planes[0].at(x, y)) << "q " << q << " at " << x << "," << y;
      for (uint32_t y = 0; y < h / 2; ++y)
        for (uint32_t x = 0; x < w / 2; ++x) {
          ASSERT_EQ(filtered.U(x, y), planes[1].at(x, y)) << "q " << q;
          ASSERT_EQ(filtered.V(x, y), planes[2].at(x, y)) << "q " << q;
        }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Deblock, PlainReading,
                         ::testing::Values(VideoDecoderImpl::Portable, VideoDecoderImpl::Vectorised),
                         [](const ::testing::TestParamInfo<VideoDecoderImpl>& i) {
                           return std::string(i.param == VideoDecoderImpl::Portable ? "Portable" : "Vectorised");
                         });

}  // namespace
}  // namespace kz::test
