// The post-filter, read a second time: a plain reference of the deblocking
// rules applied to the encoder's reconstruction must give the decoder's
// filtered output (flags 0) and what RenderRaw makes of the raw layout, while
// the unfiltered picture stays the reference for the next frame.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decoder/video_decoder.h"
#include "encoder.h"
#include "gtest/gtest.h"
#include "test_support.h"

namespace kz {
namespace enctest {
namespace {

// A plane with a sample accessor along or across lines.
struct View {
  uint8_t* data;
  int width, height, stride;
  uint8_t& At(int x, int y) { return data[static_cast<ptrdiff_t>(y) * stride + x]; }
};

// The ten samples across an edge, x0..x9 = e-5 .. e+4, of one line.
struct Line {
  View* view;
  bool vertical;  // vertical edge: the line is a row
  int edge, line;
  uint8_t& operator[](int k) {
    return vertical ? view->At(edge - 5 + k, line) : view->At(line, edge - 5 + k);
  }
};

// How often each mode changed something, so that a pass shows the rules
// were actually exercised.
struct ModeCounts {
  long flatVertical = 0, flatHorizontal = 0, defaultVertical = 0, defaultHorizontal = 0;
};

int FlatCount(Line* lines, int count) {
  int flat = 0;
  for (int l = 0; l < count; ++l)
    for (int k = 1; k < 8; ++k) flat += std::abs(lines[l][k] - lines[l][k + 1]) <= 1;
  return flat;
}

void FlatFilter(Line& x, int q, bool vertical) {
  int v[10];
  for (int k = 0; k < 10; ++k) v[k] = x[k];
  const bool keep0 = vertical ? std::abs(v[0] - v[1]) < q : std::abs(v[0] - v[1]) <= q;
  const bool keep9 = vertical ? std::abs(v[9] - v[8]) < q : std::abs(v[9] - v[8]) <= q;
  const int p0 = keep0 ? v[0] : v[1];
  const int p9 = keep9 ? v[9] : v[8];
  auto s = [&](int m) { return m <= 0 ? p0 : (m >= 9 ? p9 : v[m]); };
  static const int w[9] = {1, 1, 2, 2, 4, 2, 2, 1, 1};
  for (int n = 1; n <= 8; ++n) {
    int sum = 8;
    for (int k = -4; k <= 4; ++k) sum += w[k + 4] * s(n + k);
    x[n] = static_cast<uint8_t>(sum >> 4);
  }
}

bool DefaultFilter(Line& x, int q) {
  const int x1 = x[1], x2 = x[2], x3 = x[3], x4 = x[4], x5 = x[5], x6 = x[6], x7 = x[7], x8 = x[8];
  const int half = (x4 - x5) / 2;
  if (half == 0) return false;
  const int a0 = 2 * x3 - 5 * x4 + 5 * x5 - 2 * x6;
  if (a0 == 0 || (a0 > 0) == (half > 0)) return false;
  if (std::abs(a0) >= 8 * q) return false;
  const int a1 = 2 * x1 - 5 * x2 + 5 * x3 - 2 * x4;
  const int a2 = 2 * x5 - 5 * x6 + 5 * x7 - 2 * x8;
  const int d0 = std::abs(a0) - std::min(std::abs(a1), std::abs(a2));
  if (d0 <= 6) return false;
  const int d = std::min((5 * d0 + 32) >> 6, std::abs(half));
  x[4] = static_cast<uint8_t>(half > 0 ? x4 - d : x4 + d);
  x[5] = static_cast<uint8_t>(half > 0 ? x5 + d : x5 - d);
  return d > 0;
}

void FilterEdgeGroup(View& view, bool vertical, int edge, int firstLine, int count, int q, ModeCounts* m) {
  Line lines[8];
  for (int l = 0; l < count; ++l) lines[l] = Line{&view, vertical, edge, firstLine + l};
  const int flat = FlatCount(lines, count);
  const bool flatArea = vertical ? flat >= 16 : flat > 32;
  if (flatArea) {
    bool allowed = true;
    if (vertical) {
      allowed = std::abs(lines[0][1] - lines[0][8]) < 2 * q;
    } else {
      for (int l = 0; l < count; ++l) allowed &= std::abs(lines[l][1] - lines[l][8]) <= 2 * q;
    }
    if (!allowed) return;
    for (int l = 0; l < count; ++l) FlatFilter(lines[l], q, vertical);
    ++(vertical ? m->flatVertical : m->flatHorizontal);
  } else {
    for (int l = 0; l < count; ++l)
      if (DefaultFilter(lines[l], q)) ++(vertical ? m->defaultVertical : m->defaultHorizontal);
  }
}

void VerticalEdges(View& v, int q, ModeCounts* m) {
  for (int strip = 0; strip + 4 <= v.height; strip += 4)
    for (int e = 8; e <= v.width - 8; e += 8) FilterEdgeGroup(v, true, e, strip, 4, q, m);
}

void HorizontalEdges(View& v, int q, ModeCounts* m) {
  for (int e = 8; e <= v.height - 8; e += 8)
    for (int group = 0; group + 8 <= v.width; group += 8) FilterEdgeGroup(v, false, e, group, 8, q, m);
}

struct DeblockCase {
  const char* name;
  int width, height, quantiser, frames;
};

class EncDeblockCrossCheck : public testing::TestWithParam<DeblockCase> {};

// The encoder's reconstruction of plane p, filtered by the rules.
std::vector<uint8_t> FilteredPlane(const enc::Encoder& e, int p, int quantiser, ModeCounts* modes) {
  const int w = static_cast<int>(e.CodedWidth()) >> (p ? 1 : 0), h = static_cast<int>(e.CodedHeight()) >> (p ? 1 : 0);
  std::vector<uint8_t> plane(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      plane[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
          e.ReconstructedPlane(p)[static_cast<ptrdiff_t>(y) * e.ReconstructedStride(p) + x];
  View view{plane.data(), w, h, w};
  VerticalEdges(view, quantiser, modes);
  HorizontalEdges(view, quantiser, modes);
  return plane;
}

// First difference between a planar output plane and an expected plane, as text.
std::string Difference(const uint8_t* got, int gotStride, const std::vector<uint8_t>& expected, int w, int h) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int a = got[static_cast<ptrdiff_t>(y) * gotStride + x];
      const int b = expected[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
      if (a != b)
        return "(" + std::to_string(x) + ", " + std::to_string(y) + "): decoder " + std::to_string(a) + ", rules " +
               std::to_string(b);
    }
  return std::string();
}

TEST_P(EncDeblockCrossCheck, DecoderFilterFollowsTheRules) {
  const DeblockCase& c = GetParam();
  enc::EncoderSettings s;
  s.width = static_cast<uint32_t>(c.width);
  s.height = static_cast<uint32_t>(c.height);
  s.quantiser = c.quantiser;
  s.intraPeriod = 8;
  for (uint32_t impl : {static_cast<uint32_t>(VideoDecoderImpl::Portable), static_cast<uint32_t>(VideoDecoderImpl::Vectorised)}) {
    SCOPED_TRACE(impl);
    enc::Encoder encoder(s);
    PlanarDecoder decoder(s.width, s.height, impl);
    // A second decoder gives the raw layout and renders it again.
    VideoDecoderHandle raw = VideoDecoder::Create(s.width, s.height, nullptr, static_cast<VideoDecoderImpl>(impl));
    ASSERT_NE(raw, nullptr);
    const int w16 = static_cast<int>(encoder.CodedWidth()), h16 = static_cast<int>(encoder.CodedHeight());
    const int stride = static_cast<int>(VideoDecoder::LumaStride(s.width));
    VideoDecoder::SetOutput(raw, w16, VideoDecoder::FormatPlanar);
    std::vector<uint8_t> rawPicture(VideoDecoder::RawSize(s.width, s.height));
    std::vector<uint8_t> rendered(static_cast<size_t>(w16) * static_cast<size_t>(h16) * 3 / 2);
    enc::EncodedFrame frame;
    ModeCounts modes;
    const int frames = SequenceLength(c.frames);
    for (int f = 0; f < frames; ++f) {
      ASSERT_TRUE(encoder.Encode(SyntheticFrame(c.width, c.height, 30 + f).Input(), &frame));
      ASSERT_EQ(decoder.Decode(frame.bytes, 0), static_cast<int32_t>(frame.bytes.size()));
      std::vector<uint8_t> exact(frame.bytes);
      ASSERT_EQ(VideoDecoder::Decode(raw, exact.data(), rawPicture.data(), VideoDecoder::RawOutput),
                static_cast<int32_t>(frame.bytes.size()));
      // Raw layout: luma rows of S bytes, then chroma rows of S bytes with U at 0 and V at S/2.
      for (int y = 0; y < h16; ++y)
        ASSERT_EQ(0, std::memcmp(rawPicture.data() + static_cast<size_t>(y) * static_cast<size_t>(stride),
                                 encoder.ReconstructedPlane(0) + y * encoder.ReconstructedStride(0), static_cast<size_t>(w16)))
            << "raw luma row " << y << " of frame " << f;
      for (int y = 0; y < h16 / 2; ++y)
        for (int p = 1; p < 3; ++p)
          ASSERT_EQ(0, std::memcmp(rawPicture.data() + static_cast<size_t>(h16 + y) * static_cast<size_t>(stride) +
                                       (p == 2 ? static_cast<size_t>(stride / 2) : 0),
                                   encoder.ReconstructedPlane(p) + y * encoder.ReconstructedStride(p),
                                   static_cast<size_t>(w16 / 2)))
              << "raw chroma row " << y << " plane " << p << " of frame " << f;
      VideoDecoder::RenderRaw(raw, rawPicture.data(), rendered.data());
      const size_t offsets[3] = {0, static_cast<size_t>(w16) * h16, static_cast<size_t>(w16) * h16 * 5 / 4};
      for (int p = 0; p < 3; ++p) {
        const int w = p ? w16 / 2 : w16, h = p ? h16 / 2 : h16;
        const std::vector<uint8_t> expected = FilteredPlane(encoder, p, frame.quantiser, &modes);
        EXPECT_EQ(Difference(decoder.Plane(p), decoder.Stride(p), expected, w, h), "")
            << "filtered output, plane " << "YUV"[p] << " of frame " << f;
        EXPECT_EQ(Difference(rendered.data() + offsets[p], w, expected, w, h), "")
            << "RenderRaw, plane " << "YUV"[p] << " of frame " << f;
      }
    }
    VideoDecoder::Destroy(raw);
    EXPECT_GT(modes.flatVertical + modes.flatHorizontal + modes.defaultVertical + modes.defaultHorizontal, 0);
    std::printf("[ %s ] filtered: flat %ld vertical %ld horizontal groups, default %ld vertical %ld horizontal lines\n",
                c.name, modes.flatVertical, modes.flatHorizontal, modes.defaultVertical, modes.defaultHorizontal);
  }
}

// Over all the streams above every mode and direction occurs.
TEST(EncDeblockCoverage, EveryModeOccurs) {
  ModeCounts m;
  for (int q : {3, 12, 31}) {
    enc::EncoderSettings s;
    s.quantiser = q;
    enc::Encoder encoder(s);
    enc::EncodedFrame frame;
    for (int f = 0; f < 3; ++f) {
      ASSERT_TRUE(encoder.Encode(SyntheticFrame(352, 288, 30 + f).Input(), &frame));
      std::vector<uint8_t> y(352 * 288);
      for (int r = 0; r < 288; ++r)
        for (int x = 0; x < 352; ++x) y[static_cast<size_t>(r) * 352 + static_cast<size_t>(x)] = encoder.ReconstructedPlane(0)[r * encoder.ReconstructedStride(0) + x];
      View view{y.data(), 352, 288, 352};
      VerticalEdges(view, q, &m);
      HorizontalEdges(view, q, &m);
    }
  }
  EXPECT_GT(m.flatVertical, 0);
  EXPECT_GT(m.flatHorizontal, 0);
  EXPECT_GT(m.defaultVertical, 0);
  EXPECT_GT(m.defaultHorizontal, 0);
}

INSTANTIATE_TEST_SUITE_P(Streams, EncDeblockCrossCheck,
                         testing::Values(DeblockCase{"cif_q2", 352, 288, 2, 10}, DeblockCase{"cif_q5", 352, 288, 5, 10},
                                         DeblockCase{"cif_q12", 352, 288, 12, 10},
                                         DeblockCase{"cif_q31", 352, 288, 31, 10},
                                         DeblockCase{"odd350x290_q8", 350, 290, 8, 10},
                                         DeblockCase{"small48x32_q20", 48, 32, 20, 10}),
                         [](const testing::TestParamInfo<DeblockCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace enctest
}  // namespace kz
